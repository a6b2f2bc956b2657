/*
 * Asks the devices in the order added and stops at the first reply.
 */
#include "sim/rs485_bus.h"

namespace sim {

std::optional<Bytes> Rs485Bus::Answer(const Bytes& request) {
  for (FrameDevice* device : devices_) {
    if (auto reply = device->Answer(request)) return reply;
  }
  return std::nullopt;
}

}  // namespace sim
