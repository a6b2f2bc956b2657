#pragma once
// A private $HOME and $XDG_CONFIG_HOME for one test, removed afterwards, so that
// settings and the port map never touch the user's own.

#include <string>

namespace testing_support {

class TempEnv {
 public:
  TempEnv();
  ~TempEnv();
  TempEnv(const TempEnv&) = delete;
  TempEnv& operator=(const TempEnv&) = delete;

  const std::string& Root() const { return root_; }
  std::string ConfigHome() const { return root_ + "/config"; }
  std::string Home() const { return root_ + "/home"; }

 private:
  std::string root_;
  std::string oldHome_, oldConfig_;
  bool hadHome_ = false, hadConfig_ = false;
};

}  // namespace testing_support
