#pragma once
// A real FTP server for the tests: the local firmware server's script on
// loopback, on a free port, serving a temporary folder to one user. It stops
// with the object (and with the test program, should that die first).

#include <string>
#include <vector>

#include "tests/support/file_bytes.h"

namespace testing_support {

class FtpTestServer {
 public:
  static constexpr const char* kUser = "rodudivev";
  static constexpr const char* kPassword = "k7Wq2L49";

  // extraArgs go to the server script ("--cut", "big.bin=5000"); the served folder
  // is made before the server starts.
  explicit FtpTestServer(std::vector<std::string> extraArgs = {});
  ~FtpTestServer();
  FtpTestServer(const FtpTestServer&) = delete;
  FtpTestServer& operator=(const FtpTestServer&) = delete;

  bool Ok() const { return port_ > 0; }
  int Port() const { return port_; }
  const std::string& Root() const { return root_; }
  // What the server logged: every login and transfer ("RETR /QRX/a.s28 completed=1").
  std::string Log() const;
  // Writes a file under the served folder (relative path), making its folders.
  void Put(const std::string& relative, const std::string& data) const;

  // A loopback port that nothing listens on.
  static int ClosedPort();

 private:
  std::string dir_, root_;
  int pid_ = -1;
  int port_ = 0;
};

}  // namespace testing_support
