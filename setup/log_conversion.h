#pragma once
// Conversion of a binary data log into comma-separated text: header lines, a
// mode line, a column line and one line per sample time (Sample, Time, P1, P2,
// Volts, Current, Temp, Status), each ended by CR LF. The log is read as a stream
// and every line is written as soon as it is complete, so memory does not grow
// with the log. Questions and failures go to platform::GetUi().

#include <cstdint>
#include <filesystem>
#include <iosfwd>

namespace datalog {

// Most data lines a log may ask for. A damaged header can ask for billions of
// lines that a short file would then be padded up to; such a log is refused.
constexpr uint32_t kMaxRowCount = 10'000'000;

// Converts the log file at inputPath into the text file at outputPath.
// Returns 1 on success, 0 on failure (the user has seen why).
int ConvertLogFile(const std::filesystem::path& inputPath, const std::filesystem::path& outputPath);

// The same from a stream of log bytes.
int ConvertLogFile(std::istream& input, const std::filesystem::path& outputPath);

}  // namespace datalog
