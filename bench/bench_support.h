#pragma once
// What the benchmarks share: running them, and for the paced ones the bound a run
// is held to, built from what it sent and received, and the simulator pacing the wire.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>

#include "bench/pause_counting_clock.h"
#include "sim/sim_port.h"

namespace bench {

// The link's read timeouts of an exchange: 10 ms a byte asked for plus 50 ms.
constexpr double kReadMultiplierMs = 10.0;
constexpr double kReadConstantMs = 50.0;

// Wire time of bytes at 10 bits a byte.
inline double WireMs(size_t bytes, int baud) { return static_cast<double>(bytes) * 10.0 * 1000.0 / baud; }

// Every exchange's bytes both ways, and the read timeout of each that got no reply.
struct WireBound {
  size_t wireBytes = 0, exchanges = 0, unanswered = 0, unknownUnanswered = 0;
  double silentMs = 0;
  // firstRead(request): how many bytes the link asks for first; 0 when not known.
  template <class FirstRead>
  void Add(const sim::Bytes& request, size_t replyBytes, FirstRead firstRead) {
    ++exchanges;
    wireBytes += request.size() + replyBytes;
    if (replyBytes) return;
    ++unanswered;
    const size_t first = firstRead(request);
    if (first == 0) ++unknownUnanswered;
    silentMs += kReadMultiplierMs * static_cast<double>(first) + kReadConstantMs;
  }
};

// Starts the simulator's pacing at baud; false (and the benchmark skipped) without a simulator.
inline bool Pace(sim::SimPort& port, int baud, benchmark::State& state) {
  if (!port.Ok()) {
    state.SkipWithError("no simulator");
    return false;
  }
  port.Server().SetBaud(baud);
  return true;
}

inline const char* Verdict(bool met) { return met ? "met" : "NOT MET"; }

// Runs the benchmarks named on the command line; false on an argument it does not know.
inline bool RunBenchmarks(int& argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return false;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return true;
}

}  // namespace bench
