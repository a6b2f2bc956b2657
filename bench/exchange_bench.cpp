// Time of one exchange, paced at 115200 baud (compared with the wire time of its two
// frames) and unpaced (the host's own cost): an identify of the programmer's module
// link on its open port, and a range read of the setup program's transmitter link,
// which opens and closes the port for each exchange and whose first read stops
// before the reply's address block, so that the rest is taken off the line.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "bench/bench_support.h"
#include "modulelink/module_link.h"
#include "sim/sim_port.h"
#include "sim/k9300_sim.h"
#include "sim/stack_sim.h"
#include "xmtrlink/xmtr_app_state.h"
#include "xmtrlink/xmtr_comm.h"

namespace {

// Keeps the port map of the benchmark away from the user's own.
struct PrivateConfig {
  PrivateConfig() {
    std::string dir = (std::filesystem::temp_directory_path() / "velmora-bench-XXXXXX").string();
    if (mkdtemp(dir.data())) setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  }
};

Frame ExtendedIdentify() {
  Frame f {};
  f[kStart] = kStartByte;
  f[kFlags] = kFlagAddressBlock;
  f[kCmd1] = 2;
  SetFrameAddress(f, {0x80, 0x80, 0x80, 40, 128, 64});
  SetFrameCrc(f);
  return f;
}

// Times exchange once an iteration; the mean in ms, 0 when an exchange failed.
template <class Exchange>
double MeanExchangeMs(benchmark::State& state, Exchange exchange) {
  double totalMs = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (!exchange()) {
      state.SkipWithError("exchange failed");
      return 0.0;
    }
    totalMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }
  return state.iterations() ? totalMs / static_cast<double>(state.iterations()) : 0.0;
}

// The exchange's time beside the wire time of its two frames (paced only).
void SetExchangeCounters(benchmark::State& state, double exchangeMs, size_t frameBytes, int baud) {
  state.counters["exchange_ms"] = exchangeMs;
  if (!baud) return;
  const double wireMs = bench::WireMs(frameBytes, baud);
  state.counters["wire_ms"] = wireMs;
  state.counters["x_wire"] = exchangeMs / wireMs;
}

void IdentifyExchange(benchmark::State& state) {
  static PrivateConfig config;
  const int baud = static_cast<int>(state.range(0));
  sim::StackSim stack(sim::StackSim::DefaultStack());
  sim::SimPort port(stack, "COM9");
  if (!bench::Pace(port, baud, state)) return;
  CModuleLink link;
  link.LinkPortName = "COM9";
  if (!link.OpenPort(false)) {
    state.SkipWithError("no simulator");
    return;
  }
  const Frame request = ExtendedIdentify();
  Frame reply {};
  const double exchangeMs =
      MeanExchangeMs(state, [&] { return link.Transact(request, reply, 18, 18) && link.ReplyLength == 59; });
  link.ClosePort();
  SetExchangeCounters(state, exchangeMs, 18 + 59, baud);
  state.SetLabel(baud ? "target: x_wire <= 1.05" : "target: exchange_ms < 1");
}

// This machine is shared: each case runs five times, reported as minimum, median and maximum.
void FiveTimes(benchmark::internal::Benchmark* b) {
  b->UseRealTime()->Unit(benchmark::kMillisecond)->Repetitions(5);
  b->ComputeStatistics("min", [](const std::vector<double>& v) { return bench::SpreadOf(v).min; });
  b->ComputeStatistics("max", [](const std::vector<double>& v) { return bench::SpreadOf(v).max; });
  b->ReportAggregatesOnly(true);
}

void Repeated(benchmark::internal::Benchmark* b) { FiveTimes(b->Arg(115200)->Arg(0)->MinTime(1.0)); }

BENCHMARK(IdentifyExchange)->Apply(Repeated);

// A garbled reply to a command with the long timeout (4 s), at 115200: the device
// sends a header announcing N and then sent bytes in all. The exchange fails, drops
// what still comes and returns once the line has been quiet for 50 ms. Cases: a
// header announcing more than a frame holds, with a frame's worth behind it; a
// 130-byte reply (no second read) that stops after 60 bytes.
void GarbledReplyExchange(benchmark::State& state) {
  static PrivateConfig config;
  const uint8_t n = static_cast<uint8_t>(state.range(0));
  const size_t sent = static_cast<size_t>(state.range(1));
  sim::StackSim stack(sim::StackSim::DefaultStack());
  sim::SimPort port(stack, "COM9");
  if (!bench::Pace(port, 115200, state)) return;
  CModuleLink link;
  link.LinkPortName = "COM9";
  link.LongTimeout = 4000;
  if (!link.OpenPort(true)) {
    state.SkipWithError("no simulator");
    return;
  }
  const Frame request = ExtendedIdentify();
  Frame reply {};
  const double exchangeMs = MeanExchangeMs(state, [&] {
    port.Server().AddFault({sim::Fault::Kind::Overlong, n, sent});
    return !link.Transact(request, reply, 18, 18);
  });
  link.ClosePort();
  state.counters["exchange_ms"] = exchangeMs;
  state.SetLabel("target: exchange_ms <= 400");
}

BENCHMARK(GarbledReplyExchange)->Args({200, 138})->Args({130, 60})->Iterations(10)->Apply(FiveTimes);

void TransmitterRangeRead(benchmark::State& state) {
  static PrivateConfig config;
  const int baud = static_cast<int>(state.range(0));
  sim::K9300Sim transmitter;
  sim::SimPort port(transmitter, "COM8");
  if (!bench::Pace(port, baud, state)) return;
  XmtrAppState app;
  SetXmtrApp(&app);
  cXmtrComm comm;
  app.PortText = "COM8";
  app.SetBaudText("115200");
  const stAddress block {0x01, 0x80, 0x80, 40, 0xF0, 0x40};
  const double exchangeMs = MeanExchangeMs(state, [&] { return comm.ReadLrv(block); });
  SetXmtrApp(nullptr);
  // The whole reply crosses the wire, address block included, though the reads ask for less.
  const std::vector<sim::Bytes> requests = port.Server().Requests();
  const std::vector<size_t> replies = port.Server().ReplyLengths();
  const size_t frameBytes = requests.empty() ? 0 : requests.back().size() + replies.back();
  SetExchangeCounters(state, exchangeMs, frameBytes, baud);
  // The host's share: the port's open, configuration and close, which this link
  // makes in every exchange. A read that waited for a timeout would cost 50 ms.
  if (baud) state.counters["host_ms"] = exchangeMs - bench::WireMs(frameBytes, baud);
  state.SetLabel("target: host_ms < 1, exchange_ms < 1 unpaced");
}

BENCHMARK(TransmitterRangeRead)->Apply(Repeated);

}  // namespace

BENCHMARK_MAIN();
