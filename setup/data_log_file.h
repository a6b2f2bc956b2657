#pragma once
// The binary data log a modular instrument writes: a 60-byte file header, one
// 112-byte header per logged module, then 12-byte sample records to the end of
// the file. Numbers are little-endian, floats IEEE-754 single precision; texts end
// at their first zero byte and never run past their fields. Texts stay bytes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace datalog {

constexpr size_t kLogHeaderSize = 60;
constexpr size_t kModuleHeaderSize = 112;
constexpr size_t kChannelRecordSize = 24;
constexpr size_t kSampleRecordSize = 12;
constexpr int kChannelsPerModule = 4;

// Module kinds of a module header.
enum : uint8_t { kPressureModule = 0, kVoltCurrentModule = 1 };

// Record kinds of a sample record: which module header its value belongs to.
enum : uint8_t { kEmptyRecord = 0x00, kFirstModuleRecord = 0x40, kSecondModuleRecord = 0x41 };

struct logHeader_v0 {
  uint16_t StartYear = 0;
  uint8_t StartMonth = 0;
  uint8_t StartDay = 0;
  uint8_t StartHour = 0;
  uint8_t StartMinute = 0;
  uint8_t StartSecond = 0;
  uint8_t ModuleCount = 0;
  std::string LogName;       // at most 32 bytes
  std::string SerialNumber;  // at most 16 bytes
};

struct channelRecord_v0 {
  uint32_t Interval = 0;  // 1/100 s; 0 = channel not logged
  uint32_t SampleCount = 0;
  std::string Unit;       // at most 8 bytes
  float ScaleFactor = 0;
  int8_t Decimals = 0;
};

struct moduleHeader_v0 {
  uint8_t ModuleKind = 0;
  uint8_t ModuleMode = 0;
  std::array<channelRecord_v0, kChannelsPerModule> Channels;  // channels 1 to 4
};

struct sampleRecord_v0 {
  uint8_t Kind = kEmptyRecord;
  uint8_t Channel = 0;  // 1 to 4; above 4 marks a record without a value
  uint8_t Status = 0;
  uint32_t TimeStamp = 0;  // 1/100 s
  float RawValue = 0;
};

// Each reads exactly its record's size from bytes; a caller with fewer bytes
// passes them padded with zeros.
logHeader_v0 ReadLogHeader(const uint8_t* bytes);
moduleHeader_v0 ReadModuleHeader(const uint8_t* bytes);
sampleRecord_v0 ReadSampleRecord(const uint8_t* bytes);

// The status letters of a sample record: "" for 0 (good).
const char* SampleStatusText(uint8_t status);

// The mode texts of the column header, blanks included.
const char* PressureModeText(uint8_t mode);
const char* VoltCurrentModeText(uint8_t mode);

}  // namespace datalog
