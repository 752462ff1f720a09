# The two commands of the README: `make run` builds and starts Tarnwick, `make test` builds and runs
# every test. Both install what they need first (scripts/setup is idempotent).
JOBS ?= $(shell nproc)

.PHONY: setup configure build run test test-asan fuzz bench clean

setup:
	@bash scripts/setup

configure: setup
	@cmake --preset dev >/dev/null

build: configure
	@cmake --build --preset dev -j $(JOBS)

run: build
	@test -x build/dev/src/app/tarnwick || { echo "the desktop program is not built yet"; exit 1; }
	./build/dev/src/app/tarnwick

test: build
	@ctest --preset dev

test-asan: setup
	@cmake --preset asan >/dev/null
	@cmake --build --preset asan -j $(JOBS)
	@ctest --preset asan

clean:
	rm -rf build
