// Productization step 2 loading a whole simulated T8 stack (seven modules: firmware,
// main and patch EEPROM, suite revisions, serial numbers, the stock-sensor image)
// from the product set of scripts/product-set, with the simulator pacing the wire at
// 115200 baud and the real clock. The bound is built from what the run sent: every
// byte of an answered exchange both ways at 10 bits, the pauses the run makes, and
// the read timeout of every exchange that got no reply (its timeout alone: it starts
// when the write returns). Target: the run takes at most 1.10 x the bound.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "modulelink/frame.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "platform/profile.h"
#include "productize/productize2_steps.h"
#include "sim/sim_port.h"
#include "sim/stack_sim.h"

namespace {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

constexpr int kBaud = 115200;
constexpr uint8_t kIdentify = 0x02;
constexpr uint8_t kAddressing = 0x21;
// An identify asks for 18 bytes first, an addressing command for 12.
constexpr size_t kIdentifyFirstRead = 18;
constexpr size_t kAddressingFirstRead = 12;

// The stack, with a record of every request and the length of its reply (0: none).
class RecordingStack : public sim::FrameDevice {
 public:
  explicit RecordingStack(std::vector<sim::SimModule> modules) : stack(std::move(modules)) {}
  std::optional<sim::Bytes> Answer(const sim::Bytes& request) override {
    auto reply = stack.Answer(request);
    std::lock_guard lock(mutex);
    exchanges.push_back({request, reply ? reply->size() : 0});
    return reply;
  }
  struct Exchange {
    sim::Bytes request;
    size_t replyBytes;
  };
  sim::StackSim stack;
  std::mutex mutex;
  std::vector<Exchange> exchanges;
};

std::vector<double> runs;
bench::WireBound lastBound;
double lastPauseMs = 0;

// An environment variable set for one repetition and put back as it was, so that
// the next repetition does not look for a folder the last one removed.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

void ProductizeT8(benchmark::State& state) {
  std::string dir = (fs::temp_directory_path() / "productize-bench-XXXXXX").string();
  if (!mkdtemp(dir.data())) {
    state.SkipWithError("no temporary folder");
    return;
  }
  ScopedEnv config("XDG_CONFIG_HOME", dir);
  fs::create_directories(fs::path(dir) / "tmp");
  ScopedEnv tmp("TMPDIR", (fs::path(dir) / "tmp").string());
  const std::string make = std::string(VELMORA_SOURCE) + "/scripts/product-set '" + dir + "/S28'";
  if (std::system(make.c_str()) != 0) {
    state.SkipWithError("product-set failed (is srec_cat installed?)");
    return;
  }
  const fs::path oldFolder = fs::current_path();
  fs::current_path(dir);
  platform::OverrideProgramFolder(dir);
  platform::SetProfileFactory([](const std::string&) { return std::make_unique<platform::MemoryProfile>(); });

  for (auto _ : state) {
    state.PauseTiming();
    auto modules = sim::StackSim::ProductStack("T800");
    RecordingStack device(modules);
    sim::SimPort port(device, "COM9");
    if (!bench::Pace(port, kBaud, state)) break;
    ProductizeState product;
    product.CurrentPort = "COM9";
    product.ProductCode = "T800";
    product.ProductSerialNumber = "Q1000042";
    product.ProductUpdateList = "T800\\T800_0100_0102.csv";
    product.SetupModeFlag = 1;
    product.ModuleCount = 7;
    product.SensorEEFlag = 1;
    product.LoadFirmwareFlag = 1;
    product.FixedAddressFlag = 1;
    Productize2Steps step(product);
    step.OnInitDialog();
    step.BaudText = "115200";
    PauseCountingClock clock;
    platform::SetClock(&clock);
    state.ResumeTiming();

    const auto start = SteadyClock::now();
    step.ProgramProduct();
    const double ms = std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();

    state.PauseTiming();
    platform::SetClock(nullptr);
    if (step.EEGood != 1 || step.FirmwareGood != 1) {
      state.SkipWithError(("the run failed: " + step.StatusText).c_str());
      break;
    }
    bench::WireBound bound;
    {
      std::lock_guard lock(device.mutex);
      for (const auto& e : device.exchanges) {
        bound.Add(e.request, e.replyBytes, [](const sim::Bytes& request) -> size_t {
          const uint8_t cmd1 = request[kCmd1];
          return cmd1 == kIdentify ? kIdentifyFirstRead : cmd1 == kAddressing ? kAddressingFirstRead : 0;
        });
      }
    }
    lastBound = bound;
    lastPauseMs = static_cast<double>(clock.pausedMs);
    runs.push_back(ms);
    bench::SetBoundCounters(state, ms, bound, kBaud, lastPauseMs);
    state.ResumeTiming();
  }
  platform::SetProfileFactory(nullptr);
  platform::OverrideProgramFolder("");
  fs::current_path(oldFolder);
  fs::remove_all(dir);
  state.SetLabel("target: ratio <= 1.10");
}

BENCHMARK(ProductizeT8)->Iterations(1)->Repetitions(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (!bench::RunBenchmarks(argc, argv)) return 1;
  bench::PrintBound("productize T8", runs, lastBound, kBaud, lastPauseMs, 1.10);
  return 0;
}
