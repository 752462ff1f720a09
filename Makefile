# The two commands of the README: `make run` builds and starts Tarnwick, `make test` builds and runs
# every test. Both install what they need first (scripts/setup is idempotent).
JOBS ?= $(shell nproc)

.PHONY: setup configure build run test test-asan test-fresh fuzz bench bench-window format lint tidy clean

setup:
	@bash scripts/setup

configure: setup
	@cmake --preset dev >/dev/null

build: configure
	@cmake --build --preset dev -j $(JOBS)

run: build
	@test -x build/dev/src/app/tarnwick || { echo "the desktop program is not built yet"; exit 1; }
	./build/dev/src/app/tarnwick

# End-to-end tests are the only ones run again after a failure; the ones that needed it are listed,
# and so are the tests this machine cannot run (the page's tests that need a newer Node).
test: build
	@rm -f build/dev/e2e-retries.txt build/dev/skipped-tests.txt
	@status=0; ctest --preset dev -j $(JOBS) || status=$$?; \
	  if [ -s build/dev/skipped-tests.txt ]; then \
	    echo "tests skipped on this machine:"; sed 's/^/  /' build/dev/skipped-tests.txt; \
	  fi; \
	  if [ -s build/dev/e2e-retries.txt ]; then \
	    echo "end-to-end tests that failed once and were run again:"; sed 's/^/  /' build/dev/e2e-retries.txt; \
	  fi; exit $$status

test-asan: setup
	@cmake --preset asan >/dev/null
	@cmake --build --preset asan -j $(JOBS)
	@ctest --preset asan -j $(JOBS)

# `make test` as a new user on a new machine would run it: a minimal Debian 12 root made with
# debootstrap, with only git, make, sudo and ca-certificates, and a clone of the committed HEAD.
# Needs root; the root is removed afterwards (scripts/test-fresh says how to keep it).
test-fresh:
	@bash scripts/setup fresh
	@JOBS=$(JOBS) bash scripts/test-fresh

# libFuzzer targets under clang 16, each run for FUZZ_SECONDS on a copy of its committed corpus.
FUZZ_SECONDS ?= 60
FUZZ_TARGETS := $(patsubst fuzz/%_fuzz.cpp,fuzz_%,$(wildcard fuzz/*_fuzz.cpp))
fuzz:
	@bash scripts/setup fuzz
	@cmake --preset fuzz >/dev/null
	@cmake --build --preset fuzz -j $(JOBS) --target $(FUZZ_TARGETS)
	@for t in build/fuzz/fuzz/fuzz_*; do \
	  name=$${t##*/fuzz_}; work=build/fuzz/corpus-work/$$name; mkdir -p $$work; \
	  cp -r fuzz/corpus/$$name/. $$work/ 2>/dev/null || true; \
	  echo "== $$name ($(FUZZ_SECONDS) s)"; \
	  ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-16/bin/llvm-symbolizer $$t -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 $$work || exit 1; \
	done

# Google Benchmark programs (release build); results go to build/bench/results/<name>.json.
bench:
	@bash scripts/setup bench
	@cmake --preset bench >/dev/null
	@cmake --build --preset bench -j $(JOBS)
	@mkdir -p build/bench/results
	@for b in build/bench/bench/*_bench; do \
	  name=$${b##*/}; echo "== $$name"; \
	  $$b --benchmark_out=build/bench/results/$$name.json --benchmark_out_format=json || exit 1; \
	done

# The page in the real window (bench/window): the dev build's test program under Xvfb, driven by
# WebKitWebDriver; prints each figure as a ratio. BENCH_ROUNDS rounds of each measurement.
BENCH_ROUNDS ?= 5
bench-window: build
	@TARNWICK_APP=build/dev/src/app/tarnwick_automation \
	  TARNWICK_COMMAND_DRIVER=build/dev/tests/tools/tarnwick_command_driver \
	  TARNWICK_E2E_ARTIFACTS=build/dev/e2e-artifacts \
	  node bench/window/window_bench.mjs --rounds $(BENCH_ROUNDS)

# Formatting: clang-format (.clang-format) for the native code, Prettier for the page. `make lint`
# fails on any formatting difference and on an ESLint error; CI runs it.
CXX_SOURCES = $(shell git ls-files '*.cpp' '*.h')
format:
	@bash scripts/setup lint
	@clang-format -i $(CXX_SOURCES)
	@cd web && npx prettier --write --log-level warn .

lint:
	@bash scripts/setup lint
	@clang-format --dry-run -Werror $(CXX_SOURCES)
	@cd web && npx prettier --check --log-level warn . && npx eslint --max-warnings 0 .

# clang-tidy 16 (.clang-tidy) over the native code of the dev build; slow, so not part of CI.
tidy: configure
	@bash scripts/setup tidy
	@run-clang-tidy-16 -p build/dev -quiet -j $(JOBS) -extra-arg=-std=c++2b \
	  -extra-arg=-D__cpp_concepts=202002L -extra-arg=-Wno-macro-redefined \
	  -extra-arg=-Wno-unknown-warning-option 'src/|tests/|tools/'

clean:
	rm -rf build
