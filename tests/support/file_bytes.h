#pragma once
// A whole file as bytes, read or written by the tests.

#include <string>

namespace testing_support {

// The file's bytes; empty when it cannot be read.
std::string ReadFileBytes(const std::string& path);
// Writes the file whole (its folders made first); throws when that fails.
void WriteFileBytes(const std::string& path, const std::string& data);

}  // namespace testing_support
