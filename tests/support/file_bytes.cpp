/*
 * Copies whole files to and from strings in binary mode, so that line endings and zero bytes
 * survive.
 */
#include "tests/support/file_bytes.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace testing_support {

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void WriteFileBytes(const std::string& path, const std::string& data) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  // Flushing here brings out a failed open or write while it can still be thrown; the destructor
  // would swallow it.
  if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

}  // namespace testing_support
