#include "platform/bounded_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace platform {

const char* const kFileTooLarge = "File too large";
const char* const kLineTooLong = "Line too long";

bool ReadRegularFile(const std::string& path, std::string& bytes, FileError* error, size_t maxBytes) {
  bytes.clear();
  // O_NONBLOCK: opening a FIFO must not wait for a writer.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return FailWith(error, path, errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int number = errno;
    ::close(fd);
    return FailWith(error, path, number);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    if (S_ISDIR(st.st_mode)) return FailWith(error, path, EISDIR);
    return FailWith(error, path, "Not a regular file", EINVAL);
  }
  if (static_cast<unsigned long long>(st.st_size) > maxBytes) {
    ::close(fd);
    return FailWith(error, path, kFileTooLarge, EFBIG);
  }
  // The size may change while reading; read up to one byte past the bound to see it.
  bytes.resize(static_cast<size_t>(st.st_size) + 1);
  size_t have = 0;
  for (;;) {
    if (have == bytes.size()) {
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
