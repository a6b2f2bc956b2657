// An automatic update of a simulated stack (the communication module and 8
// modules) pacing at 115200 baud, on the real clock. The firmware set of
// scripts/firmware-set has newer firmware and a newer EEPROM image for one module.
// Bound, from what the run sent and received: the wire time of every answered
// exchange both ways (10 bits a byte) + the pauses the run made + the read timeout
// of every exchange that got no reply (its timeout alone: it starts when the write
// returns). Target: the run takes at most 1.10 x the bound.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "modulelink/frame.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "programmer/main_window_steps.h"
#include "sim/sim_port.h"
#include "sim/stack_sim.h"

namespace {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

constexpr int kBaud = 115200;
constexpr int kModules = 8;
constexpr uint8_t kAddressing = 0x21;
// An addressing exchange asks for 12 bytes first, an identify for as many as it sends.
constexpr size_t kAddressingFirstRead = 12;

struct Setup {
  fs::path dir;
  bool ok = false;
  Setup() {
    std::string name = (fs::temp_directory_path() / "auto-update-bench-XXXXXX").string();
    if (!mkdtemp(name.data())) return;
    dir = name;
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    platform::OverrideProgramFolder((dir / "program").string());
    const std::string make = std::string(VELMORA_SOURCE) + "/scripts/firmware-set '" +
                             (dir / "program" / "S28").string() + "' " + std::to_string(kModules) +
                             " >/dev/null 2>&1";
    ok = std::system(make.c_str()) == 0;
  }
  ~Setup() {
    if (!dir.empty()) fs::remove_all(dir);
  }
};

std::vector<double> runs;
bench::WireBound lastBound;
double lastPauseMs = 0;
std::string finalStatus;

void AutoUpdate(benchmark::State& state) {
  static Setup setup;
  if (!setup.ok) {
    state.SkipWithError("the firmware set could not be made");
    return;
  }
  for (auto _ : state) {
    sim::StackSim stack(sim::StackSim::UpdateStack(kModules));
    sim::SimPort port(stack, "COM9");
    if (!bench::Pace(port, kBaud, state)) break;
    PauseCountingClock clock;
    platform::SetClock(&clock);
    MainWindowSteps window;
    window.PortChoice = "COM9";
    window.BaudChoice = std::to_string(kBaud);
    window.SrcNet = window.SrcBridge = window.SrcMod = 128;
    window.LogDisabled = 1;
    window.RamFlashPath = (setup.dir / "program" / "S28" / "GQRX_R0FF_0102.s28").string();

    const auto start = SteadyClock::now();
    window.OnBnClickedAutoUpdate();
    const double ms = std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
    state.SetIterationTime(ms / 1000.0);
    platform::SetClock(nullptr);
    finalStatus = window.StatusText;
    if (finalStatus != "Update completed") state.SkipWithError(("the run ended with: " + finalStatus).c_str());

    const std::vector<sim::Bytes> requests = port.Server().Requests();
    const std::vector<size_t> replies = port.Server().ReplyLengths();
    bench::WireBound bound;
    for (size_t i = 0; i < requests.size(); ++i) {
      bound.Add(requests[i], i < replies.size() ? replies[i] : 0, [](const sim::Bytes& request) {
        return request[kCmd1] == kAddressing ? kAddressingFirstRead : request.size();
      });
    }
    lastBound = bound;
    lastPauseMs = static_cast<double>(clock.pausedMs);
    runs.push_back(ms);
    bench::SetBoundCounters(state, ms, bound, kBaud, lastPauseMs);
  }
  state.SetLabel("target: ratio <= 1.10");
}

BENCHMARK(AutoUpdate)->Iterations(1)->Repetitions(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (!bench::RunBenchmarks(argc, argv)) return 1;
  char run[64];
  std::snprintf(run, sizeof run, "automatic update, %d modules", kModules);
  bench::PrintBound(run, runs, lastBound, kBaud, lastPauseMs, 1.10);
  return 0;
}
