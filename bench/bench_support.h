#pragma once
// What the benchmarks share: running them, the spread of repeated timings, and for
// the paced ones the bound a run is held to, built from what it sent and received,
// printed part by part, and the simulator pacing the wire.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "bench/pause_counting_clock.h"
#include "sim/sim_port.h"

namespace bench {

// The link's read timeouts of an exchange: 10 ms a byte asked for plus 50 ms.
constexpr double kReadMultiplierMs = 10.0;
constexpr double kReadConstantMs = 50.0;

inline const char* Verdict(bool met) { return met ? "met" : "NOT MET"; }

// Minimum, median and maximum of repeated timings (all 0 without any).
struct Spread {
  double min = 0, median = 0, max = 0;
};
inline Spread SpreadOf(std::vector<double> ms) {
  if (ms.empty()) return {};
  std::sort(ms.begin(), ms.end());
  return {ms.front(), ms[ms.size() / 2], ms.back()};
}

// Wire time of bytes at 10 bits a byte.
inline double WireMs(size_t bytes, int baud) { return static_cast<double>(bytes) * 10.0 * 1000.0 / baud; }

// The bound of a paced run: every answered exchange's bytes both ways, and the
// read timeout of each exchange that got no reply. An unanswered exchange costs its
// timeout alone: the timeout starts when the write returns, so the request's own
// wire time lies inside it.
struct WireBound {
  size_t wireBytes = 0, exchanges = 0, unanswered = 0, unknownUnanswered = 0;
  double timeoutMs = 0;
  // firstRead(request): how many bytes the link asks for first; 0 when not known.
  template <class FirstRead>
  void Add(const sim::Bytes& request, size_t replyBytes, FirstRead firstRead) {
    ++exchanges;
    if (replyBytes) {
      wireBytes += request.size() + replyBytes;
      return;
    }
    ++unanswered;
    const size_t first = firstRead(request);
    if (first == 0) ++unknownUnanswered;
    timeoutMs += kReadMultiplierMs * static_cast<double>(first) + kReadConstantMs;
  }
  double WireTimeMs(int baud) const { return WireMs(wireBytes, baud); }
  double BoundMs(int baud, double pauseMs) const { return WireTimeMs(baud) + pauseMs + timeoutMs; }
};

// The bound's parts and the run's ratio to it, as the benchmark's counters.
inline void SetBoundCounters(benchmark::State& state, double runMs, const WireBound& bound, int baud,
                             double pauseMs) {
  state.counters["wire_ms"] = bound.WireTimeMs(baud);
  state.counters["pause_ms"] = pauseMs;
  state.counters["timeout_ms"] = bound.timeoutMs;
  state.counters["unanswered"] = static_cast<double>(bound.unanswered);
  state.counters["bound_ms"] = bound.BoundMs(baud, pauseMs);
  state.counters["ratio"] = runMs / bound.BoundMs(baud, pauseMs);
}

// Prints the measured times (minimum, median, maximum) beside the bound and its
// parts, and whether the median keeps within target x the bound.
inline void PrintBound(const char* run, const std::vector<double>& runsMs, const WireBound& bound, int baud,
                       double pauseMs, double target) {
  if (runsMs.empty()) return;
  const Spread measured = SpreadOf(runsMs);
  const double boundMs = bound.BoundMs(baud, pauseMs);
  std::printf("%s at %d baud, %zu run%s: measured min %.0f / median %.0f / max %.0f ms\n", run, baud,
              runsMs.size(), runsMs.size() == 1 ? "" : "s", measured.min, measured.median, measured.max);
  std::printf("  bound %.0f ms = wire %.0f + pauses %.0f + timeouts %.0f (%zu of %zu exchanges unanswered%s)\n",
              boundMs, bound.WireTimeMs(baud), pauseMs, bound.timeoutMs, bound.unanswered, bound.exchanges,
              bound.unknownUnanswered ? ", some of unknown timeout" : "");
  std::printf("  ratio %.3f (median), target <= %.2f: %s\n", measured.median / boundMs, target,
              Verdict(measured.median <= target * boundMs));
}

// Starts the simulator's pacing at baud; false (and the benchmark skipped) without a simulator.
inline bool Pace(sim::SimPort& port, int baud, benchmark::State& state) {
  if (!port.Ok()) {
    state.SkipWithError("no simulator");
    return false;
  }
  port.Server().SetBaud(baud);
  return true;
}

// Runs the benchmarks named on the command line; false on an argument it does not know.
inline bool RunBenchmarks(int& argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return false;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return true;
}

}  // namespace bench
