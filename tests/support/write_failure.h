#pragma once
// Makes the nth and every later write of the file writers fail as on a full
// disk, for one scope.

#include <cerrno>

#include "platform/atomic_file.h"

namespace testing_support {

class WriteFailure {
 public:
  explicit WriteFailure(int nthWrite = 1, int number = ENOSPC) {
    platform::FailNthFileWriteForTesting(nthWrite, number);
  }
  ~WriteFailure() { platform::FailNthFileWriteForTesting(0); }
  WriteFailure(const WriteFailure&) = delete;
  WriteFailure& operator=(const WriteFailure&) = delete;
};

}  // namespace testing_support
