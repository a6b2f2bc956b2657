/*
 * Finds folders with error codes instead of exceptions: a failed lookup of the executable falls
 * back to the current folder, and that in turn to ".".
 */
#include "platform/folders.h"

#include <cstdlib>
#include <filesystem>

namespace platform {

namespace {
std::string g_programFolder;
}

void OverrideProgramFolder(const std::string& folder) { g_programFolder = folder; }

std::string ProgramFolder() {
  if (!g_programFolder.empty()) return g_programFolder;
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return CurrentFolder();
  return exe.parent_path().string();
}

std::string CurrentFolder() {
  std::error_code ec;
  std::filesystem::path current = std::filesystem::current_path(ec);
  return ec ? std::string(".") : current.string();
}

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  // A HOME that is set but empty counts as missing.
  return home && *home ? home : CurrentFolder();
}

std::string FormatLocalTime(std::time_t t, const char* format) {
  std::tm local {};
  localtime_r(&t, &local);
  char text[128];
  // strftime returns 0 when the text does not fit in 128 bytes, giving an empty string.
  size_t n = std::strftime(text, sizeof text, format, &local);
  return std::string(text, n);
}

}  // namespace platform
