/*
 * Answers requests with a stored float or, for other commands, an unsupported status. Answer
 * builds the data first, then the header that needs its length, then the address block. SetValue
 * and Value share the number under a mutex, so it can change while requests are served.
 */
#include "sim/reference_sim.h"

#include <cstring>

#include "modulelink/frame.h"

namespace sim {

std::optional<Bytes> ReferenceSim::Answer(const Bytes& request) {
  constexpr uint8_t kMeasure = 0x04;
  constexpr uint8_t kReading = 0x80;
  constexpr uint8_t kCmd1Unsupported = 0x10;
  if (request.size() < kHeaderSize) return std::nullopt;
  const bool reading = request[kCmd1] == kMeasure && request[kCmd2] == kReading;
  // IStat, three reserved bytes, then the value.
  Bytes data = {0};
  if (reading) {
    data.resize(4, 0);
    uint8_t raw[4];
    float value = Value();
    std::memcpy(raw, &value, 4);
    data.insert(data.end(), raw, raw + 4);
  }
  const bool extended = request[kFlags] & kFlagAddressBlock;
  Bytes reply(kHeaderSize, 0);
  reply.reserve(kFrameSize);
  reply[kStart] = kStartByte;
  reply[kFlags] = extended ? kFlagAddressBlock : 0;
  reply[kLength] = static_cast<uint8_t>(data.size());
  reply[kCmd1] = request[kCmd1];
  reply[kCmd2] = request[kCmd2];
  reply[kGStat] = reading ? 0 : kCmd1Unsupported;
  reply.insert(reply.end(), data.begin(), data.end());
  if (extended) {
    // The instrument answers as the module the request named, back to its sender.
    size_t at = kData + request[kLength];
    uint8_t block[kAddressSize] = {};
    // Rotating by three swaps the halves of the six-byte block: request bytes 0 to 2, the sender,
    // land at 3 to 5, and bytes 3 to 5 at 0 to 2. Bytes the request lacks stay 0.
    for (size_t i = 0; i < kAddressSize && at + i < request.size(); ++i) block[(i + 3) % kAddressSize] = request[at + i];
    reply[kSource] = block[0];
    reply[kDestination] = block[3];
    reply.insert(reply.end(), block, block + kAddressSize);
  }
  SealFrame(reply);
  return reply;
}

void ReferenceSim::SetValue(float value) {
  std::lock_guard lock(mutex_);
  value_ = value;
}

float ReferenceSim::Value() const {
  std::lock_guard lock(mutex_);
  return value_;
}

}  // namespace sim
