#pragma once
// A row of the tables that answer commands with well-formed replies whose data ends
// early (the simulators' FewerData fault): what the command returned and what it
// stored, against what the reply's data alone can give.

#include <cstddef>
#include <functional>
#include <string>

namespace testing_support {

struct ShortDataCase {
  const char* name;
  size_t cut;  // data bytes the reply leaves out
  std::function<bool()> run;
  std::function<std::string()> stored;
  bool result;
  std::string expected;
};

}  // namespace testing_support
