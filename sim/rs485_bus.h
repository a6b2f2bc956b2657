#pragma once
// A multi-drop RS485 line: several simulated devices on one pseudo-terminal. A
// request reaches every device; each answers only what is addressed to its own
// network, so one answer comes back. A request to network 0 (any network) is
// answered by the first device on the line.

#include <vector>

#include "sim/pty_server.h"

namespace sim {

class Rs485Bus : public FrameDevice {
 public:
  // Adds a device to the line (not owned); it must outlive the bus.
  void Add(FrameDevice& device) { devices_.push_back(&device); }
  std::optional<Bytes> Answer(const Bytes& request) override;

 private:
  std::vector<FrameDevice*> devices_;
};

}  // namespace sim
