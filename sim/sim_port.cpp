/*
 * Starts the pseudo-terminal server, then maps its path; a failed start enters nothing, and
 * destruction removes the entry.
 */
#include "sim/sim_port.h"

#include "platform/serial/port_map.h"

namespace sim {

SimPort::SimPort(FrameDevice& device, std::string comName) : server_(device), comName_(std::move(comName)) {
  ok_ = server_.Start() && platform::WritePortMapEntry(comName_, server_.SlavePath());
}

SimPort::~SimPort() {
  server_.Stop();
  platform::RemovePortMapEntry(comName_);
}

}  // namespace sim
