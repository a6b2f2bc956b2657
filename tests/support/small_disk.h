#pragma once
// A small file system that really fills up: tmpfs mounted in a mount namespace of
// the test process's own, where the machine allows it (Mounted() says).

#include <string>

namespace testing_support {

class SmallDisk {
 public:
  explicit SmallDisk(std::string folder, size_t bytes = 256 * 1024);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool Mounted() const { return mounted_; }
  const std::string& Why() const { return why_; }  // why it is not mounted

  // Fills the disk page by page, then frees freePages of them again.
  void Fill(int freePages = 0);
  // Frees every page Fill took.
  void Empty();

 private:
  std::string folder_;
  std::string why_;
  bool mounted_ = false;
  int pages_ = 0;
};

}  // namespace testing_support
