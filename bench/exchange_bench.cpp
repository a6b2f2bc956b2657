// Time of one identify exchange against the simulated stack: paced at 115200 baud
// (compared with the wire time of its two frames) and unpaced (the host's own cost).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "modulelink/module_link.h"
#include "sim/sim_port.h"
#include "sim/stack_sim.h"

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

BENCHMARK(IdentifyExchange)->Arg(115200)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
