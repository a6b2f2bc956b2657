// Reading a 1 MB ".s28" image into a memory image (what the block loaders do
// before they send anything), whole process against whole process: srecord_parse,
// our program that does only that, and srec_cat reading the same file and writing
// it as binary to /dev/null. Both are started the same way: posix_spawn with the
// program's absolute path (no shell, no path search), output to /dev/null, timed
// from the spawn to the end of waitpid. Target: our process takes at most half
// srec_cat's time (medians). The same reading inside this process is timed too,
// to show how much of our process's time is its start.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "modulelink/image_loader_support.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// 32 data bytes take a 77-byte line, so this much data makes a file of about 1 MB.
constexpr size_t kDataBytes = 436000;

// The first srec_cat on PATH, looked up once so that no run pays for the search.
std::string FindSrecCat() {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path ? path : "");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    if (folder.empty()) continue;
    const fs::path candidate = fs::path(folder) / "srec_cat";
    if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return {};
}

struct Files {
  fs::path dir, s28;
  std::string srecCat = FindSrecCat();
  bool ok = false;
  Files() {
    std::string name = (fs::temp_directory_path() / "srecord-bench-XXXXXX").string();
    if (srecCat.empty() || !mkdtemp(name.data())) return;
    dir = name;
    s28 = dir / "image.s28";
    std::vector<char> data(kDataBytes);
    std::mt19937 random(1234);
    for (char& c : data) c = static_cast<char>(random());
    const fs::path raw = dir / "raw.bin";
    std::ofstream(raw, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
    std::string make = "srec_cat " + raw.string() + " -binary -o " + s28.string() +
                       " -motorola -address-length=3 -execution-start-address=0";
    ok = std::system(make.c_str()) == 0;
  }
  ~Files() {
    if (!dir.empty()) fs::remove_all(dir);
  }
};

Files& TheFiles() {
  static Files files;
  return files;
}

// Runs args[0], an absolute path, with its output to /dev/null. The wall time from
// the spawn to the end of its wait; negative when it could not run or failed.
double ProcessMs(const std::vector<std::string>& args) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const auto start = Clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1;
}

std::vector<double> ourProcessMs, srecCatProcessMs, inProcessMs;

void TimeProcess(benchmark::State& state, const std::vector<std::string>& args, std::vector<double>& times) {
  if (!TheFiles().ok) {
    state.SkipWithError("srec_cat could not make the image");
    return;
  }
  for (auto _ : state) {
    const double ms = ProcessMs(args);
    if (ms < 0) {
      state.SkipWithError((args[0] + " failed").c_str());
      return;
    }
    state.SetIterationTime(ms / 1000.0);
    times.push_back(ms);
  }
}

void OurProcess(benchmark::State& state) {
  TimeProcess(state, {SRECORD_PARSE, TheFiles().s28.string(), std::to_string(kDataBytes)}, ourProcessMs);
}

void SrecCatProcess(benchmark::State& state) {
  TimeProcess(state, {TheFiles().srecCat, TheFiles().s28.string(), "-motorola", "-o", "/dev/null", "-binary"},
              srecCatProcessMs);
}

void InThisProcess(benchmark::State& state) {
  if (!TheFiles().ok) {
    state.SkipWithError("srec_cat could not make the image");
    return;
  }
  std::vector<uint8_t> image(image_loader::BufferSize(kDataBytes));
  for (auto _ : state) {
    const auto start = Clock::now();
    std::fill(image.begin(), image.end(), 0xFF);
    uint32_t highestEnd = 0;
    if (!image_loader::BuildImage(TheFiles().s28.string(), image, kDataBytes, false, "RAM", highestEnd)) {
      state.SkipWithError("the image did not read");
      return;
    }
    benchmark::DoNotOptimize(image.data());
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    state.SetIterationTime(ms / 1000.0);
    inProcessMs.push_back(ms);
  }
}

BENCHMARK(OurProcess)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(SrecCatProcess)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(InThisProcess)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

void PrintSpread(const char* what, const std::vector<double>& ms) {
  const bench::Spread s = bench::SpreadOf(ms);
  std::printf("  %-52s min %.2f / median %.2f / max %.2f ms (%zu runs)\n", what, s.min, s.median, s.max, ms.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (!bench::RunBenchmarks(argc, argv)) return 1;
  if (ourProcessMs.empty() || srecCatProcessMs.empty()) return 0;
  std::printf("a %ju-byte .s28 image; whole processes, each started by posix_spawn (no shell), timed to its exit:\n",
              static_cast<uintmax_t>(fs::file_size(TheFiles().s28)));
  PrintSpread("srecord_parse (ours: the image into memory)", ourProcessMs);
  PrintSpread("srec_cat (the image into binary, to /dev/null)", srecCatProcessMs);
  const double ratio = bench::SpreadOf(ourProcessMs).median / bench::SpreadOf(srecCatProcessMs).median;
  std::printf("  ratio of medians %.3f (target <= 0.50): %s\n", ratio, bench::Verdict(ratio <= 0.5));
  if (!inProcessMs.empty()) PrintSpread("for reference, the same reading inside this process", inProcessMs);
  return 0;
}
