// Converting a data log into text, in MB/s of log bytes read per second of wall
// time: the conversion's write, fsync and rename of the text file are part of it.
// The log is made on the fly as it is read and the text goes to a file in a folder
// of this run's own, so nothing holds the whole log and two runs at once do not
// share a file; the peak resident size is reported for a small and a large log to
// show that memory does not grow with the log.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <bit>
#include <cstdio>
#include <filesystem>
#include <istream>
#include <streambuf>
#include <string>

#include "setup/log_conversion.h"
#include "tests/setup/log_fixture.h"

namespace {

constexpr int kRecordsPerTime = 5;  // P1, P2, Volts, Current, Temp

void PutLe32(char* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A two-module log of a given number of records, produced block by block.
class GeneratedLog : public std::streambuf {
 public:
  explicit GeneratedLog(uint64_t records) : records_(records) {
    const auto samples = static_cast<uint32_t>(records / kRecordsPerTime);
    head_ = log_fixture::LogBuilder()
                .AddModule(log_fixture::PressureModule(100, samples, "bar"))
                .AddModule(log_fixture::VoltCurrentModule(100, samples))
                .Build();
    // One sample time's records; time stamps and values are patched per time.
    log_fixture::LogBuilder one;
    one.Record(0x40, 1, 0, 0).Record(0x40, 2, 0, 0).Record(0x41, 1, 0, 0).Record(0x41, 2, 0, 0).Record(0x41, 4, 0, 0);
    const std::string all = one.Build();
    pattern_ = all.substr(all.size() - kRecordsPerTime * 12);
    buffer_.resize(kRecordsPerTime * 12 * 1024);
  }

  uint64_t Size() const { return head_.size() + records_ * 12; }

 protected:
  int_type underflow() override {
    std::string::size_type n = 0;
    if (!headDone_) {
      n = head_.size();
      std::copy(head_.begin(), head_.end(), buffer_.begin());
      headDone_ = true;
    } else {
      while (n + pattern_.size() <= buffer_.size() && made_ < records_) {
        char* at = buffer_.data() + n;
        std::copy(pattern_.begin(), pattern_.end(), at);
        const uint32_t time = 100 * static_cast<uint32_t>(made_ / kRecordsPerTime);
        for (int r = 0; r < kRecordsPerTime; ++r) {
          PutLe32(at + 12 * r + 4, time);
          PutLe32(at + 12 * r + 8, std::bit_cast<uint32_t>(1.0f + 0.001f * static_cast<float>((made_ + r) % 997)));
        }
        made_ += kRecordsPerTime;
        n += pattern_.size();
      }
    }
    if (n == 0) return traits_type::eof();
    setg(buffer_.data(), buffer_.data(), buffer_.data() + n);
    return traits_type::to_int_type(buffer_[0]);
  }

 private:
  uint64_t records_;
  uint64_t made_ = 0;
  std::string head_;
  std::string pattern_;
  std::string buffer_;
  bool headDone_ = false;
};

long PeakResidentKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void BM_ConvertLog(benchmark::State& state) {
  const auto records = static_cast<uint64_t>(state.range(0));
  std::string folder = (std::filesystem::temp_directory_path() / "log-conversion-bench-XXXXXX").string();
  if (!mkdtemp(folder.data())) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const auto output = std::filesystem::path(folder) / "log.csv";
  uint64_t bytes = 0;
  for (auto _ : state) {
    GeneratedLog log(records);
    std::istream in(&log);
    if (datalog::ConvertLogFile(in, output) != 1) state.SkipWithError("conversion failed");
    bytes += log.Size();
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  std::error_code ec;
  state.counters["text_MB"] = static_cast<double>(std::filesystem::file_size(output, ec)) / 1e6;
  state.counters["peak_rss_MB"] = static_cast<double>(PeakResidentKb()) / 1024.0;
  state.SetLabel("wall clock, fsync included");
  std::filesystem::remove_all(folder, ec);
}
// Real time: the throughput counts the wait for the disk, not only the CPU's work.
BENCHMARK(BM_ConvertLog)->Arg(1'000'000)->Arg(10'000'000)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
