// Bootstrap-loader commands (Init BSL, Jump to Mem, Update Flash, Erase Flash,
// Reset Card) and the temporary and fixed module addresses.

#include "modulelink/command_frame.h"
#include "modulelink/module_link.h"

using namespace command;

namespace {

constexpr uint8_t kReset = 0x00;
constexpr uint8_t kInitBsl = 0x20;
constexpr uint8_t kAddressing = 0x21;
constexpr uint8_t kJumpToMem = 0x23;
constexpr uint8_t kUpdateFlash = 0x24;
constexpr uint8_t kEraseFlash = 0x25;
constexpr uint8_t kAssignTemp = 0xC0;
constexpr uint8_t kUseFixed = 0x20;

constexpr uint8_t kStatusFirstRead = 18;
constexpr uint8_t kResetFirstRead = 19;
constexpr uint8_t kAddressingFirstRead = 12;
constexpr size_t kNewAddressAt = 16;  // data byte 4 of an addressing reply
constexpr uint8_t kStackNetwork = 40;
constexpr uint8_t kFixedFirst = 112;
constexpr uint8_t kFixedLast = 10;
constexpr int kBroadcast = -1;

// To every module of network and bridge: destination module 0 with request flags 0x40.
stAddress Broadcast(stAddress address, uint8_t network, uint8_t bridge) {
  address.DstNet = network;
  address.DstBridge = bridge;
  address.DstMod = 0;
  return address;
}

// A list entry, or every module of entry 0's network for index -1.
Frame ToEntryOrAll(const CModuleLink& link, int index, uint8_t cmd1, uint8_t cmd2) {
  if (index == kBroadcast) {
    const stModule& first = Entry(link, 0);
    return Build(Broadcast(FromPc(0, 0, 0), first.NET, first.BRI), cmd1, cmd2, 0, {}, kToAllModules);
  }
  return Build(ToEntry(Entry(link, index)), cmd1, cmd2);
}

// The loader commands that test GStat and then IStat: a general status ends the
// tests, so only its text is set.
bool GStatThenIStat(CModuleLink& link, const Frame& request, Timeout timeout) {
  Frame reply {};
  return Exchange(link, request, reply, kStatusFirstRead, timeout) && GStatGood(link, reply) &&
         IStatGood(link, reply);
}

bool GStatOnly(CModuleLink& link, const Frame& request, uint8_t firstRead) {
  Frame reply {};
  return Exchange(link, request, reply, firstRead, Timeout::Long) && GStatGood(link, reply);
}

// Addressing replies carry the module's new address as data byte 4.
uint8_t NewAddress(CModuleLink& link, const Frame& request) {
  Frame reply {};
  if (!Exchange(link, request, reply, kAddressingFirstRead)) return 0;
  if (!GStatGood(link, reply) || !IStatGood(link, reply)) return 0;
  return ReplyDataByte(reply, kNewAddressAt, link.ReplyLength);
}

}  // namespace

bool CModuleLink::InitBSL(stAddress address, int index) {
  Frame request {};
  if (index == kBroadcast) {
    request = Build(Broadcast(address, address.DstNet, address.DstBridge), kInitBsl, 0, 0, {}, kToAllModules);
  } else {
    const stModule& entry = Entry(*this, index);
    address.DstNet = entry.NET;
    address.DstBridge = entry.BRI;
    address.DstMod = entry.MOD;
    request = Build(address, kInitBsl, 0);
  }
  Frame reply {};
  if (!Exchange(*this, request, reply, kStatusFirstRead, Timeout::Long)) return false;
  // IStat first, then GStat: one reply can set both texts.
  bool individual = IStatGood(*this, reply);
  bool general = GStatGood(*this, reply);
  return individual && general;
}

bool CModuleLink::JumpToMem(int index) {
  return GStatThenIStat(*this, Build(ToEntry(Entry(*this, index)), kJumpToMem, 0), Timeout::Normal);
}

bool CModuleLink::UpdateFlash(int index, uint8_t phase) {
  return GStatThenIStat(*this, Build(ToEntry(Entry(*this, index)), kUpdateFlash, phase), Timeout::Long);
}

bool CModuleLink::EraseFlash(int index) {
  return GStatOnly(*this, Build(ToEntry(Entry(*this, index)), kEraseFlash, 0), kStatusFirstRead);
}

bool CModuleLink::ResetCard(int index) {
  return GStatOnly(*this, ToEntryOrAll(*this, index, kReset, 0), kResetFirstRead);
}

bool CModuleLink::ResetCardAll(uint8_t network, uint8_t bridge) {
  return GStatOnly(*this, Build(Broadcast(FromPc(0, 0, 0), network, bridge), kReset, 0, 0, {}, kToAllModules),
                   kResetFirstRead);
}

bool CModuleLink::ResetCardAtModule(uint8_t module) {
  return GStatOnly(*this, Build(FromPc(kStackNetwork, kPcAddress, module), kReset, 0), kResetFirstRead);
}

uint8_t CModuleLink::AssignTempAddress(stAddress address) {
  const uint8_t data[] = {address.DstNet, address.DstBridge, address.DstMod, 0};
  stAddress waiting = address;
  waiting.DstMod = 0;  // the module still waiting at 0; no broadcast flag
  return NewAddress(*this, Build(waiting, kAddressing, kAssignTemp, 0, data));
}

uint8_t CModuleLink::UseFixedAddress(int index) {
  return NewAddress(*this, ToEntryOrAll(*this, index, kAddressing, kUseFixed));
}

void CModuleLink::UseFixedAddressAll(uint8_t network) {
  for (int module = kFixedFirst; module >= kFixedLast; --module) {
    Frame reply {};
    bool opened = false;
    // Replies are read but not judged: every address is told, answered or not.
    Exchange(*this, Build(FromPc(network, kPcAddress, static_cast<uint8_t>(module)), kAddressing, kUseFixed),
             reply, kAddressingFirstRead, Timeout::Normal, &opened);
    // A port that does not open would fail alike for every further address; one
    // box says so instead of a hundred.
    if (!opened) return;
  }
}
