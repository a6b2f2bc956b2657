#pragma once
// Why a file operation failed: the file, a reason a person can read, and the
// error number behind it (0 when the reason is not one of the system's).

#include <string>

namespace platform {

struct FileError {
  std::string path;
  std::string reason;
  int number = 0;
  bool opened = false;  // the failure came after the file was open (a write, sync or close)

  // "path: reason"
  std::string Text() const { return path + ": " + reason; }
};

// Fills *error (when given) from an error number; returns false for "return Fail(...)".
bool FailWith(FileError* error, const std::string& path, int number);
// The same with a reason of our own.
bool FailWith(FileError* error, const std::string& path, const std::string& reason, int number = 0);

}  // namespace platform
