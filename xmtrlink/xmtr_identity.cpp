// Identity, product and sensor information, and the plain device commands around
// them: reset, broadcast reset, setup mode, the second-sensor probe.

#include "xmtrlink/number_text.h"
#include "xmtrlink/xmtr_app_state.h"
#include "xmtrlink/xmtr_comm.h"

namespace {

constexpr uint8_t kCmdReset = 0x00;
constexpr uint8_t kCmdIdentify = 0x02;
constexpr uint8_t kCmdReadings = 0x04;
constexpr uint8_t kCmdOutputType = 0x05;
constexpr uint8_t kCmdSetupMode = 0x09;
// Goes in the second command byte and turns the description and tag requests from a read into a
// write.
constexpr uint8_t kWriteFlag = 0x80;

constexpr uint8_t kIdentity = 0x00;
// Equal to kWriteFlag in value but not in place: this one is the third argument of
// BuildXmtrRequest and picks what to read, while the flag is the second.
constexpr uint8_t kInfoBlock = 0x80;
constexpr uint8_t kDescription = 0xC0;
constexpr uint8_t kTagAsset = 0xC1;

// 0x77 is 119 bytes. The three texts cut from the reply take offsets 20 to 131, which is 112 of
// them.
constexpr uint8_t kProductInfoCount = 0x77;
constexpr uint32_t kProductInfoAddress = 0x62;
constexpr uint32_t kFwSuiteRevAddress = 0xD2;

// Fields of the replies: offset and width.
constexpr size_t kSerialAt = 14, kSerialTaken = 10;
constexpr size_t kFirmwareAt = 42, kFirmwareWidth = 8;
constexpr size_t kProdIdAt = 20, kProdIdWidth = 8;
constexpr size_t kProdNameAt = 28, kProdNameWidth = 64;
constexpr size_t kProdRevAt = 92, kProdRevWidth = 40;
constexpr size_t kFwSuiteRevAt = 20, kFwSuiteRevWidth = 5;
// The text ends at 48 + 44 = 92, exactly where the lower limit starts: ReadInfoBlockText and
// ReadSensorLimits take neighbouring fields of the same block.
constexpr size_t kInfoTextAt = 48, kInfoTextWidth = 44;
constexpr size_t kLslAt = 92, kUslAt = 96, kFloatWidth = 4;
// The sensor information: type code, unit code and the two range ends.
constexpr size_t kSensorTypeAt = 14, kSensorUnitAt = 16, kLowerAt = 18, kUpperAt = 22;
constexpr size_t kOutputTypeAt = 14;
constexpr size_t kDescriptionAt = 14, kDescriptionWidth = cXmtrComm::kDescriptionWidth;
constexpr size_t kTagAt = 14, kAssetAt = 46, kTagWidth = cXmtrComm::kTagAssetWidth;

// One byte of this value is enough for TextIsBlank to call a field blank, whereas kBlankByte has
// to appear twice in a row.
constexpr uint8_t kErasedByte = 0xCC;
constexpr uint8_t kBlankByte = 0xFF;

// Indexed by the type code of the sensor reply, so the order is part of the protocol: code 2 is
// "DN".
const char* const kSensorTypes[] = {"AI", "GI", "DN", "CN", "CI"};

// The bytes a text is sent as: cut or padded with zeros to width; an erased-memory
// byte inside it would read back as blank, so it goes as 0.
void PutFieldText(uint8_t* field, const std::string& text, size_t width) {
  // Exactly width bytes are written, so the field must have that much room. "AB" in a width of 4
  // goes out as 41 42 00 00, and a text that fills the field has no closing zero.
  for (size_t i = 0; i < width; ++i) {
    uint8_t c = i < text.size() ? static_cast<uint8_t>(text[i]) : 0;
    field[i] = c == kErasedByte ? 0 : c;
  }
}

}  // namespace

// The exchange is tested first because 0 is the good status: a frame that no reply has filled
// could pass on its status byte alone. Length is not judged here, so callers that read fields add
// their own DataReaches.
bool cXmtrComm::Accepted(bool exchanged, const Frame& reply) const {
  return exchanged && reply[kGStat] == 0;
}

// Takes the offset of the field's sixth character, not of its start, which is why callers pass the
// field offset + 5. A single 0xFF followed by another value still counts as text.
bool cXmtrComm::TextIsBlank(const Frame& reply, size_t sixth) const {
  uint8_t a = ReplyByte(reply, sixth);
  uint8_t b = ReplyByte(reply, sixth + 1);
  return a == kErasedByte || (a == kBlankByte && b == kBlankByte);
}

bool cXmtrComm::ResetDevice(stAddress address) {
  Frame request = BuildXmtrRequest(kCmdReset, 0, 0, nullptr, 0, address);
  Frame reply {};
  return SendAndCheck(request, reply, 12);
}

bool cXmtrComm::BroadcastReset() {
  // The fourth member is the network, as in GetProductInfoByAddress, so FoundAddress must be set
  // before this call.
  stAddress all {kPcAddress, kPcAddress, kPcAddress, FoundAddress, kPcAddress, 0};
  Frame request = BuildXmtrRequest(kCmdReset, 0, 0, nullptr, 0, all, kToAllModules);
  Frame reply {};
  // True means only that the exchange went through; unlike ResetDevice, the reply is not checked
  // any further here.
  return Send(request, reply, 18);
}

bool cXmtrComm::SetSetupMode(uint8_t value, stAddress address) {
  Frame request = BuildXmtrRequest(kCmdSetupMode, 0x8F, 0, &value, 1, address);
  Frame reply {};
  // Setup mode is on only when the device said so: no status byte is no 0.
  return SendAndCheck(request, reply, 15) && DataReaches(reply, kIStat + 1) && reply[kIStat] == 0;
}

bool cXmtrComm::ReadIdentity(stAddress address, uint8_t module) {
  // The address is a copy, so putting the module in it does not change the caller's.
  address.DstMod = module;
  Frame request = BuildXmtrRequest(kCmdIdentify, 0, kIdentity, nullptr, 0, address);
  Frame reply {};
  // The firmware field is the last one read: a reply that ends inside it would
  // give a cut version.
  if (!Accepted(Send(request, reply, 18), reply) || !DataReaches(reply, kFirmwareAt + kFirmwareWidth)) {
    return false;
  }
  // The serial number lies at 14 to 23, before the firmware field at 42 to 49, so the one length
  // check above covers both. Nothing is stored until it has passed, and a failed read keeps the
  // earlier texts.
  FirmwareText = ReplyText(reply, kFirmwareAt, kFirmwareWidth);
  SerialText = ReplyText(reply, kSerialAt, kSerialTaken);
  return true;
}

bool cXmtrComm::ReadFirmwareVersion() {
  // Uses the addresses held in FoundAddress and ModuleAddress, which must be set beforehand.
  stAddress found {kPcAddress, kPcAddress, kPcAddress, FoundAddress, 0xF0, ModuleAddress};
  Frame request = BuildXmtrRequest(kCmdIdentify, 0, kIdentity, nullptr, 0, found);
  Frame reply {};
  if (!Accepted(Send(request, reply, 18), reply) || !DataReaches(reply, kFirmwareAt + kFirmwareWidth)) {
    return false;
  }
  // Text and number are stored before the start byte is judged, so a false result can still come
  // with new values in both.
  FirmwareVersionText = ReplyText(reply, kFirmwareAt, kFirmwareWidth);
  FirmwareVersion = LeadingNumber(FirmwareVersionText);
  // A reply that starts with erased or blank memory comes from no running firmware.
  return reply[kStart] != kBlankByte && reply[kStart] != kErasedByte;
}

bool cXmtrComm::ReadProductInfo(stAddress address) {
  Frame reply {};
  // The whole block or nothing: a reply whose data ends early has its address block
  // where the texts would be.
  if (!MemoryRead(kProductInfoAddress, kProductInfoCount, address, reply, 145, kProductInfoCount)) return false;
  ProdIdText = ReplyText(reply, kProdIdAt, kProdIdWidth);
  ProdNameText = ReplyText(reply, kProdNameAt, kProdNameWidth);
  ProdRevText = ReplyText(reply, kProdRevAt, kProdRevWidth);
  ProdRevLength = static_cast<uint8_t>(ProdRevText.size());
  return true;
}

// Takes only the bridge and source module parts from the caller's address. The network comes from
// FoundAddress and the target module from the parameter, whatever DstNet and DstMod hold.
bool cXmtrComm::GetProductInfo(stAddress address, uint8_t module) {
  return ReadProductInfo({kPcAddress, address.SrcBridge, address.SrcMod, FoundAddress,
                          address.DstBridge, module});
}

// Same read with the network given by the caller. The outcome is not passed on: after a failed
// read the product texts are simply the earlier ones.
void cXmtrComm::GetProductInfoByAddress(uint8_t network, stAddress address, uint8_t module) {
  ReadProductInfo({kPcAddress, address.SrcBridge, address.SrcMod, network, address.DstBridge, module});
}

bool cXmtrComm::ReadFwSuiteRev(stAddress address) {
  Frame reply {};
  if (!MemoryRead(kFwSuiteRevAddress, 6, address, reply, 228, kFwSuiteRevWidth)) return false;
  // The memory read can succeed while the individual status is nonzero. The revision text then
  // stays as it was and IStatText carries the reason.
  if (ReplyByte(reply, kIStat) != 0) {
    IStatText = "Individual status not yet implemented";
    return false;
  }
  FwSuiteRevText = ReplyText(reply, kFwSuiteRevAt, kFwSuiteRevWidth);
  return true;
}

bool cXmtrComm::ReadSensorInfo(int channel, stAddress address) {
  // Channel 1 is P2; every other value is treated as P1.
  const bool p2 = channel == 1;
  uint8_t zeros[32] = {};
  Frame request = BuildXmtrRequest(kCmdIdentify, 0, p2 ? 0x21 : 0x11, zeros, sizeof zeros, address);
  Frame reply {};
  // Without the sensor's own unit code there is nothing to look up: a lookup of the
  // code held from before would name a unit this reply never gave.
  if (!Accepted(Send(request, reply, p2 ? 50 : 18), reply) || !DataReaches(reply, kUpperAt + kFloatWidth)) {
    return false;
  }
  // A code of 5 or more is outside the table and gives an empty type text, while the rest of the
  // reply is still used. Code 3 on P2 gives "P2:  CN".
  uint8_t type = ReplyByte(reply, kSensorTypeAt);
  std::string typeText = type < std::size(kSensorTypes)
                             ? std::string(p2 ? "P2:  " : "P1:  ") + kSensorTypes[type]
                             : std::string();
  float lower = ReplyFloat(reply, kLowerAt);
  float upper = ReplyFloat(reply, kUpperAt);
  (p2 ? P2TypeText : P1TypeText) = typeText;
  (p2 ? P2SensorUnitCode : P1SensorUnitCode) = ReplyByte(reply, kSensorUnitAt);
  (p2 ? P2LowerLimit : P1LowerLimit) = lower;
  (p2 ? P2UpperLimit : P1UpperLimit) = upper;
  (p2 ? P2LowerLimitText : P1LowerLimitText) = FormatFixed(lower, 1, 0);
  (p2 ? P2UpperLimitText : P1UpperLimitText) = FormatFixed(upper, 1, 0);
  // Must come after the unit code is stored, since the lookup sends that member to the device. Its
  // outcome does not change the result: true says that the sensor information arrived, not that
  // the unit was found.
  LookupSensorUnit(address, channel);
  return true;
}

bool cXmtrComm::ReadSensorInfoP1(stAddress address) { return ReadSensorInfo(0, address); }

bool cXmtrComm::ReadSensorInfoP2(stAddress address) { return ReadSensorInfo(1, address); }

bool cXmtrComm::ReadInfoBlockText(stAddress address, uint8_t module) {
  address.DstMod = module;
  // Set before the request goes out, so it names the network last asked, even when the read fails.
  XmtrApp().InfoNetwork = address.DstNet;
  Frame request = BuildXmtrRequest(kCmdIdentify, 0, kInfoBlock, nullptr, 0, address);
  Frame reply {};
  if (!Accepted(Send(request, reply, 142), reply) || !DataReaches(reply, kInfoTextAt + kInfoTextWidth)) {
    return false;
  }
  InfoText = ReplyText(reply, kInfoTextAt, kInfoTextWidth);
  return true;
}

bool cXmtrComm::ReadSensorLimits(stAddress address) {
  Frame request = BuildXmtrRequest(kCmdIdentify, 0, kInfoBlock, nullptr, 0, address);
  Frame reply {};
  // The upper limit ends at 96 + 4 = 100 and the lower one lies before it, so this check covers
  // both. The shared limits change together or not at all.
  if (!Accepted(Send(request, reply, 136), reply) || !DataReaches(reply, kUslAt + kFloatWidth)) return false;
  XmtrApp().Lsl = ReplyFloat(reply, kLslAt);
  XmtrApp().Usl = ReplyFloat(reply, kUslAt);
  return true;
}

bool cXmtrComm::ReadDescription(stAddress address, uint8_t module) {
  address.DstMod = module;
  Frame request = BuildXmtrRequest(kCmdIdentify, 0, kDescription, nullptr, 0, address);
  Frame reply {};
  if (!Accepted(Send(request, reply, 152), reply) || !DataReaches(reply, kDescriptionAt + kDescriptionWidth)) {
    return false;
  }
  // The test looks at the sixth and seventh characters, offsets 19 and 20. A blank field becomes
  // an empty string, so memory filler is not shown as text.
  Description = TextIsBlank(reply, kDescriptionAt + 5)
                    ? std::string()
                    : ReplyText(reply, kDescriptionAt, kDescriptionWidth);
  return true;
}

bool cXmtrComm::WriteDescription(stAddress address, uint8_t module) {
  address.DstMod = module;
  // The text starts behind two bytes that stay 0, and the array is zeroed so that they do.
  uint8_t data[2 + kDescriptionWidth] = {};
  PutFieldText(data + 2, Description, kDescriptionWidth);
  Frame request = BuildXmtrRequest(kCmdIdentify, kWriteFlag, kDescription, data, sizeof data, address);
  Frame reply {};
  return SendAndCheck(request, reply, 148);
}

bool cXmtrComm::ReadTagAsset(stAddress address, uint8_t module) {
  address.DstMod = module;
  Frame request = BuildXmtrRequest(kCmdIdentify, 0, kTagAsset, nullptr, 0, address);
  Frame reply {};
  if (!Accepted(Send(request, reply, 84), reply) || !DataReaches(reply, kAssetAt + kTagWidth)) return false;
  // Tag and asset are judged separately, so one can be blank while the other has text.
  TagNumber = TextIsBlank(reply, kTagAt + 5) ? std::string() : ReplyText(reply, kTagAt, kTagWidth);
  AssetNumber =
      TextIsBlank(reply, kAssetAt + 5) ? std::string() : ReplyText(reply, kAssetAt, kTagWidth);
  return true;
}

bool cXmtrComm::WriteTagAsset(stAddress address, uint8_t module) {
  address.DstMod = module;
  // Two zero bytes, then the tag, then the asset directly behind it. Both are sent on every write,
  // so to change one of them the other member must already hold what the device should keep.
  uint8_t data[2 + 2 * kTagWidth] = {};
  PutFieldText(data + 2, TagNumber, kTagWidth);
  PutFieldText(data + 2 + kTagWidth, AssetNumber, kTagWidth);
  Frame request = BuildXmtrRequest(kCmdIdentify, kWriteFlag, kTagAsset, data, sizeof data, address);
  Frame reply {};
  return SendAndCheck(request, reply, 84);
}

// Returns the device's individual status, or 0xFF when there was no exchange, a refusal or a reply
// too short to hold that status.
uint8_t cXmtrComm::ProbeSecondSensor(stAddress address) {
  constexpr uint8_t kNoSecondSensor = 0xFF;
  Frame request = BuildXmtrRequest(kCmdReadings, 0x20, 0, nullptr, 0, address);
  Frame reply {};
  // Only a status the device really sent can say that a second sensor is there.
  if (!Accepted(Send(request, reply, 50), reply) || !DataReaches(reply, kIStat + 1)) return kNoSecondSensor;
  return reply[kIStat];
}

bool cXmtrComm::ReadOutputType(stAddress address) {
  Frame request = BuildXmtrRequest(kCmdOutputType, 0, 0, nullptr, 0, address);
  Frame reply {};
  // On failure ByteResult keeps its previous value, so callers must look at the result before
  // using it.
  if (!SendAndCheck(request, reply, 22) || !DataReaches(reply, kOutputTypeAt + 1)) return false;
  ByteResult = ReplyByte(reply, kOutputTypeAt);
  return true;
}
