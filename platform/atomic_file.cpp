/*
 * Collects output in a string buffer, pushes it to a temporary file beside the target and swaps
 * that in with rename. Open comes first, then Write, then Commit; failed_ latches the first error
 * and makes writes fail until the next Open resets it. Appends skip the temporary file but share
 * WriteAll and WriteOnce, so the test counter covers both routes. Failures travel as errno values
 * into a FileError, so errno is captured before cleanup calls can change it.
 */
#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace platform {
namespace {

constexpr size_t kBufferSize = 64 * 1024;

// 0 means off, 1 means fail now, and a larger value counts the writes down. Set to 3, two writes
// pass (3 to 2 to 1) and the third fails.
std::atomic<int> g_writesUntilFailure{0};
std::atomic<int> g_injectedError{ENOSPC};

// write(2) with the test seam in front of it.
ssize_t WriteOnce(int fd, const char* data, size_t size) {
  // Counts down to 1 and stays there: the disk stays full once it is.
  int left = g_writesUntilFailure.load();
  // A failed exchange reloads left, so the loop retries with the current count. After a successful
  // one left keeps the old value: a write that finds 2 stores 1 and still goes through.
  while (left > 1 && !g_writesUntilFailure.compare_exchange_weak(left, left - 1)) {
  }
  if (left == 1) {
    errno = g_injectedError.load();
    return -1;
  }
  return ::write(fd, data, size);
}

// Writes all bytes; false with errno set when any write fails.
bool WriteAll(int fd, std::string_view bytes, size_t* written = nullptr) {
  if (written) *written = 0;
  // write may take fewer bytes than offered, so the rest is offered again until nothing remains.
  while (!bytes.empty()) {
    ssize_t n = WriteOnce(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // No progress and no error would repeat forever, so it is turned into an I/O error.
    if (n == 0) {
      errno = EIO;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
    if (written) *written += static_cast<size_t>(n);
  }
  return true;
}

// The mode a new file gets: rw for everyone, less the process's umask. Read
// from /proc so that the umask is never changed, not even for a moment.
mode_t NewFileMode() {
  mode_t mask = 022;
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // The value after these six characters is octal: a umask of 0027 gives 0666 & ~027 = 0640.
    // Without such a line the 022 above stands.
    if (line.rfind("Umask:", 0) == 0) {
      mask = static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
      break;
    }
  }
  return 0666 & ~mask;
}

}  // namespace

bool FailWith(FileError* error, const std::string& path, int number) {
  return FailWith(error, path, std::strerror(number), number);
}

bool FailWith(FileError* error, const std::string& path, const std::string& reason, int number) {
  if (error) *error = {path, reason, number};
  return false;
}

void FailNthFileWriteForTesting(int n, int number) {
  // The error number is stored before the counter, so a write that sees the new count also sees
  // its number.
  g_injectedError = number;
  g_writesUntilFailure = n > 0 ? n : 0;
}

AtomicFile::AtomicFile(std::string path) : path_(std::move(path)), target_(path_) {}

AtomicFile::~AtomicFile() { Discard(); }

bool AtomicFile::Fail(int number) {
  if (!failed_) {
    FailWith(&error_, path_, number);
    // A temporary name exists only once mkostemp has succeeded, so it tells failures before that
    // point from later ones.
    error_.opened = !temp_.empty();
  }
  failed_ = true;
  return false;
}

bool AtomicFile::Open() {
  Discard();
  failed_ = false;
  error_ = {};
  target_ = path_;
  struct stat st {};
  mode_t mode = 0;
  // rename would replace the link itself, so the file it points to becomes the target.
  if (::lstat(path_.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char resolved[PATH_MAX];
    if (::realpath(path_.c_str(), resolved)) target_ = resolved;
  }
  if (::stat(target_.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return Fail(EISDIR);
    if (!S_ISREG(st.st_mode)) {
      failed_ = true;
      return FailWith(&error_, path_, "Not a regular file", EINVAL);
    }
    mode = st.st_mode & 07777;
  } else if (errno != ENOENT) {
    return Fail(errno);
  } else {
    mode = NewFileMode();
  }

  std::filesystem::path target(target_);
  std::filesystem::path folder = target.parent_path();
  // The temporary file shares the target's folder because rename cannot cross file systems. For
  // "out/a.txt" the pattern is "out/.a.txt.XXXXXX", and mkostemp fills in the X's in place.
  std::string pattern = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
  fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd_ < 0) return Fail(errno);
  temp_ = pattern;
  // mkostemp creates the file with mode 0600, so the old file's or the new-file mode must be set
  // explicitly.
  if (::fchmod(fd_, mode) != 0) return Fail(errno);
  buffer_.reserve(kBufferSize);
  return true;
}

bool AtomicFile::Flush() {
  if (failed_ || fd_ < 0) return false;
  if (!WriteAll(fd_, buffer_)) return Fail(errno);
  buffer_.clear();
  return true;
}

bool AtomicFile::Write(std::string_view bytes) {
  if (failed_ || fd_ < 0) return false;
  // With 60000 bytes held, 10000 more would pass 65536, so the 60000 are written first, which
  // keeps the order, and the 10000 are then buffered. A piece as large as the buffer is written
  // directly.
  if (buffer_.size() + bytes.size() > kBufferSize) {
    if (!Flush()) return false;
    if (bytes.size() >= kBufferSize) {
      if (!WriteAll(fd_, bytes)) return Fail(errno);
      return true;
    }
  }
  buffer_.append(bytes);
  return true;
}

bool AtomicFile::Commit() {
  if (fd_ < 0 && !failed_) return Fail(EBADF);
  if (!Flush()) {
    Discard();
    return false;
  }
  // The data must reach the disk before the rename, or a crash could leave the target's name on
  // incomplete contents.
  if (::fsync(fd_) != 0) {
    Fail(errno);
    Discard();
    return false;
  }
  int fd = fd_;
  // Cleared before close so that Discard does not close the same number again when close reports
  // an error.
  fd_ = -1;
  if (::close(fd) != 0) {
    Fail(errno);
    Discard();
    return false;
  }
  if (::rename(temp_.c_str(), target_.c_str()) != 0) {
    Fail(errno);
    Discard();
    return false;
  }
  // After the rename this name is gone, and clearing it keeps a later Discard from unlinking it.
  temp_.clear();
  // Make the rename itself last; a folder that cannot be synced changes nothing written.
  std::string folder = std::filesystem::path(target_).parent_path().string();
  int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

void AtomicFile::Discard() {
  int saved = errno;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
  buffer_.clear();
  errno = saved;
}

bool WriteFileAtomically(const std::string& path, std::string_view bytes, FileError* error) {
  AtomicFile file(path);
  bool ok = file.Open() && file.Write(bytes) && file.Commit();
  if (!ok && error) *error = file.Error();
  return ok;
}

bool AppendToFile(const std::string& path, std::string_view bytes, FileError* error) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) return FailWith(error, path, errno);
  struct stat st {};
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  int number = 0;
  size_t written = 0;
  if (!WriteAll(fd, bytes, &written)) {
    number = errno;
    // Cut off the part of the line that got in, unless someone else has appended since.
    struct stat now {};
    // If 20 of 50 bytes got into a 1000-byte file, it is cut back to 1000 only while its size is
    // exactly 1020.
    if (regular && written > 0 && ::fstat(fd, &now) == 0 &&
        now.st_size == st.st_size + static_cast<off_t>(written)) {
      (void)::ftruncate(fd, st.st_size);
    }
    ::close(fd);
  } else if (::close(fd) != 0) {
    number = errno;
  }
  if (number == 0) return true;
  FailWith(error, path, number);
  if (error) error->opened = true;
  return false;
}

}  // namespace platform
