// Identification, the stack scan, connection checks, firmware texts, memory reads
// and the product-information block.

#include <algorithm>

#include "modulelink/command_frame.h"
#include "modulelink/module_link.h"
#include "platform/profile.h"
#include "platform/pump.h"

using namespace command;

namespace {

constexpr uint8_t kIdentify = 0x02;
constexpr uint8_t kPlainLength = 12;
constexpr uint8_t kExtendedLength = 18;
constexpr uint8_t kScanFirst = 16;
constexpr uint8_t kScanLast = 112;

// Identify reply offsets and field widths.
constexpr size_t kActiveAt = 13;
constexpr size_t kOwnerSerialAt = 14;
constexpr size_t kMySerialAt = 26;
constexpr size_t kSerialField = 12;
constexpr size_t kSerialTaken = 10;  // the programs keep at most 10 characters
constexpr size_t kClassAt = 38;
constexpr size_t kTypeAt = 39;
constexpr size_t kHwAt = 40;
constexpr size_t kMemMapAt = 41;
constexpr size_t kFirmwareAt = 42;
constexpr size_t kFirmwareField = 8;
constexpr size_t kNetworkAt = 50;
constexpr size_t kBridgeAt = 51;
constexpr size_t kModuleAt = 52;

// Product-information block: 119 bytes at 0x62 of area 8; reply offsets of its fields.
constexpr uint8_t kProductBlockSize = 0x77;
constexpr uint16_t kProductBlockAt = 0x62;
constexpr uint8_t kProductReadFirst = 145;
constexpr uint8_t kProductWriteFirst = 26;
constexpr uint8_t kMemoryReadFirst = 20;
struct Field {
  size_t offset, width;
};
constexpr Field kProdId {0, 8};
constexpr Field kProdName {8, 64};
constexpr Field kProdRev {72, 40};
constexpr Field kFwSuiteRev {112, 7};
// How much of each text SetProductInfo writes.
constexpr size_t kProdIdWritten = 8;
constexpr size_t kProdNameWritten = 32;
constexpr size_t kRevWritten = 8;
constexpr uint8_t kBlank = 0xFF;

Frame Identify(const stAddress& address, bool extended = true) {
  return Build(address, kIdentify, 0, 0, {}, 0, extended);
}

Frame ProductRead(const stAddress& address) {
  return Build(address, kMemory, kMainEeprom, 0, MemoryCommandData(kProductBlockSize, kProductBlockAt));
}

std::string ProductText(const CModuleLink& link, const Frame& reply, Field field) {
  return FrameText(reply, kReadData + field.offset, field.width, link.ReplyLength);
}

// A byte of a reply's data; 0 where the data ends before it.
uint8_t DataByte(const CModuleLink& link, const Frame& reply, size_t offset) {
  return ReplyDataByte(reply, offset, link.ReplyLength);
}

// An identify reply's data: IStat, the active character and every field up to the
// module address.
constexpr size_t kIdentifyData = kModuleAt + 1 - kData;  // 41
// What the link says of an identify reply whose data ends before its last field,
// and how a scan lists the address that gave it.
constexpr char kIncompleteIdentify[] = "Identify reply incomplete";

// Whether the reply's data holds every identify field. A shorter reply (noise that
// shifted the header makes one) names no module: its missing fields would read as
// class 0, type 0, a real module kind.
bool WholeIdentify(const CModuleLink& link, const Frame& reply) {
  return ReplyDataEnd(reply, link.ReplyLength) >= kData + kIdentifyData;
}

// A reply that came without the identify's fields: the command fails and says so.
bool IncompleteIdentify(CModuleLink& link) {
  link.GStatText = kIncompleteIdentify;
  return false;
}

// What one identify exchange of the scan brought.
enum class Answer { Silent, Status, Identity, Incomplete };

Answer AskIdentity(CModuleLink& link, const Frame& request, Frame& reply, uint8_t length) {
  reply.fill(0);
  const bool replied = link.Transact(request, reply, length, length);
  if (!link.ReplyHeard) return Answer::Silent;
  if (!replied) return Answer::Incomplete;
  if (reply[kGStat] != 0) return Answer::Status;
  return WholeIdentify(link, reply) ? Answer::Identity : Answer::Incomplete;
}

// The scan's exchange with one address: asked once more when bytes came but no
// whole identify, or when the reply's CRC does not hold (noise can shift a header
// so that it even reads as a general status). The second reply is taken as it
// comes; bytes that again make no whole identify, or silence after the first
// answer, give Incomplete; so does a status whose CRC again does not hold, as noise
// makes one.
Answer AskIdentityTwice(CModuleLink& link, const Frame& request, Frame& reply, uint8_t length) {
  const Answer first = AskIdentity(link, request, reply, length);
  const bool doubtful = first == Answer::Incomplete || (first != Answer::Silent && !link.ReplyCrcGood);
  if (!doubtful || link.PortHandle.LineLost()) return first;
  const Answer second = AskIdentity(link, request, reply, length);
  if (second == Answer::Silent || (second == Answer::Status && !link.ReplyCrcGood)) return Answer::Incomplete;
  return second;
}

// Fills the identity fields of module from a whole identify reply.
void TakeIdentity(const CModuleLink& link, const Frame& reply, stModule& module) {
  module.Active = static_cast<char>(DataByte(link, reply, kActiveAt));
  module.BRI = DataByte(link, reply, kBridgeAt);
  module.FW = FrameText(reply, kFirmwareAt, kFirmwareField, link.ReplyLength);
  module.HW = DataByte(link, reply, kHwAt);
  module.MemMap = DataByte(link, reply, kMemMapAt);
  module.MySerial = FrameText(reply, kMySerialAt, kSerialTaken, link.ReplyLength);
  module.OwnerSerial = FrameText(reply, kOwnerSerialAt, kSerialTaken, link.ReplyLength);
  module.Type = DataByte(link, reply, kTypeAt);
  module.Class = DataByte(link, reply, kClassAt);
}

// The 119-byte block as SetProductInfo writes it: each text cut to its length and
// followed by a zero, field after field, so a text that fills its field loses its
// terminator to the next field.
std::vector<uint8_t> ProductBlock(const stModule& entry) {
  std::vector<uint8_t> block(kProductBlockSize, 0);
  auto put = [&block](size_t offset, const std::string& text, size_t cut) {
    size_t n = std::min(text.size(), cut);
    for (size_t i = 0; i <= n && offset + i < block.size(); ++i) {
      block[offset + i] = i < n ? static_cast<uint8_t>(text[i]) : 0;
    }
  };
  put(kProdId.offset, entry.ProdId, kProdIdWritten);
  put(kProdName.offset, entry.ProdName, kProdNameWritten);
  put(kProdRev.offset, entry.ProdRev, kRevWritten);
  put(kFwSuiteRev.offset, entry.FwSuiteRev, kRevWritten);
  return block;
}

// Shared by the two connection checks: SrcNet 1, destination network and module 0,
// the block behind the empty data and header bytes 3 and 4 left 0.
Frame CheckRequest(stAddress address) {
  address.SrcNet = 1;
  address.DstNet = 0;
  address.DstMod = 0;
  Frame request = Identify(address);
  request[kSource] = 0;
  request[kDestination] = 0;
  SetFrameCrc(request);
  return request;
}

// Source network and module from the reply's address block, taken only where the
// block lies inside what the reply holds.
void TakeConnection(CModuleLink& link, const Frame& reply) {
  const size_t block = kData + reply[kLength];
  if (block < link.ReplyLength) link.ConnNetwork = reply[block];
  if (block + 2 < link.ReplyLength) link.ConnModule = reply[block + 2];
}

// The read of the product-information block at address. A reply whose data ends
// before the block's last byte is no read, as a short memory read: what stands
// behind its data (the address block) is no product text, not even a blank one.
bool ReadProductBlock(CModuleLink& link, const stAddress& address, Frame& reply) {
  return Exchange(link, ProductRead(address), reply, kProductReadFirst) && BothGood(link, reply) &&
         ReplyDataHolds(reply, kReadData, kProductBlockSize);
}

// Reads the product-information block at address into entry. A blank block (first
// byte 0xFF) leaves the entry as it was and still succeeds.
bool ReadProductInfo(CModuleLink& link, const stAddress& address, stModule& entry) {
  Frame reply {};
  if (!ReadProductBlock(link, address, reply)) return false;
  if (reply[kReadData] == kBlank) return true;
  entry.ProdId = ProductText(link, reply, kProdId);
  entry.ProdRev = ProductText(link, reply, kProdRev);
  entry.FwSuiteRev = ProductText(link, reply, kFwSuiteRev);
  entry.ProdName = ProductText(link, reply, kProdName);
  // "0102" and "1.02" both give 1 and 2: the first two and the last two characters.
  auto last = [](const std::string& text) { return text.size() < 2 ? 0 : text.size() - 2; };
  entry.ProdRevMajor = RevisionPairValue(entry.ProdRev, 0);
  entry.ProdRevMinor = RevisionPairValue(entry.ProdRev, last(entry.ProdRev));
  entry.FwSuiteRevMajor = RevisionPairValue(entry.FwSuiteRev, 0);
  entry.FwSuiteRevMinor = RevisionPairValue(entry.FwSuiteRev, last(entry.FwSuiteRev));
  return true;
}

}  // namespace

bool CModuleLink::Interrogate(stAddress& address, bool extended, bool scan) {
  ModuleList.clear();
  const uint8_t length = extended ? kExtendedLength : kPlainLength;
  Frame request = Identify(address, extended);
  Frame reply {};
  if (!OpenPort(false)) return false;
  const Answer first = AskIdentityTwice(*this, request, reply, length);
  if (first != Answer::Identity) {
    ClosePort();
    if (first == Answer::Status) SetStatusText(reply[kGStat], true);
    if (first == Answer::Incomplete) IncompleteIdentify(*this);
    return false;
  }
  TakeIdentity(*this, reply, CurrentModule);
  CurrentModule.NET = DataByte(*this, reply, kNetworkAt);
  CurrentModule.MOD = DataByte(*this, reply, kModuleAt);
  SetModuleDescription();
  ModuleList.push_back(CurrentModule);
  const char active = ModuleList[0].Active;
  if (active == 'B' || active == 'R' || !scan) {
    ClosePort();
    return true;
  }

  ClearCurrentModule();
  // An address that answered with a status, or with no whole identify, is listed
  // with the cleared values and a description that says which.
  auto listCleared = [&](unsigned a, const std::string& description) {
    CurrentModule.Description = description;
    CurrentModule.NET = address.DstNet;
    CurrentModule.BRI = address.DstBridge;
    CurrentModule.MOD = static_cast<uint8_t>(a);
    ModuleList.push_back(CurrentModule);
    ClearCurrentModule();
  };
  for (unsigned a = kScanFirst; a <= kScanLast; ++a) {
    platform::PumpMessages();
    if (a == ModuleList[0].MOD) continue;
    address.DstMod = static_cast<uint8_t>(a);
    request = Identify(address, extended);
    const Answer answer = AskIdentityTwice(*this, request, reply, length);
    if (PortHandle.LineLost()) {
      // The port went away: no further address can answer, and a part of the stack
      // is no scan of it.
      ClosePort();
      ModuleList.clear();
      return false;
    }
    platform::PumpMessages();
    switch (answer) {
      case Answer::Silent:
        break;  // no module there
      case Answer::Status:
        SetStatusText(reply[kGStat], true);
        listCleared(a, GStatText);
        break;
      case Answer::Incomplete:
        listCleared(a, kIncompleteIdentify);
        break;
      case Answer::Identity:
        TakeIdentity(*this, reply, CurrentModule);
        CurrentModule.NET = ModuleList[0].NET;
        CurrentModule.MOD = static_cast<uint8_t>(a);
        SetModuleDescription();
        platform::PumpMessages();
        ModuleList.push_back(CurrentModule);
        ClearCurrentModule();
        break;
    }
  }
  ClosePort();
  return true;
}

bool CModuleLink::FindFirstDevice(stAddress& address) {
  Frame reply {};
  if (!Exchange(*this, Identify(address, false), reply, kPlainLength)) return false;
  if (!GStatGood(*this, reply)) return false;
  if (!WholeIdentify(*this, reply)) return IncompleteIdentify(*this);
  FoundNetwork = DataByte(*this, reply, kNetworkAt);
  FoundModule = DataByte(*this, reply, kModuleAt);
  address.DstNet = FoundNetwork;
  address.DstMod = FoundModule;
  auto profile = platform::OpenProfile("Brenlow");
  profile->WriteInt("Product", "DestNetwork", FoundNetwork);
  profile->WriteInt("Product", "DestModule", FoundModule);
  return true;
}

bool CModuleLink::CheckConnection(stAddress address, const std::string& port) {
  LinkPortName = port;
  Frame reply {};
  if (!Exchange(*this, CheckRequest(address), reply, kExtendedLength)) return false;
  TakeConnection(*this, reply);
  return true;
}

bool CModuleLink::CheckConnectionFinal(stAddress address, const std::string& port) {
  LinkPortName = port;
  Frame reply {};
  if (!OpenPortAndTransact(CheckRequest(address), reply)) return false;
  TakeConnection(*this, reply);
  StackSerialText = FrameText(reply, kOwnerSerialAt, kSerialField, ReplyLength);
  return true;
}

bool CModuleLink::IdentifyAt(stAddress address) {
  Frame reply {};
  bool opened = false;
  const bool replied = Exchange(*this, Identify(address), reply, kExtendedLength, Timeout::Normal, &opened);
  bool ok = replied && BothGood(*this, reply);
  const bool whole = replied && WholeIdentify(*this, reply);
  if (ok && !whole) ok = IncompleteIdentify(*this);
  // Empty when no whole identify came: a text cut with its reply is no serial number.
  if (opened) StackSerialText = whole ? FrameText(reply, kOwnerSerialAt, kSerialField, ReplyLength) : "";
  return ok;
}

bool CModuleLink::ReadFirmwareVersion(int index) {
  Frame reply {};
  if (!Exchange(*this, Identify(ToEntry(Entry(*this, index))), reply, kExtendedLength)) return false;
  const bool whole = WholeIdentify(*this, reply);
  // Kept even when a status byte is set; never a text cut with its reply, which
  // would pass for another version.
  FirmwareVersionText = whole ? FrameText(reply, kFirmwareAt, kFirmwareField, ReplyLength) : "";
  if (!BothGood(*this, reply)) return false;
  return whole || IncompleteIdentify(*this);
}

bool CModuleLink::GetProductInfo(int index) {
  stModule& entry = ModuleList.at(static_cast<size_t>(index));
  return ReadProductInfo(*this, ToEntry(entry), entry);
}

bool CModuleLink::GetProductInfoByAddress(stAddress address) {
  return ReadProductInfo(*this, address, ModuleList.at(0));
}

bool CModuleLink::ReadProductIdAt(stAddress address) {
  Frame reply {};
  if (!ReadProductBlock(*this, address, reply)) return false;
  if (reply[kReadData] != kBlank) ProductIdText = ProductText(*this, reply, kProdId);
  return true;
}

bool CModuleLink::SetProductInfo(int index) {
  const stModule& entry = Entry(*this, index);
  std::vector<uint8_t> block = ProductBlock(entry);
  Frame request = Build(ToEntry(entry), kMemory, kMemoryWrite | kMainEeprom, 0,
                        MemoryCommandData(kProductBlockSize, kProductBlockAt, block.data()));
  Frame reply {};
  return Exchange(*this, request, reply, kProductWriteFirst) && BothGood(*this, reply);
}

bool CModuleLink::ReadMemoryBlock(uint32_t memoryAddress, stAddress address, uint8_t area, uint8_t count) {
  // A count whose reply cannot fit one frame would copy bytes that no reply holds.
  if (count > kMaxReadCount) return Refuse(*this);
  Frame request = Build(address, kMemory, area & kAreaMask, 0, MemoryCommandData(count, memoryAddress));
  Frame reply {};
  bool opened = false;
  bool ok = Exchange(*this, request, reply, static_cast<uint8_t>(count + kMemoryReadFirst), Timeout::Normal,
                     &opened) &&
            BothGood(*this, reply);
  // A reply that announces fewer bytes than were read is no read: what stands
  // behind its data (the address block) never passes for memory.
  if (opened) ok = CopyReplyData(reply, kReadData, count, MemoryData.data()) && ok;
  return ok;
}
