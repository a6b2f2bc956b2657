// Memory writes: the block writers the image loaders call on their open port, the
// EEPROM probes, and the single writes of serial numbers, flags and revisions.

#include <algorithm>

#include "modulelink/command_frame.h"
#include "modulelink/module_link.h"

using namespace command;

namespace {

constexpr uint8_t kRamWrite = 0x22;
constexpr uint8_t kRamWriteCmd2 = 0xC0;
constexpr uint8_t kFlashWrite = 0x26;
constexpr uint8_t kFlashWriteCmd2 = 0x80;
constexpr uint8_t kBlockWriteFirstRead = 20;
constexpr uint8_t kSingleWriteFirstRead = 26;
constexpr uint8_t kStackNetwork = 40;
constexpr size_t kSerialWidth = 10;
constexpr size_t kSuiteRevWidth = 5;
constexpr size_t kEeBlock = 128;

// EEPROM map of area 8.
constexpr uint16_t kMySerialAt = 0x00;
constexpr uint16_t kOwnerSerialAt = 0x20;
constexpr uint16_t kDnsFlagAt = 0x50;
constexpr uint16_t kHwSuiteRevAt = 0xAA;
constexpr uint16_t kFwSuiteRevAt = 0xD2;
constexpr uint16_t kDisplayFlagAt = 0x2801;
constexpr uint16_t kBacklightAt = 0x2802;
constexpr uint16_t kContrastAt = 0x2803;
constexpr uint8_t kDnsMarker = 'M';
constexpr uint8_t kDefaultBacklight = 0x5A;
constexpr uint8_t kDefaultContrast = 0x37;

// One memory write on the port the caller holds open. A write that cannot fit one
// frame is refused unsent.
bool BlockWrite(CModuleLink& link, const stAddress& to, uint8_t cmd1, uint8_t cmd2, uint8_t count,
                uint32_t address, const uint8_t* bytes, bool locationInvalidIsGood) {
  if (count > kMaxWriteCount || (count > 0 && !bytes)) return Refuse(link);
  Frame request = Build(to, cmd1, cmd2, 0, MemoryCommandData(count, address, bytes));
  Frame reply {};
  if (!link.Transact(request, reply, static_cast<uint8_t>(FrameLength(request)), kBlockWriteFirstRead)) {
    return false;
  }
  bool general = GStatGood(link, reply);
  bool individual = IStatGood(link, reply, locationInvalidIsGood);
  return general && individual;
}

// One write with its own port (normal timeout); both status bytes tested.
bool SingleWrite(CModuleLink& link, const stAddress& to, uint8_t area, uint16_t address,
                 const std::vector<uint8_t>& bytes) {
  Frame request = Build(to, kMemory, static_cast<uint8_t>(kMemoryWrite | area), 0,
                        MemoryCommandData(static_cast<uint8_t>(bytes.size()), address, bytes.data()));
  Frame reply {};
  if (!Exchange(link, request, reply, kSingleWriteFirstRead)) return false;
  return BothGood(link, reply);
}

// text cut to width characters, or followed by zeros up to width.
std::vector<uint8_t> FixedText(const std::string& text, size_t width) {
  std::vector<uint8_t> bytes(width, 0);
  std::copy_n(text.begin(), std::min(text.size(), width), bytes.begin());
  return bytes;
}

// A suite revision: five characters and a terminating zero.
std::vector<uint8_t> SuiteRevision(const std::string& text) {
  std::vector<uint8_t> bytes = FixedText(text, kSuiteRevWidth);
  bytes.push_back(0);
  return bytes;
}

// The EEPROM probes' address: the entry's network and bridge, the override module when set.
stAddress ProbeAddress(const CModuleLink& link, int index, uint8_t sourceNetwork) {
  const stModule& entry = Entry(link, index);
  uint8_t module = link.EeModuleOverride ? link.EeModuleOverride : entry.MOD;
  return {sourceNetwork, kPcAddress, kPcAddress, entry.NET, entry.BRI, module};
}

}  // namespace

bool CModuleLink::WriteDataToRAM(uint8_t count, int index, uint32_t address, const uint8_t* bytes) {
  return BlockWrite(*this, ToEntry(Entry(*this, index)), kRamWrite, kRamWriteCmd2, count, address, bytes, true);
}

bool CModuleLink::WriteDataToFlash(uint8_t count, int index, uint32_t address, const uint8_t* bytes) {
  return BlockWrite(*this, ToEntry(Entry(*this, index)), kFlashWrite, kFlashWriteCmd2, count, address, bytes,
                    true);
}

bool CModuleLink::WriteDataToEE(uint8_t count, int index, uint16_t address, const uint8_t* bytes) {
  return WriteDataToEEArea(kMainEeprom, count, index, address, bytes);
}

bool CModuleLink::WriteDataToEEArea(uint8_t area, uint8_t count, int index, uint16_t address,
                                    const uint8_t* bytes) {
  const stAddress to = ToEntry(Entry(*this, index));
  // An area above 15 would spill into Cmd2's other bits and name another command.
  if (area > kAreaMask) return Refuse(*this);
  return BlockWrite(*this, to, kMemory, static_cast<uint8_t>(kMemoryWrite | area), count, address, bytes, false);
}

bool CModuleLink::WriteEEBlockAtModule(uint16_t address, const uint8_t* bytes, uint8_t module) {
  return BlockWrite(*this, FromPc(kStackNetwork, kPcAddress, module), kMemory, kMemoryWrite | kSecondEeprom,
                    kEeBlock, address, bytes, false);
}

bool CModuleLink::ReadEEBlock(int index, uint16_t address, uint8_t* destination, uint8_t count,
                              uint8_t sourceNetwork, uint8_t area) {
  const stAddress to = ProbeAddress(*this, index, sourceNetwork);
  if (count > kMaxReadCount) {
    std::fill_n(destination, count, 0);
    return Refuse(*this);
  }
  Frame request = Build(to, kMemory, area & kAreaMask, 0, MemoryCommandData(count, address));
  Frame reply {};
  bool replied = Exchange(*this, request, reply, static_cast<uint8_t>(count + kReadData), Timeout::Long);
  // Only the bytes the reply's data holds are memory; a reply without all of them
  // delivers zeros for the rest and is no read.
  return CopyReplyData(reply, kReadData, count, destination) && replied;
}

bool CModuleLink::WriteEEByte(int index, uint16_t address, uint8_t value, uint8_t sourceNetwork, uint8_t area) {
  const stAddress to = ProbeAddress(*this, index, sourceNetwork);
  // Only the read-back tells whether a byte that went out arrived, so a sent write
  // is true; an area the command cannot name is refused unsent.
  if (area > kAreaMask) return Refuse(*this);
  Frame request = Build(to, kMemory, static_cast<uint8_t>(kMemoryWrite | area), 0, MemoryCommandData(1, address, &value));
  Frame reply {};
  Exchange(*this, request, reply, kBlockWriteFirstRead, Timeout::Long);
  return true;
}

bool CModuleLink::WriteSerialNumber(int index, const std::string& text, int kind) {
  struct Place {
    uint8_t area;
    uint16_t address;
  };
  static constexpr Place kPlaces[] = {
      {kMainEeprom, kMySerialAt}, {kMainEeprom, kOwnerSerialAt}, {kSecondEeprom, 0x00}};
  const stAddress to = ToEntry(Entry(*this, index));
  if (kind < 0 || kind >= static_cast<int>(std::size(kPlaces))) return Refuse(*this);
  const Place& place = kPlaces[kind];
  return SingleWrite(*this, to, place.area, place.address, FixedText(text, kSerialWidth));
}

bool CModuleLink::WriteSerialNumberAt(const std::string& text, stAddress address) {
  return SingleWrite(*this, address, kMainEeprom, kMySerialAt, FixedText(text, kSerialWidth));
}

bool CModuleLink::WriteDNSFlag(bool set, int index) {
  return SingleWrite(*this, ToEntry(Entry(*this, index)), kMainEeprom, kDnsFlagAt, {set ? kDnsMarker : uint8_t {0}});
}

bool CModuleLink::ClearDNSFlag(stAddress address) {
  return SingleWrite(*this, address, kMainEeprom, kDnsFlagAt, {0});
}

bool CModuleLink::SetDefaultContrast(stAddress address) {
  return SingleWrite(*this, address, kMainEeprom, kContrastAt, {kDefaultContrast});
}

bool CModuleLink::SetDefaultBacklight(stAddress address) {
  return SingleWrite(*this, address, kMainEeprom, kBacklightAt, {kDefaultBacklight});
}

bool CModuleLink::SetDefaultDisplayFlag(stAddress address) {
  return SingleWrite(*this, address, kMainEeprom, kDisplayFlagAt, {0});
}

bool CModuleLink::WriteHWSuiteRev(int index, const std::string& text) {
  return SingleWrite(*this, ToEntry(Entry(*this, index)), kMainEeprom, kHwSuiteRevAt, SuiteRevision(text));
}

bool CModuleLink::WriteFWSuiteRev(int index, const std::string& text) {
  return SingleWrite(*this, ToEntry(Entry(*this, index)), kMainEeprom, kFwSuiteRevAt, SuiteRevision(text));
}
