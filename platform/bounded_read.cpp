/*
 * Opens a file first and judges it afterwards through its descriptor, so the checks apply to the
 * very file that will be read. ReadRegularFile builds on OpenRegularFile and enforces the bound a
 * second time on the bytes it receives, because the length found at opening may no longer hold.
 */
#include "platform/bounded_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace platform {

const char* const kFileTooLarge = "File too large";
const char* const kLineTooLong = "Line too long";

int OpenRegularFile(const std::string& path, size_t maxBytes, FileError* error, size_t* size) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    FailWith(error, path, errno);
    return -1;
  }
  struct stat st {};
  const bool known = ::fstat(fd, &st) == 0;
  // Saved at once because the close below may change errno.
  const int number = errno;
  if (known && S_ISREG(st.st_mode) && static_cast<unsigned long long>(st.st_size) <= maxBytes) {
    if (size) *size = static_cast<size_t>(st.st_size);
    return fd;
  }
  ::close(fd);
  if (!known) FailWith(error, path, number);
  else if (S_ISDIR(st.st_mode)) FailWith(error, path, EISDIR);
  else if (!S_ISREG(st.st_mode)) FailWith(error, path, "Not a regular file", EINVAL);
  else FailWith(error, path, kFileTooLarge, EFBIG);
  return -1;
}

bool ReadRegularFile(const std::string& path, std::string& bytes, FileError* error, size_t maxBytes) {
  bytes.clear();
  size_t size = 0;
  int fd = OpenRegularFile(path, maxBytes, error, &size);
  if (fd < 0) return false;
  // The size may change while reading; read up to one byte past the bound to see it.
  bytes.resize(size + 1);
  size_t have = 0;
  for (;;) {
    if (have == bytes.size()) {
      // The buffer doubles up to maxBytes + 1. With a bound of 100 and a length of 10 it grows 11,
      // 22, 44, 88, 101; filling all 101 proves the file too long.
      if (bytes.size() > maxBytes) break;
      bytes.resize(std::min(bytes.size() * 2, maxBytes + 1));
    }
    ssize_t n = ::read(fd, bytes.data() + have, bytes.size() - have);
    if (n < 0) {
      if (errno == EINTR) continue;
      int number = errno;
      ::close(fd);
      bytes.clear();
      return FailWith(error, path, number);
    }
    if (n == 0) break;
    have += static_cast<size_t>(n);
  }
  ::close(fd);
  if (have > maxBytes) {
    bytes.clear();
    return FailWith(error, path, kFileTooLarge, EFBIG);
  }
  bytes.resize(have);
  return true;
}

}  // namespace platform
