// Time of one exchange, paced at 115200 baud (compared with the wire time of its two
// frames) and unpaced (the host's own cost): an identify of the programmer's module
// link on its open port, and a range read of the setup program's transmitter link,
// which opens and closes the port for each exchange and whose first read stops
// before the reply's address block, so that the rest is taken off the line.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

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

void IdentifyExchange(benchmark::State& state) {
  static PrivateConfig config;
  const int baud = static_cast<int>(state.range(0));
  sim::StackSim stack(sim::StackSim::DefaultStack());
  sim::SimPort port(stack, "COM9");
  port.Server().SetBaud(baud);
  CModuleLink link;
  link.LinkPortName = "COM9";
  if (!port.Ok() || !link.OpenPort(false)) {
    state.SkipWithError("no simulator");
    return;
  }
  const Frame request = ExtendedIdentify();
  Frame reply {};
  double totalMs = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    if (!link.Transact(request, reply, 18, 18) || link.ReplyLength != 59) {
      state.SkipWithError("exchange failed");
      break;
    }
    totalMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }
  link.ClosePort();
  const double wireMs = baud ? (18.0 + 59.0) * 10.0 * 1000.0 / baud : 0.0;
  const double exchangeMs = state.iterations() ? totalMs / static_cast<double>(state.iterations()) : 0.0;
  state.counters["wire_ms"] = wireMs;
  state.counters["exchange_ms"] = exchangeMs;
  if (baud) state.counters["x_wire"] = exchangeMs / wireMs;
  state.SetLabel(baud ? "target: x_wire <= 1.05" : "target: exchange_ms < 1");
}

// This machine is shared: each case runs five times, reported as minimum, median and maximum.
double Least(const std::vector<double>& v) { return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end()); }
double Most(const std::vector<double>& v) { return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end()); }

void Repeated(benchmark::internal::Benchmark* b) {
  b->Arg(115200)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(5);
  b->ComputeStatistics("min", Least)->ComputeStatistics("max", Most)->ReportAggregatesOnly(true);
}

BENCHMARK(IdentifyExchange)->Apply(Repeated);

void TransmitterRangeRead(benchmark::State& state) {
  static PrivateConfig config;
  const int baud = static_cast<int>(state.range(0));
  sim::K9300Sim transmitter;
  sim::SimPort port(transmitter, "COM8");
  port.Server().SetBaud(baud);
  XmtrAppState app;
  SetXmtrApp(&app);
  cXmtrComm comm;
  app.PortText = "COM8";
  app.SetBaudText("115200");
  const stAddress block {0x01, 0x80, 0x80, 40, 0xF0, 0x40};
  if (!port.Ok() || !comm.ReadLrv(block)) {
    state.SkipWithError("no simulator");
    SetXmtrApp(nullptr);
    return;
  }
  double totalMs = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    if (!comm.ReadLrv(block)) {
      state.SkipWithError("exchange failed");
      break;
    }
    totalMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }
  // The whole reply crosses the wire, address block included, though the reads ask for less.
  const std::vector<sim::Bytes> requests = port.Server().Requests();
  const std::vector<size_t> replies = port.Server().ReplyLengths();
  const double frameBytes = requests.empty() ? 0.0 : static_cast<double>(requests.back().size() + replies.back());
  const double wireMs = baud ? frameBytes * 10.0 * 1000.0 / baud : 0.0;
  const double exchangeMs = state.iterations() ? totalMs / static_cast<double>(state.iterations()) : 0.0;
  state.counters["wire_ms"] = wireMs;
  state.counters["exchange_ms"] = exchangeMs;
  if (baud) {
    state.counters["x_wire"] = exchangeMs / wireMs;
    // The host's share: the port's open, configuration and close, which this link
    // makes in every exchange. A read that waited for a timeout would cost 50 ms.
    state.counters["host_ms"] = exchangeMs - wireMs;
  }
  state.SetLabel("target: host_ms < 1, exchange_ms < 1 unpaced");
  SetXmtrApp(nullptr);
}

BENCHMARK(TransmitterRangeRead)->Apply(Repeated);

}  // namespace

BENCHMARK_MAIN();
