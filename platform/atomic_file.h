#pragma once
// Files written whole go through a temporary file in the same folder that is
// renamed over the target only once every write, the sync and the close have
// succeeded: a full disk or any other failure leaves the old file whole and
// takes the temporary file away. Appends check every write and the close.

#include <cerrno>
#include <string>
#include <string_view>

#include "platform/file_error.h"

namespace platform {

// Replaces the file at path with bytes (creating it when missing). A symbolic link
// is followed; an existing target that is not a regular file is refused.
bool WriteFileAtomically(const std::string& path, std::string_view bytes, FileError* error = nullptr);

// The same for output made piece by piece: Open, Write as often as needed, Commit.
// Dropped without a successful Commit, the target is untouched.
class AtomicFile {
 public:
  explicit AtomicFile(std::string path);
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  bool Open();
  // Buffered; false once any write has failed (the first failure is kept).
  bool Write(std::string_view bytes);
  // Writes what is buffered, syncs, closes and renames over the target.
  bool Commit();
  // Gives up: the temporary file is removed, the target untouched.
  void Discard();

  const FileError& Error() const { return error_; }
  const std::string& Path() const { return path_; }

 private:
  bool Flush();
  bool Fail(int number);

  std::string path_;    // as given, for texts
  std::string target_;  // what is renamed over (a link's target)
  std::string temp_;
  std::string buffer_;
  int fd_ = -1;
  bool failed_ = false;
  FileError error_;
};

// Appends bytes to the file at path, creating it when missing. A failed write
// cuts the file back to where it was, so no partial line is left.
bool AppendToFile(const std::string& path, std::string_view bytes, FileError* error = nullptr);

// Test seam: the nth write of any file above from now on (1 = the next one)
// and every later one fail with error number `number` (a full disk by default)
// until this is called with 0.
void FailNthFileWriteForTesting(int n, int number = ENOSPC);

}  // namespace platform
