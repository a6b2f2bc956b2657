/*
 * Turns the raw bytes of a data log into the structures of the header, one fixed-size record per
 * call, and translates status and mode codes into text. Fields are picked by byte offset and their
 * numbers assembled byte by byte, so neither the host's byte order nor its struct padding matters.
 * The readers keep no state and check no lengths; stepping through the file is left to the caller.
 */
#include "setup/data_log_file.h"

#include <bit>

namespace datalog {
namespace {

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

uint32_t U32(const uint8_t* p) {
  // Each byte is widened before its shift; as an int, a top byte of 0x80 or more would be shifted
  // into the sign bit.
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

float F32(const uint8_t* p) { return std::bit_cast<float>(U32(p)); }

// A text that ends at its first zero byte or at the end of its field.
std::string Text(const uint8_t* p, size_t size) {
  size_t n = 0;
  while (n < size && p[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(p), n);
}

channelRecord_v0 ReadChannelRecord(const uint8_t* p) {
  channelRecord_v0 channel;
  channel.Interval = U32(p + 0);
  channel.SampleCount = U32(p + 4);
  channel.Unit = Text(p + 8, 8);
  channel.ScaleFactor = F32(p + 16);
  // The byte is signed: 0xFF becomes -1, not 255.
  channel.Decimals = static_cast<int8_t>(p[21]);
  return channel;
}

}  // namespace

logHeader_v0 ReadLogHeader(const uint8_t* p) {
  logHeader_v0 header;
  header.StartYear = U16(p + 2);
  header.StartMonth = p[4];
  header.StartDay = p[5];
  header.StartHour = p[7];
  header.StartMinute = p[8];
  header.StartSecond = p[9];
  header.ModuleCount = p[10];
  header.LogName = Text(p + 12, 32);
  header.SerialNumber = Text(p + 44, 16);
  return header;
}

moduleHeader_v0 ReadModuleHeader(const uint8_t* p) {
  moduleHeader_v0 header;
  header.ModuleKind = p[14];
  header.ModuleMode = p[15];
  for (int i = 0; i < kChannelsPerModule; ++i) {
    // The fourth record starts at 16 + 3 * 24 = 88 and ends at 112, exactly the module header's
    // size.
    header.Channels[i] = ReadChannelRecord(p + 16 + i * kChannelRecordSize);
  }
  return header;
}

sampleRecord_v0 ReadSampleRecord(const uint8_t* p) {
  sampleRecord_v0 record;
  record.Kind = p[0];
  record.Channel = p[1];
  record.Status = p[3];
  record.TimeStamp = U32(p + 4);
  record.RawValue = F32(p + 8);
  return record;
}

const char* SampleStatusText(uint8_t status) {
  switch (status) {
    case 0x00: return "";
    case 0x20: return "MS";
    case 0x21: return "MH";
    case 0x22: return "TS";
    case 0x23: return "TH";
    default: return "E";
  }
}

const char* PressureModeText(uint8_t mode) { return mode == 0 ? "Measure" : "Sim    "; }

const char* VoltCurrentModeText(uint8_t mode) {
  switch (mode) {
    case 0x00: return "V Measure    ";
    case 0x10: return "I Measure    ";
    case 0x20: return "I Measure Cal    ";
    case 0x30: return "24V Source    ";
    case 0x40: return "V Source    ";
    case 0x50: return "I Source    ";
    case 0x60: return "I Sink    ";
    default: return "";
  }
}

}  // namespace datalog
