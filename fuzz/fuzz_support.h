#pragma once
// Shared by the fuzz targets: a silent Ui that answers every question with No and
// a scratch file for parsers that read from a path.

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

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

}  // namespace fuzz
