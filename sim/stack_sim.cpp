#include "sim/stack_sim.h"

#include "modulelink/frame.h"

namespace sim {
namespace {

constexpr uint8_t kIdentify = 0x02;
constexpr uint8_t kGStatCmd1Unsupported = 0x10;

void PutText(Bytes& data, const std::string& text, size_t width) {
  for (size_t i = 0; i < width; ++i) data.push_back(i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
}

}  // namespace

StackSim::StackSim(std::vector<SimModule> modules) : modules_(std::move(modules)) {}

std::vector<SimModule> StackSim::DefaultStack() {
  SimModule comm;
  comm.address = 40;
  comm.moduleClass = 1;
  comm.moduleType = 1;
  comm.mySerial = "C1000001";
  comm.firmware = "2.1.0";
  SimModule qpi;
  qpi.address = 64;
  qpi.moduleClass = 0;
  qpi.moduleType = 0;
  qpi.mySerial = "P2000001";
  qpi.firmware = "1.4.2";
  SimModule qvi;
  qvi.address = 65;
  qvi.moduleClass = 0;
  qvi.moduleType = 1;
  qvi.mySerial = "V3000001";
  qvi.firmware = "1.3.0";
  return {comm, qpi, qvi};
}

std::vector<SimModule> StackSim::Modules() const {
  std::lock_guard lock(mutex_);
  return modules_;
}

SimModule* StackSim::Addressee(const Bytes& request) {
  if (modules_.empty()) return nullptr;
  uint8_t target = RequestDestinationModule(request);
  // Module 0 is whoever is on the line: the communication module.
  if (target == 0) return &modules_.front();
  for (auto& m : modules_) {
    if (m.address == target) return &m;
  }
  return nullptr;
}

Bytes StackSim::Reply(const Bytes& request, const SimModule& from, const Bytes& data, uint8_t gstat) const {
  const bool extended = request[kFlags] & kFlagAddressBlock;
  Bytes reply(kHeaderSize, 0);
  reply[kStart] = kStartByte;
  reply[kFlags] = extended ? kFlagAddressBlock : 0;
  reply[kLength] = static_cast<uint8_t>(data.size());
  reply[kCmd1] = request[kCmd1];
  reply[kCmd2] = request[kCmd2];
  reply[kCmd3] = request[kCmd3];
  reply[kGStat] = gstat;
  reply.insert(reply.end(), data.begin(), data.end());
  if (extended) {
    size_t at = kData + request[kLength];
    uint8_t srcNet = at + 2 < request.size() ? request[at] : 0;
    uint8_t srcBridge = at + 2 < request.size() ? request[at + 1] : 0;
    uint8_t srcMod = at + 2 < request.size() ? request[at + 2] : 0;
    reply[kSource] = from.net;
    reply[kDestination] = srcNet;
    const uint8_t block[] = {from.net, from.bridge, from.address, srcNet, srcBridge, srcMod};
    reply.insert(reply.end(), std::begin(block), std::end(block));
  } else {
    reply[kSource] = from.address;
    reply[kDestination] = request[kSource];
  }
  SealFrame(reply);
  return reply;
}

Bytes StackSim::IdentifyData(const SimModule& m) const {
  Bytes data;
  data.push_back(0);  // IStat
  data.push_back(static_cast<uint8_t>(m.active));
  PutText(data, m.ownerSerial, 12);
  PutText(data, m.mySerial, 12);
  data.push_back(m.moduleClass);
  data.push_back(m.moduleType);
  data.push_back(m.hw);
  data.push_back(m.memMap);
  PutText(data, m.firmware, 8);
  data.push_back(m.net);
  data.push_back(m.bridge);
  data.push_back(m.address);
  return data;  // 41 bytes
}

std::optional<Bytes> StackSim::Answer(const Bytes& request) {
  std::lock_guard lock(mutex_);
  SimModule* module = Addressee(request);
  if (!module) return std::nullopt;
  if (request[kCmd1] == kIdentify) return Reply(request, *module, IdentifyData(*module));
  return Reply(request, *module, Bytes {0}, kGStatCmd1Unsupported);
}

}  // namespace sim
