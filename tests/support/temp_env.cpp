/*
 * Makes a unique temporary folder and points HOME and XDG_CONFIG_HOME into it until destruction,
 * when the old values, or their absence, come back and the folder goes.
 */
#include "tests/support/temp_env.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace testing_support {

TempEnv::TempEnv() {
  std::string pattern = (std::filesystem::temp_directory_path() / "velmora-test-XXXXXX").string();
  // mkdtemp writes the real name into pattern; root_ must be set before ConfigHome() and Home()
  // build on it.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
  std::filesystem::create_directories(ConfigHome());
  std::filesystem::create_directories(Home());
  if (const char* h = std::getenv("HOME")) {
    hadHome_ = true;
    oldHome_ = h;
  }
  if (const char* c = std::getenv("XDG_CONFIG_HOME")) {
    hadConfig_ = true;
    oldConfig_ = c;
  }
  setenv("HOME", Home().c_str(), 1);
  setenv("XDG_CONFIG_HOME", ConfigHome().c_str(), 1);
}

TempEnv::~TempEnv() {
  if (hadHome_) setenv("HOME", oldHome_.c_str(), 1); else unsetenv("HOME");
  if (hadConfig_) setenv("XDG_CONFIG_HOME", oldConfig_.c_str(), 1); else unsetenv("XDG_CONFIG_HOME");
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing.
  std::filesystem::remove_all(root_, ec);
}

}  // namespace testing_support
