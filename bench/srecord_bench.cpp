// Reading a 1 MB ".s28" image into a memory image (what the block loaders do
// before they send anything), compared with srec_cat reading the same file and
// writing it as binary. Target: the reader takes at most half srec_cat's time.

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
#include "modulelink/srecord_reader.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// 32 data bytes take a 77-byte line, so this much data makes a file of about 1 MB.
constexpr size_t kDataBytes = 436000;

struct Files {
  fs::path dir, s28, bin;
  bool ok = false;
  Files() {
    std::string name = (fs::temp_directory_path() / "srecord-bench-XXXXXX").string();
    if (!mkdtemp(name.data())) return;
    dir = name;
    s28 = dir / "image.s28";
    bin = dir / "image.bin";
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

double parseMs = 0, srecCatMs = 0;

void ParseS28(benchmark::State& state) {
  Files& files = TheFiles();
  if (!files.ok) {
    state.SkipWithError("srec_cat could not make the image");
    return;
  }
  std::vector<uint8_t> image(kDataBytes, 0xFF);
  double totalMs = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    SRecordReader reader;
    if (!reader.Open(files.s28.string())) {
      state.SkipWithError("cannot open the image");
      return;
    }
    SRecord record;
    SRecordReader::Status status;
    while ((status = reader.Next(record)) == SRecordReader::Status::Record) {
      if (record.address + record.size <= image.size()) {
        std::copy(record.data, record.data + record.size, image.begin() + record.address);
      }
    }
    if (status != SRecordReader::Status::End) state.SkipWithError(reader.ErrorText().c_str());
    benchmark::DoNotOptimize(image.data());
    totalMs += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  }
  parseMs = totalMs / static_cast<double>(state.iterations());
  state.counters["file_bytes"] = static_cast<double>(fs::file_size(files.s28));
}

void SrecCatToBinary(benchmark::State& state) {
  Files& files = TheFiles();
  if (!files.ok) {
    state.SkipWithError("srec_cat could not make the image");
    return;
  }
  const std::string command =
      "srec_cat " + files.s28.string() + " -motorola -o " + files.bin.string() + " -binary";
  double totalMs = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("srec_cat failed");
      return;
    }
    totalMs += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  }
  srecCatMs = totalMs / static_cast<double>(state.iterations());
}

BENCHMARK(ParseS28)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(SrecCatToBinary)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
  if (!bench::RunBenchmarks(argc, argv)) return 1;
  if (parseMs > 0 && srecCatMs > 0) {
    const double ratio = parseMs / srecCatMs;
    std::printf("reader: %.3f ms  srec_cat to binary: %.3f ms  ratio %.3f (target <= 0.50): %s\n", parseMs,
                srecCatMs, ratio, bench::Verdict(ratio <= 0.5));
  }
  return 0;
}
