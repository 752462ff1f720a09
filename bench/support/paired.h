#pragma once

// Paired timing for benchmarks that report a ratio. These machines are shared and noisy, so two
// figures taken minutes apart say little about each other. Instead, every iteration runs the
// measured operation and its reference back to back, in an order that rotates from one iteration
// to the next, and the ratio is the median of the per-iteration ratios: a burst of load that slows
// one iteration slows both of its halves and leaves the median alone.
//
// Counters: "ratio<suffix>" is a median ratio of the operation to a reference, "target<suffix>" the
// ratio it should stay within, "<name>_ms" the median time of each operation. RatioReporter prints
// them as a table after the usual console output. Header-only, so each *_bench.cpp builds alone.
//
// Single-threaded: one PairedRun per benchmark function call, used on the benchmark's thread.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace tarnwick::bench {

// One timed operation: answers false when it failed, which ends the benchmark with an error.
using Operation = std::function<bool()>;
// An operation that times itself (when only part of what it does is the figure): its seconds, or
// nothing when it failed.
using SelfTimedOperation = std::function<std::optional<double>()>;

inline double median(std::vector<double> samples) {
  if (samples.empty()) return 0.0;
  const std::size_t mid = samples.size() / 2;
  std::nth_element(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(mid),
                   samples.end());
  const double upper = samples[mid];
  if (samples.size() % 2 == 1) return upper;
  const double lower =
      *std::max_element(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(mid));
  return (lower + upper) / 2.0;
}

// Operation 0 is the one measured; the others are references. The benchmark should call
// UseManualTime(): round() reports operation 0's time as the iteration time, so the benchmark's own
// columns show the measured operation alone.
template <std::size_t N>
class PairedRun {
 public:
  PairedRun(benchmark::State& state, std::array<std::string, N> names)
      : state_(state), names_(std::move(names)) {}

  // Runs each operation once, in rotated order. False (with the benchmark marked as failed) when
  // one of them failed.
  bool round(const std::array<Operation, N>& operations) {
    std::array<SelfTimedOperation, N> timed;
    for (std::size_t i = 0; i < N; ++i) {
      timed[i] = [&operation = operations[i]]() -> std::optional<double> {
        const auto start = std::chrono::steady_clock::now();
        if (!operation()) return std::nullopt;
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      };
    }
    return round(timed);
  }

  bool round(const std::array<SelfTimedOperation, N>& operations) {
    std::array<double, N> seconds{};
    for (std::size_t step = 0; step < N; ++step) {
      const std::size_t i = (step + rounds_) % N;
      const std::optional<double> taken = operations[i]();
      if (!taken) {
        state_.SkipWithError((names_[i] + " failed").c_str());
        return false;
      }
      seconds[i] = *taken;
    }
    ++rounds_;
    for (std::size_t i = 0; i < N; ++i) samples_[i].push_back(seconds[i]);
    state_.SetIterationTime(seconds[0]);
    return true;
  }

  // "ratio<suffix>" = median of operation 0's time over operation `reference`'s, and
  // "target<suffix>" when a target is given; also "<name>_ms" for every operation.
  void report_ratio(std::size_t reference, const std::string& suffix, double target = 0.0) {
    std::vector<double> ratios;
    for (std::size_t r = 0; r < samples_[0].size(); ++r) {
      if (samples_[reference][r] > 0.0) ratios.push_back(samples_[0][r] / samples_[reference][r]);
    }
    state_.counters["ratio" + suffix] = median(ratios);
    if (target > 0.0) state_.counters["target" + suffix] = target;
  }

  void report_times() {
    for (std::size_t i = 0; i < N; ++i) {
      state_.counters[names_[i] + "_ms"] = median(samples_[i]) * 1e3;
    }
  }

 private:
  benchmark::State& state_;
  std::array<std::string, N> names_;
  std::array<std::vector<double>, N> samples_;
  std::size_t rounds_ = 0;
};

// The console output, then one line per ratio counter: its value, its target when the run gave one,
// and whether it is within it. The JSON file of --benchmark_out holds the same counters.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
      for (const auto& [name, counter] : run.counters) {
        if (name.rfind("ratio", 0) != 0) continue;
        Line line{run.benchmark_name(), name, counter.value, 0.0};
        const auto target = run.counters.find("target" + name.substr(5));
        if (target != run.counters.end()) line.target = target->second.value;
        lines_.push_back(std::move(line));
      }
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    if (lines_.empty()) return;
    std::ostream& out = GetOutputStream();
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, "\n%-48s %-18s %8s %8s\n", "benchmark", "ratio", "value",
                  "target");
    out << buffer;
    for (const Line& line : lines_) {
      if (line.target > 0.0) {
        std::snprintf(buffer, sizeof buffer, "%-48s %-18s %8.3f %8.2f  %s\n",
                      line.benchmark.c_str(), line.counter.c_str(), line.value, line.target,
                      line.value <= line.target ? "within" : "OVER");
      } else {
        std::snprintf(buffer, sizeof buffer, "%-48s %-18s %8.3f %8s\n", line.benchmark.c_str(),
                      line.counter.c_str(), line.value, "-");
      }
      out << buffer;
    }
    out.flush();
  }

 private:
  struct Line {
    std::string benchmark;
    std::string counter;
    double value;
    double target;
  };
  std::vector<Line> lines_;
};

// BENCHMARK_MAIN with the ratio table; --benchmark_out still writes its file as usual.
inline int run_benchmarks(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace tarnwick::bench
