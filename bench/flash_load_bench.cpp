// A 150000-byte flash image loaded block by block into the simulated stack pacing
// at 115200 baud, on the real clock. Target: the load takes at most 1.10 x (the wire
// time of every frame out and back + the 20 ms pauses the loader must make).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "modulelink/module_link.h"
#include "sim/sim_port.h"
#include "sim/stack_sim.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kBaud = 115200;
constexpr uint8_t kModule = 64;
// The place of kModule in link.ModuleList. It has to agree with modules[1], the stack entry
// prepared in FlashLoad.
constexpr int kIndex = 1;
constexpr uint8_t kFlashWrite = 0x26;
// The module's answer to a block write: header, IStat and the echoed memory data, address block.
constexpr size_t kWriteReply = 12 + 8 + 6;
constexpr double kPauseMs = 20.0;

// A private port map and the image, made by srec_cat from random bytes.
struct Setup {
  fs::path dir, image;
  std::vector<uint8_t> bytes;
  bool ok = false;
  Setup() {
    std::string name = (fs::temp_directory_path() / "flash-load-bench-XXXXXX").string();
    // mkdtemp writes the final name over the X's, so it needs a string it can change. On failure
    // dir stays empty and the destructor removes nothing.
    if (!mkdtemp(name.data())) return;
    dir = name;
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    bytes.resize(sim::StackSim::kFlashSize);
    // The fixed seed gives the same image in every run, which keeps timings comparable.
    std::mt19937 random(99);
    for (auto& b : bytes) b = static_cast<uint8_t>(random());
    const fs::path raw = dir / "flash.bin";
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before srec_cat reads it.
    std::ofstream(raw, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    image = dir / "flash.s28";
    // Three address bytes are needed because a 150000-byte image reaches past 65535, the last
    // address two bytes can hold.
    const std::string make = "srec_cat " + raw.string() + " -binary -o " + image.string() +
                             " -motorola -address-length=3 -execution-start-address=0";
    ok = std::system(make.c_str()) == 0;
  }
  ~Setup() {
    if (!dir.empty()) fs::remove_all(dir);
  }
};

stModule Entry(uint8_t module) {
  stModule m;
  m.NET = 40;
  m.BRI = 128;
  m.MOD = module;
  return m;
}

// Kept outside the benchmark so that main can print them afterwards. They stay 0 when the
// benchmark is skipped before a load.
double loadMs = 0, targetMs = 0, wireMs = 0, pauseMs = 0;

void FlashLoad(benchmark::State& state) {
  // Static, so the image is made once, on the first call, and its folder is removed at program
  // exit.
  static Setup setup;
  if (!setup.ok) {
    state.SkipWithError("srec_cat could not make the image");
    return;
  }
  auto modules = sim::StackSim::DefaultStack();
  modules[1].active = 'B';
  modules[1].loaderDropsAddress = false;
  sim::StackSim stack(modules);
  sim::SimPort port(stack, "COM9");
  if (!port.Ok()) {
    state.SkipWithError("no simulator");
    return;
  }
  CModuleLink link;
  link.LinkPortName = "COM9";
  link.ModuleList = {Entry(40), Entry(kModule), Entry(65)};
  if (!link.JumpToMem(kIndex)) {
    state.SkipWithError("the module did not start its RAM loader");
    return;
  }
  // Pacing starts only after the RAM loader is running, so the jump is not slowed to the wire's
  // speed.
  port.Server().SetBaud(kBaud);
  for (auto _ : state) {
    state.PauseTiming();
    bool opened = link.UpdateFlash(kIndex, 0) && link.EraseFlash(kIndex);
    // Drops the requests of the opening and the erase, so that the wire time below counts the load
    // alone.
    port.Server().ClearRequests();
    state.ResumeTiming();
    if (!opened) {
      state.SkipWithError("the flash update did not open");
      break;
    }
    auto start = Clock::now();
    const bool loaded = link.WriteFlashFromFileErase(nullptr, setup.image.string(), kIndex);
    loadMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    state.PauseTiming();
    // Compares the whole simulated flash with the source bytes, so a load that reports success but
    // stored something else still fails.
    if (!loaded || stack.Flash(kModule) != setup.bytes) state.SkipWithError("the flash does not hold the image");
    size_t wireBytes = 0, writes = 0;
    for (const auto& request : port.Server().Requests()) {
      // A flash write also counts its 12 + 8 + 6 = 26 reply bytes; any other request counts only
      // its own.
      wireBytes += request.size() + (request[kCmd1] == kFlashWrite ? kWriteReply : 0);
      writes += request[kCmd1] == kFlashWrite;
    }
    // For scale, 11520 bytes at 115200 baud take 1000 ms.
    wireMs = bench::WireMs(wireBytes, kBaud);
    pauseMs = static_cast<double>(writes) * kPauseMs;
    targetMs = 1.10 * (wireMs + pauseMs);
    link.UpdateFlash(kIndex, 1);
    state.ResumeTiming();
  }
  state.counters["load_ms"] = loadMs;
  state.counters["wire_ms"] = wireMs;
  state.counters["pause_ms"] = pauseMs;
  state.counters["target_ms"] = targetMs;
  state.SetLabel("target: load_ms <= 1.10 x (wire_ms + pause_ms)");
}

BENCHMARK(FlashLoad)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (!bench::RunBenchmarks(argc, argv)) return 1;
  // Without a measured load nothing is printed. A missed target shows only in the printed verdict,
  // as the exit status is still 0.
  if (loadMs > 0 && targetMs > 0) {
    std::printf("flash load: %.0f ms  wire: %.0f ms  pauses: %.0f ms  limit 1.10 x (wire + pauses): %.0f ms: %s\n",
                loadMs, wireMs, pauseMs, targetMs, bench::Verdict(loadMs <= targetMs));
  }
  return 0;
}
