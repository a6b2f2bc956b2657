#pragma once
// A simulated device served on a pseudo-terminal and entered in the port map under
// a COM name, for tests and the demo.

#include <string>

#include "sim/pty_server.h"

namespace sim {

class SimPort {
 public:
  SimPort(FrameDevice& device, std::string comName);
  ~SimPort();
  SimPort(const SimPort&) = delete;
  SimPort& operator=(const SimPort&) = delete;

  PtyServer& Server() { return server_; }
  const std::string& ComName() const { return comName_; }
  bool Ok() const { return ok_; }

 private:
  PtyServer server_;
  std::string comName_;
  bool ok_ = false;
};

}  // namespace sim
