/*
 * Builds request frames for module commands, carries them over a link one exchange at a time and
 * judges the status bytes that come back. Build fills the frame, Exchange sends it and stores the
 * answer, and the status tests then read that answer together with the link's ReplyLength. They
 * must therefore run before the next exchange on the same link.
 */
#include "modulelink/command_frame.h"

#include "modulelink/module_link.h"

namespace command {

Frame Build(const stAddress& address, uint8_t cmd1, uint8_t cmd2, uint8_t cmd3,
            std::span<const uint8_t> data, uint8_t requestFlags, bool extended) {
  Frame frame {};
  // 138 bytes with the address block, 144 without. Longer data is cut without notice: 200 bytes in
  // an extended frame go out as 138, and the length byte says 138.
  const size_t room = extended ? kMaxExtendedData : kFrameSize - kHeaderSize;
  const size_t n = data.size() < room ? data.size() : room;
  frame[kStart] = kStartByte;
  frame[kFlags] = extended ? kFlagAddressBlock : 0;
  frame[kLength] = static_cast<uint8_t>(n);
  frame[kCmd1] = cmd1;
  frame[kCmd2] = cmd2;
  frame[kCmd3] = cmd3;
  frame[kRequestFlags] = requestFlags;
  std::copy(data.begin(), data.begin() + static_cast<long>(n), frame.begin() + kData);
  // The address goes in after flags and length, which decide its place, and before the CRC, which
  // covers it.
  SetFrameAddress(frame, address);
  SetFrameCrc(frame);
  return frame;
}

std::vector<uint8_t> MemoryCommandData(uint8_t count, uint32_t address, const uint8_t* bytes) {
  std::vector<uint8_t> data = {count, 0};
  // Lowest byte first: count 128 at address 0x1280 gives 80 00 80 12 00 00.
  for (int i = 0; i < 4; ++i) data.push_back(static_cast<uint8_t>(address >> (8 * i)));
  if (bytes) data.insert(data.end(), bytes, bytes + count);
  return data;
}

stAddress FromPc(uint8_t network, uint8_t bridge, uint8_t module) {
  return {kPcAddress, kPcAddress, kPcAddress, network, bridge, module};
}

stAddress ToEntry(const stModule& module) { return FromPc(module.NET, module.BRI, module.MOD); }

const stModule& Entry(const CModuleLink& link, int index) {
  // A negative index becomes huge and is refused like any other outside the list.
  return link.ModuleList.at(static_cast<size_t>(index));
}

bool Exchange(CModuleLink& link, const Frame& request, Frame& reply, uint8_t firstRead, Timeout timeout,
              bool* opened) {
  // A cleared reply has a GStat of 0 and would pass as good, so callers must test the result of
  // Exchange before the status bytes.
  reply.fill(0);
  link.ReplyLength = 0;
  link.ReplyHeard = false;
  const bool open = link.OpenPort(timeout == Timeout::Long);
  if (opened) *opened = open;
  if (!open) return false;
  bool ok = link.Transact(request, reply, static_cast<uint8_t>(FrameLength(request)), firstRead);
  link.ClosePort();
  return ok;
}

bool GStatGood(CModuleLink& link, const Frame& reply) {
  if (reply[kGStat] == 0) return true;
  link.SetStatusText(reply[kGStat], true);
  return false;
}

bool IStatGood(CModuleLink& link, const Frame& reply, bool locationInvalidIsGood) {
  constexpr uint8_t kLocationInvalid = 0x02;
  // The first data byte: a reply without data has no individual status.
  const uint8_t status = ReplyDataByte(reply, kIStat, link.ReplyLength);
  if (status == 0 || (locationInvalidIsGood && status == kLocationInvalid)) return true;
  link.SetStatusText(status, false);
  return false;
}

bool Refuse(CModuleLink& link) {
  link.GStatText.clear();
  link.IStatText.clear();
  return false;
}

bool BothGood(CModuleLink& link, const Frame& reply) {
  bool general = GStatGood(link, reply);
  bool individual = IStatGood(link, reply);
  return general && individual;
}

}  // namespace command
