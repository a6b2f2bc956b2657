/*
 * Mounts a size-limited tmpfs over a folder in a private mount namespace, then uses it up with
 * one-page files so that later writes meet a full disk. The constructor records success or the
 * error text, Fill and Empty share the count of filler files, and the destructor detaches the
 * mount.
 */
#include "tests/support/small_disk.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace testing_support {

SmallDisk::SmallDisk(std::string folder, size_t bytes) : folder_(std::move(folder)) {
  std::filesystem::create_directories(folder_);
  const std::string options = "size=" + std::to_string(bytes);
  // Private propagation keeps the mount out of every other process's view.
  if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      ::mount("tmpfs", folder_.c_str(), "tmpfs", 0, options.c_str()) != 0) {
    why_ = std::strerror(errno);
    return;
  }
  mounted_ = true;
}

SmallDisk::~SmallDisk() {
  if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
}

// Needs Mounted(): the loop ends only when a write fails.
void SmallDisk::Fill(int freePages) {
  const std::string page(4096, 'f');
  for (;; ++pages_) {
    const std::string name = folder_ + "/filler" + std::to_string(pages_);
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    bool written = fd >= 0 && ::write(fd, page.data(), page.size()) == static_cast<ssize_t>(page.size());
    if (fd >= 0) ::close(fd);
    // A failed write may still have created the file.
    if (!written) {
      ::unlink(name.c_str());
      break;
    }
  }
  // Removes from the highest number down, so pages_ stays both the filler count and the next free
  // number.
  for (int i = 0; i < freePages && pages_ > 0; ++i) ::unlink((folder_ + "/filler" + std::to_string(--pages_)).c_str());
}

void SmallDisk::Empty() {
  while (pages_ > 0) ::unlink((folder_ + "/filler" + std::to_string(--pages_)).c_str());
}

}  // namespace testing_support
