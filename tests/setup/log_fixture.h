#pragma once
// Builds data-log files field by field at the offsets the instrument writes them,
// so that a test shows every byte it feeds the converter. Bytes the format leaves
// unused are filled with 0xEE, which a reader must ignore. Also: a strict check
// that converted text has CR LF line ends and 8-field data lines.

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "setup/log_conversion.h"

namespace log_fixture {

constexpr char kUnused = '\xEE';

struct Channel {
  uint32_t interval = 0;  // 1/100 s; 0 = not logged
  uint32_t samples = 0;
  std::string unit;
  float scale = 1.0f;
  int8_t decimals = 3;
};

struct Module {
  uint8_t kind = 0;  // 0 pressure, 1 voltage/current
  uint8_t mode = 0;
  std::array<Channel, 4> channels;  // channels 1 to 4
};

inline void PutU16(std::string& bytes, size_t offset, uint16_t value) {
  bytes[offset] = static_cast<char>(value & 0xFF);
  bytes[offset + 1] = static_cast<char>(value >> 8);
}

inline void PutU32(std::string& bytes, size_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

inline void PutF32(std::string& bytes, size_t offset, float value) {
  PutU32(bytes, offset, std::bit_cast<uint32_t>(value));
}

// A text field: the text cut to the field, zeros behind it.
inline void PutText(std::string& bytes, size_t offset, size_t size, const std::string& text) {
  for (size_t i = 0; i < size; ++i) bytes[offset + i] = i < text.size() ? text[i] : '\0';
}

class LogBuilder {
 public:
  LogBuilder& Start(uint16_t year, uint8_t month, uint8_t day, uint8_t hour, uint8_t minute,
                    uint8_t second) {
    year_ = year;
    month_ = month;
    day_ = day;
    hour_ = hour;
    minute_ = minute;
    second_ = second;
    return *this;
  }
  LogBuilder& Name(std::string name) {
    name_ = std::move(name);
    return *this;
  }
  LogBuilder& Serial(std::string serial) {
    serial_ = std::move(serial);
    return *this;
  }
  LogBuilder& AddModule(const Module& module) {
    modules_.push_back(module);
    return *this;
  }
  // The module count written into the file header; by default the modules added.
  LogBuilder& ModuleCount(uint8_t count) {
    moduleCount_ = count;
    return *this;
  }
  LogBuilder& Record(uint8_t kind, uint8_t channel, uint32_t time, float raw, uint8_t status = 0) {
    std::string record(12, kUnused);
    record[0] = static_cast<char>(kind);
    record[1] = static_cast<char>(channel);
    record[3] = static_cast<char>(status);
    PutU32(record, 4, time);
    PutF32(record, 8, raw);
    records_ += record;
    return *this;
  }
  // Bytes behind the records as they stand, e.g. the unused rest of a block.
  LogBuilder& Raw(const std::string& bytes) {
    records_ += bytes;
    return *this;
  }

  std::string Header() const {
    std::string header(60, kUnused);
    PutU16(header, 2, year_);
    header[4] = static_cast<char>(month_);
    header[5] = static_cast<char>(day_);
    header[7] = static_cast<char>(hour_);
    header[8] = static_cast<char>(minute_);
    header[9] = static_cast<char>(second_);
    header[10] = static_cast<char>(moduleCount_ >= 0 ? moduleCount_ : static_cast<int>(modules_.size()));
    PutText(header, 12, 32, name_);
    PutText(header, 44, 16, serial_);
    return header;
  }

  static std::string ModuleHeader(const Module& module) {
    std::string bytes(112, kUnused);
    bytes[14] = static_cast<char>(module.kind);
    bytes[15] = static_cast<char>(module.mode);
    for (size_t i = 0; i < 4; ++i) {
      const Channel& channel = module.channels[i];
      const size_t at = 16 + 24 * i;
      PutU32(bytes, at + 0, channel.interval);
      PutU32(bytes, at + 4, channel.samples);
      PutText(bytes, at + 8, 8, channel.unit);
      PutF32(bytes, at + 16, channel.scale);
      bytes[at + 21] = static_cast<char>(channel.decimals);
    }
    return bytes;
  }

  std::string Build() const {
    std::string bytes = Header();
    for (const Module& module : modules_) bytes += ModuleHeader(module);
    return bytes + records_;
  }

 private:
  uint16_t year_ = 2024;
  uint8_t month_ = 3, day_ = 15, hour_ = 8, minute_ = 30, second_ = 0;
  std::string name_ = "Test log";
  std::string serial_ = "SN0001";
  int moduleCount_ = -1;
  std::vector<Module> modules_;
  std::string records_;
};

// A pressure module logging P1 (and P2 when p2Unit is given) every interval.
inline Module PressureModule(uint32_t interval, uint32_t samples, std::string p2Unit = "") {
  Module module;
  module.kind = 0;
  module.channels[0] = {interval, samples, "psi", 1.0f, 3};
  if (!p2Unit.empty()) module.channels[1] = {interval, samples, p2Unit, 1.0f, 3};
  return module;
}

// A voltage/current module logging Volts, Current and Temp every interval.
inline Module VoltCurrentModule(uint32_t interval, uint32_t samples, std::string tempUnit = "\xB0" "C") {
  Module module;
  module.kind = 1;
  module.channels[0] = {interval, samples, "V", 1.0f, 3};
  module.channels[1] = {interval, samples, "mA", 1.0f, 3};
  module.channels[3] = {interval, samples, tempUnit, 1.0f, 1};
  return module;
}

struct Converted {
  int result = 0;
  bool written = false;  // the output file exists
  std::string text;      // its bytes
};

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Converts log bytes given as a stream into output, then reads what was written.
inline Converted ConvertBytes(const std::string& bytes, const std::filesystem::path& output) {
  std::filesystem::remove(output);
  std::istringstream in(bytes);
  Converted converted;
  converted.result = datalog::ConvertLogFile(in, output);
  converted.written = std::filesystem::exists(output);
  if (converted.written) converted.text = ReadFile(output);
  return converted;
}

// Splits text into lines at CR LF. Empty when the text holds a CR or LF outside a
// CR LF pair or does not end with CR LF.
inline std::vector<std::string> CrLfLines(const std::string& text, std::string* error) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      *error = "text does not end with CR LF";
      return {};
    }
    std::string line = text.substr(start, end - start);
    if (line.find_first_of("\r\n") != std::string::npos) {
      *error = "stray CR or LF in line " + std::to_string(lines.size() + 1);
      return {};
    }
    lines.push_back(line);
    start = end + 2;
  }
  return lines;
}

// Splits one line by the rules of RFC 4180: quoted fields may hold commas and
// doubled quotes; a quote anywhere else is an error.
inline bool ParseCsvLine(const std::string& line, std::vector<std::string>* fields) {
  fields->clear();
  size_t i = 0;
  for (;;) {
    std::string field;
    if (i < line.size() && line[i] == '"') {
      for (++i;; ++i) {
        if (i >= line.size()) return false;
        if (line[i] == '"') {
          if (i + 1 < line.size() && line[i + 1] == '"') {
            field += '"';
            ++i;
          } else {
            ++i;
            break;
          }
        } else {
          field += line[i];
        }
      }
      if (i < line.size() && line[i] != ',') return false;
    } else {
      while (i < line.size() && line[i] != ',') {
        if (line[i] == '"') return false;
        field += line[i++];
      }
    }
    fields->push_back(field);
    if (i >= line.size()) return true;
    ++i;  // the comma
  }
}

// Checks converted text: CR LF after every line, and every line after the column
// line ("Sample,Time,...") a CSV record of 8 fields. Returns "" when sound.
inline std::string CheckCsvShape(const std::string& text) {
  std::string error;
  std::vector<std::string> lines = CrLfLines(text, &error);
  if (!error.empty()) return error;
  bool data = false;
  std::vector<std::string> fields;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (data) {
      if (!ParseCsvLine(lines[i], &fields)) return "line " + std::to_string(i + 1) + " is not CSV";
      if (fields.size() != 8) {
        return "line " + std::to_string(i + 1) + " has " + std::to_string(fields.size()) + " fields";
      }
    }
    if (lines[i].rfind("Sample,Time,", 0) == 0) data = true;
  }
  return data || lines.empty() ? "" : "no column line";
}

}  // namespace log_fixture
