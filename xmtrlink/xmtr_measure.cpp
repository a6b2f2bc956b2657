// Readings, units, unit lookups and damping of the transmitter's channels.

#include <algorithm>
#include <cstring>

#include "xmtrlink/number_text.h"
#include "xmtrlink/xmtr_app_state.h"
#include "xmtrlink/xmtr_comm.h"

namespace {

constexpr uint8_t kCmdUnits = 0x03;
constexpr uint8_t kCmdReadings = 0x04;
constexpr uint8_t kCmdDampSettings = 0x08;

// Channel bits fill the high half of the second command byte and the action bits below fill the
// low half, so the two are simply ORed. The lookup codes follow the same pattern: 0x12 is kP1Bit
// with 0x02.
constexpr uint8_t kP1Bit = 0x10, kP2Bit = 0x20, kTempBit = 0x80;
constexpr uint8_t kResetMinMax = 0x01, kWithMinMax = 0x02;
constexpr uint8_t kWriteUnits = 0x01, kLookupP1 = 0x12, kLookupP2 = 0x22;

// Sizes of one channel's record. A short one is 4 bytes of status and decimals plus a float; a
// long one adds two floats for minimum and maximum. A units record is 6 bytes plus the 12 of the
// name.
constexpr size_t kShortRecord = 8, kLongRecord = 16, kUnitsRecord = 18, kDampRecord = 8;
constexpr size_t kUnitNameWidth = 12;
constexpr size_t kLookupCodeAt = 16, kLookupNameAt = 18, kLookupNameWidth = 8, kLookupFactorAt = 26;
constexpr size_t kLookupEnd = kLookupFactorAt + sizeof(float);
constexpr size_t kDampTypeAt = 3;

// Each value starts two bytes after its state, so the 32-byte value write begins behind the state
// and leaves it alone.
constexpr uint32_t kP1DampState = 0x2810, kP1DampValue = 0x2812;
constexpr uint32_t kP2DampState = 0x2A10, kP2DampValue = 0x2A12;
constexpr uint8_t kDampValueCount = 32;
// The read of the bytes behind a damping value: its whole reply, 12 + 8 + 28 + 6.
constexpr uint8_t kDampBehindRead = 54;

const char* const kNoTemperature = "      ----------";

// P1 with temperature gives 0x10 | 0x80 = 0x90.
uint8_t ChannelBits(bool p1, bool p2, bool temperature) {
  return static_cast<uint8_t>((p1 ? kP1Bit : 0) | (p2 ? kP2Bit : 0) | (temperature ? kTempBit : 0));
}

uint8_t ChannelCount(bool p1, bool p2, bool temperature) {
  return static_cast<uint8_t>(int(p1) + int(p2) + int(temperature));
}

}  // namespace

// Offset just past the last record, for use with DataReaches. The flags and size must be those of
// the request, or the check covers the wrong length.
size_t cXmtrComm::RecordsEnd(bool p1, bool p2, bool temperature, size_t recordSize) {
  return kData + recordSize * ChannelCount(p1, p2, temperature);
}

// The device packs the records of the requested channels without gaps, in the order P1, P2,
// temperature. With P1 and temperature in 8-byte records, channel 0 is at kData and channel 2 at
// kData + 8.
void cXmtrComm::ForEachRecord(bool p1, bool p2, bool temperature, size_t recordSize,
                              const std::function<void(int channel, size_t at)>& decode) {
  const bool wanted[3] = {p1, p2, temperature};
  size_t at = kData;
  for (int channel = 0; channel < 3; ++channel) {
    // A channel not asked for has no record, so the offset must not move for it.
    if (!wanted[channel]) continue;
    decode(channel, at);
    at += recordSize;
  }
}

// Works on the members Request and Reply, which the decoders then read. Another command sent
// before decoding would replace the reply under them.
bool cXmtrComm::SendChannelCommand(uint8_t cmd1, uint8_t cmd2, const uint8_t* data, size_t count,
                                   stAddress address, uint8_t firstReadLength, size_t dataEnd) {
  Request = BuildXmtrRequest(cmd1, cmd2, 0, data, count, address);
  return TakeChannelReply(Send(Request, Reply, firstReadLength), dataEnd);
}

bool cXmtrComm::TakeChannelReply(bool exchanged, size_t dataEnd) {
  // No reply is no status: a caller judging by LastGStat must not see a good one.
  // Nor is a reply without the records asked for: their statuses would be the
  // previous reply's.
  LastGStat = exchanged ? Reply[kGStat] : -1;
  // A refusal keeps the device's own status; only a good status with missing records is turned
  // into -1.
  if (LastGStat == 0 && !DataReaches(Reply, dataEnd)) LastGStat = -1;
  return LastGStat == 0;
}

// Call only after the length check, with the flags and record size of the request. The pointer
// tables inside are indexed by channel: 0 for P1, 1 for P2, 2 for temperature.
void cXmtrComm::DecodeReadings(bool p1, bool p2, bool temperature, size_t recordSize, bool minMax,
                               int p1Display, int p2Display) {
  ForEachRecord(p1, p2, temperature, recordSize, [&](int channel, size_t at) {
    int* status[] = {&P1Status, &P2Status, &TempStatus};
    int* accuracy[] = {&P1AccuracyDecimals, &P2AccuracyDecimals, &TempAccuracyDecimals};
    int* precision[] = {&P1PrecisionDecimals, &P2PrecisionDecimals, &TempPrecisionDecimals};
    std::string* raw[] = {&P1RawText, &P2RawText, &TempRawText};
    std::string* value[] = {&P1ValueText, &P2ValueText, &TempValueText};
    std::string* low[] = {&P1MinText, &P2MinText, &TempMinText};
    std::string* high[] = {&P1MaxText, &P2MaxText, &TempMaxText};

    *status[channel] = Reply[at];
    *accuracy[channel] = static_cast<int8_t>(Reply[at + 1]);
    *precision[channel] = static_cast<int8_t>(Reply[at + 2]);
    // The raw text has 10 decimals whatever the display choice, and is set even when the
    // temperature shows dashes.
    const float reading = ReplyFloat(Reply, at + 4);
    *raw[channel] = FormatFixed(reading, 16, 10);

    int decimals;
    // Temperature has no display choice. Its decimals are a signed byte, so 0xFF arrives as -1 and
    // gives the dashes; the return leaves only this record's decoding, with the minimum and
    // maximum texts unchanged.
    if (channel == 2) {
      decimals = *precision[channel];
      if (decimals < 0) {
        *value[channel] = kNoTemperature;
        return;
      }
    } else {
      // Display 1 takes the precision decimals, any other value the accuracy decimals. With
      // accuracy 1 and precision 3, display 1 formats to 3 places and display 0 to 1.
      decimals = (channel == 0 ? p1Display : p2Display) == 1 ? *precision[channel] : *accuracy[channel];
    }
    *value[channel] = FormatFixed(reading, 12, decimals);
    // Both tests are needed: in short records the bytes at + 8 already belong to the next channel,
    // and after a reset long records arrive even when the caller wants no minimum and maximum.
    if (minMax && recordSize == kLongRecord) {
      *low[channel] = FormatFixed(ReplyFloat(Reply, at + 8), 12, decimals);
      *high[channel] = FormatFixed(ReplyFloat(Reply, at + 12), 12, decimals);
    }
  });
}

void cXmtrComm::ReadMeasurements(bool p1, bool p2, bool temperature, stAddress address, bool minMax,
                                 int p1Display, int p2Display) {
  const size_t recordSize = minMax ? kLongRecord : kShortRecord;
  const uint8_t cmd2 = static_cast<uint8_t>(ChannelBits(p1, p2, temperature) | (minMax ? kWithMinMax : 0));
  // Must follow the record size: P1 and P2 without minimum and maximum give 12 + 2 * 8 = 28, all
  // three channels with them 12 + 3 * 16 = 60.
  const auto firstRead = static_cast<uint8_t>(12 + recordSize * ChannelCount(p1, p2, temperature));
  if (!SendChannelCommand(kCmdReadings, cmd2, nullptr, 0, address, firstRead,
                          RecordsEnd(p1, p2, temperature, recordSize))) {
    return;
  }
  DecodeReadings(p1, p2, temperature, recordSize, minMax, p1Display, p2Display);
}

void cXmtrComm::ResetMinMax(bool p1, bool p2, bool temperature, stAddress address, bool minMax,
                            int p1Display, int p2Display) {
  // The reset is answered with long records without kWithMinMax being set, so the length and the
  // decoding use kLongRecord whatever minMax says.
  const uint8_t cmd2 = static_cast<uint8_t>(ChannelBits(p1, p2, temperature) | kResetMinMax);
  const auto firstRead = static_cast<uint8_t>(18 + kLongRecord * ChannelCount(p1, p2, temperature));
  if (!SendChannelCommand(kCmdReadings, cmd2, nullptr, 0, address, firstRead,
                          RecordsEnd(p1, p2, temperature, kLongRecord))) {
    return;
  }
  DecodeReadings(p1, p2, temperature, kLongRecord, minMax, p1Display, p2Display);
}

// Overwrites the unit codes as well as names and decimals, so after a write the members hold what
// the device answered, not what was sent.
void cXmtrComm::DecodeUnits(bool p1, bool p2, bool temperature, const char* namePrefix) {
  ForEachRecord(p1, p2, temperature, kUnitsRecord, [&](int channel, size_t at) {
    int* status[] = {&P1Status, &P2Status, &TempStatus};
    int* code[] = {&P1UnitCode, &P2UnitCode, &TempUnitCode};
    int* accuracy[] = {&P1AccuracyDecimals, &P2AccuracyDecimals, &TempAccuracyDecimals};
    int* precision[] = {&P1PrecisionDecimals, &P2PrecisionDecimals, &TempPrecisionDecimals};
    std::string* name[] = {&P1UnitName, &P2UnitName, &TempUnitName};
    *status[channel] = Reply[at];
    *code[channel] = Reply[at + 1];
    *accuracy[channel] = static_cast<int8_t>(Reply[at + 3]);
    *precision[channel] = static_cast<int8_t>(Reply[at + 4]);
    *name[channel] = namePrefix + ReplyText(Reply, at + 6, kUnitNameWidth);
  });
}

void cXmtrComm::ReadUnits(bool p1, bool p2, bool temperature, stAddress address) {
  const auto firstRead = static_cast<uint8_t>(12 + kUnitsRecord * ChannelCount(p1, p2, temperature));
  if (!SendChannelCommand(kCmdUnits, ChannelBits(p1, p2, temperature), nullptr, 0, address, firstRead,
                          RecordsEnd(p1, p2, temperature, kUnitsRecord))) {
    return;
  }
  DecodeUnits(p1, p2, temperature, "");
  // LookupUnitFactor works from this copy. It is taken even when P1 was not requested, and then
  // holds the P1 code from before.
  XmtrApp().UnitCode = P1UnitCode;
}

// The unit codes to write must be in the members beforehand.
bool cXmtrComm::WriteUnits(bool p1, bool p2, bool temperature, stAddress address) {
  uint8_t codes[3];
  size_t count = 0;
  // Codes are packed like the records, without gaps for channels left out. P2 with temperature
  // sends two codes, P2 first, under 0x20 | 0x80 | 0x01 = 0xA1.
  if (p1) codes[count++] = static_cast<uint8_t>(P1UnitCode);
  if (p2) codes[count++] = static_cast<uint8_t>(P2UnitCode);
  if (temperature) codes[count++] = static_cast<uint8_t>(TempUnitCode);
  const uint8_t cmd2 = static_cast<uint8_t>(ChannelBits(p1, p2, temperature) | kWriteUnits);
  const auto firstRead = static_cast<uint8_t>(12 + kUnitsRecord * count);
  if (!SendChannelCommand(kCmdUnits, cmd2, codes, count, address, firstRead,
                          RecordsEnd(p1, p2, temperature, kUnitsRecord))) {
    return false;
  }
  DecodeUnits(p1, p2, temperature, " ");
  return true;
}

// Reads the member Reply, so it has to follow directly on a lookup that was checked up to
// kLookupEnd.
void cXmtrComm::DecodeUnitLookup() {
  SensorUnitName = ReplyText(Reply, kLookupNameAt, kLookupNameWidth);
  SensorUnitFactor = ReplyFloat(Reply, kLookupFactorAt);
  SensorUnitCode = ReplyByte(Reply, kLookupCodeAt);
}

void cXmtrComm::LookupSensorUnit(stAddress address, int channel) {
  const bool p1 = channel == 0;
  uint8_t code = p1 ? P1SensorUnitCode : P2SensorUnitCode;
  // The device answers the P2 lookup too, but nothing of it is kept and it leaves
  // no unit code.
  if (!p1) SensorUnitCode = 0;
  // For P2 the required end is kData, as no lookup field is used. The command still replaces Reply
  // and LastGStat.
  if (SendChannelCommand(kCmdUnits, p1 ? kLookupP1 : kLookupP2, &code, 1, address, 30, p1 ? kLookupEnd : kData) &&
      p1) {
    DecodeUnitLookup();
  }
}

bool cXmtrComm::LookupUnitFactor(stAddress address) {
  // Needs the code that ReadUnits left in the shared state. The lookup also replaces the sensor
  // unit's name, code and factor held here.
  uint8_t code = static_cast<uint8_t>(XmtrApp().UnitCode);
  if (!SendChannelCommand(kCmdUnits, kLookupP1, &code, 1, address, 30, kLookupEnd)) return false;
  DecodeUnitLookup();
  XmtrApp().UnitFactor = SensorUnitFactor;
  return true;
}

// True means the device answered, not that it agreed: callers must check DampSettingsGStat before
// using the types. When false is returned, that status is still the one from an earlier call.
bool cXmtrComm::ReadDampSettings(bool p1, bool p2, bool temperature, stAddress address) {
  const uint8_t one = 0x01;
  const auto firstRead = static_cast<uint8_t>(12 + kDampRecord * ChannelCount(p1, p2, temperature));
  Request = BuildXmtrRequest(kCmdDampSettings, ChannelBits(p1, p2, temperature), 0, &one, 1, address);
  // Sent directly rather than through SendChannelCommand, whose single result would not tell a
  // refusal from a missing reply.
  if (!Send(Request, Reply, firstRead)) return false;
  // A refusal is the answer (the dialog tells smart damping unsupported by it); a
  // good status needs the records of the pressure channels whose types it decodes.
  if (Reply[kGStat] == 0 && !DataReaches(Reply, RecordsEnd(p1, p2, false, kDampRecord))) return false;
  DampSettingsGStat = Reply[kGStat];
  if (DampSettingsGStat != 0) return true;
  // Temperature can be left out of the walk because its record comes last and does not shift the
  // pressure records.
  ForEachRecord(p1, p2, false, kDampRecord, [&](int channel, size_t at) {
    (channel == 0 ? P1DampType : P2DampType) = Reply[at + kDampTypeAt];
  });
  return true;
}

// ---- Damping state and value in device memory -------------------------------------------

bool cXmtrComm::ReadDampState(uint32_t memoryAddress, uint8_t& state, stAddress address) {
  Frame reply {};
  // Six bytes are requested but only the first is needed, so a reply with that one byte is enough.
  if (!MemoryRead(memoryAddress, 6, address, reply, 28, 1)) return false;
  state = ReplyByte(reply, kMemoryDataAt);
  return true;
}

bool cXmtrComm::ReadDampValue(uint32_t memoryAddress, float& value, std::string& text,
                              stAddress address) {
  Frame reply {};
  if (!MemoryRead(memoryAddress, 6, address, reply, 30, sizeof(float))) return false;
  value = ReplyFloat(reply, kMemoryDataAt);
  text = FormatFixed(value, 1, 1);
  return true;
}

bool cXmtrComm::WriteDampValue(uint32_t memoryAddress, float& value, const std::string& text,
                               stAddress address) {
  double typed = 0;
  // True here means the text was refused; value is then unchanged and nothing is sent.
  if (RefuseNonNumber(text, typed)) return false;
  // Stored before the device is reached, so a failed read or write leaves the typed number in the
  // member.
  value = static_cast<float>(typed);
  // The write covers 32 bytes, but only the float is the damping value: the bytes
  // behind it (up to the low half of the pressure range at 0x2830) go back as the
  // device holds them. Without all of them nothing is written.
  uint8_t bytes[kDampValueCount] = {};
  std::memcpy(bytes, &value, sizeof value);
  // 32 - 4 = 28 bytes, read from 4 past the value's address. In the write buffer the float takes
  // bytes 0 to 3 and these take 4 to 31.
  constexpr uint8_t kBehind = kDampValueCount - sizeof(float);
  Frame reply {};
  if (!MemoryRead(memoryAddress + sizeof(float), kBehind, address, reply, kDampBehindRead, kBehind)) return false;
  std::copy(reply.begin() + kMemoryDataAt, reply.begin() + kMemoryDataAt + kBehind, bytes + sizeof value);
  return MemoryWrite(memoryAddress, bytes, kDampValueCount, address, 30);
}

bool cXmtrComm::ReadDampStateP1(stAddress address) { return ReadDampState(kP1DampState, P1DampState, address); }

bool cXmtrComm::ReadDampStateP2(stAddress address) { return ReadDampState(kP2DampState, P2DampState, address); }

// P1DampState is not set here; ReadDampStateP1 brings it up to date.
bool cXmtrComm::WriteDampStateP1(uint8_t value, stAddress address) {
  return MemoryWrite(kP1DampState, &value, 1, address, 20);
}

bool cXmtrComm::WriteDampStateP2(uint8_t value, stAddress address) {
  return MemoryWrite(kP2DampState, &value, 1, address, 20);
}

bool cXmtrComm::ReadDampValueP1(stAddress address) {
  return ReadDampValue(kP1DampValue, P1DampValue, P1DampText, address);
}

bool cXmtrComm::ReadDampValueP2(stAddress address) {
  return ReadDampValue(kP2DampValue, P2DampValue, P2DampText, address);
}

// The number is taken from P1DampText, so the typed text must be there first; P1DampValue is an
// output.
bool cXmtrComm::WriteDampValueP1(stAddress address) {
  return WriteDampValue(kP1DampValue, P1DampValue, P1DampText, address);
}

bool cXmtrComm::WriteDampValueP2(stAddress address) {
  return WriteDampValue(kP2DampValue, P2DampValue, P2DampText, address);
}
