#pragma once
// Shared by the fuzz targets: a silent Ui that answers every question with No and
// a scratch file for parsers that read from a path.

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/serial/serial_port.h"
#include "platform/ui.h"

namespace fuzz {

class SilentUi : public platform::Ui {
 public:
  int MessageBox(const std::string&, const std::string&, unsigned flags) override {
    return (flags & platform::MB_BUTTONMASK) == platform::MB_OK ? platform::IDOK : platform::IDNO;
  }
  std::optional<std::string> OpenFile(const platform::FileRequest&) override { return std::nullopt; }
  std::vector<std::string> OpenFiles(const platform::FileRequest&) override { return {}; }
  std::optional<std::string> SaveFile(const platform::FileRequest&) override { return std::nullopt; }
  std::optional<std::string> BrowseFolder(const std::string&) override { return std::nullopt; }
  int RunModal(QDialog&) override { return 0; }
};

inline void InstallSilentUi() {
  static SilentUi ui;
  platform::SetUi(&ui);
}

// A file in the temporary folder that lives as long as the object.
class ScratchFile {
 public:
  explicit ScratchFile(const char* suffix = "") {
    path_ = "/tmp/velmora-fuzz-" + std::to_string(getpid()) + "-" + std::to_string(counter_++) + suffix;
  }
  ~ScratchFile() { std::remove(path_.c_str()); }
  const std::string& Path() const { return path_; }
  bool Write(const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path_.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
  }

 private:
  std::string path_;
  static inline int counter_ = 0;
};

// The device on every port: each write is answered from the input. Per write one
// control byte: 0xFF hangs the line up, any other value is the length of the reply
// that follows it. Once the input runs out, writes get no reply.
class ReplyScript : public platform::LineDouble {
 public:
  ReplyScript(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool Open(const std::string&) override {
    hungUp_ = false;
    pending_.clear();
    return true;
  }
  void Written(const uint8_t*, size_t) override {
    pending_.clear();
    if (at_ >= size_) return;
    const uint8_t control = data_[at_++];
    if (control == 0xFF) {
      hungUp_ = true;
      return;
    }
    const size_t length = std::min<size_t>(control, size_ - at_);
    pending_.assign(data_ + at_, data_ + at_ + length);
    at_ += length;
  }
  long Arrived(uint8_t* buffer, size_t count) override {
    if (pending_.empty()) return hungUp_ ? -1 : 0;
    const size_t n = std::min(count, pending_.size());
    std::copy_n(pending_.begin(), n, buffer);
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(n));
    return static_cast<long>(n);
  }
  // The next input byte (0 once it has run out), for choosing what to drive.
  uint8_t Take() { return at_ < size_ ? data_[at_++] : 0; }
  bool Done() const { return at_ >= size_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
  bool hungUp_ = false;
  std::vector<uint8_t> pending_;
};

// Installs script as every port's device and a clock that never sleeps, for one input.
class ScriptedLine {
 public:
  explicit ScriptedLine(ReplyScript& script) {
    platform::SetLineDouble(&script);
    platform::SetClock(&clock_);
  }
  ~ScriptedLine() {
    platform::SetLineDouble(nullptr);
    platform::SetClock(nullptr);
  }

 private:
  platform::FastClock clock_;
};

}  // namespace fuzz
