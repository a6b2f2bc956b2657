#pragma once
// The productization log: one text file per product run beside the program, named
// from the product, the serial number, the port and the time of its first line.
// Step 2 writes its run into it and hands the path on; step 3 goes on writing into
// the same file, or starts its own when it was handed none.

#include <string>

class ProductizeLog {
 public:
  // How a log that does not open is reported: step 2 shows "error opening
  // logfile!" before the file error itself, step 3 only the file error.
  enum class OpenFailure { ErrorBoxFirst, FileErrorOnly };
  explicit ProductizeLog(OpenFailure failure) : failure_(failure) {}

  // Appends "<yyyymmddhhmmss> <text>" and CR LF, line feeds inside text as CR LF
  // (platform::LogLine). The first line of a log without a path names the file in
  // the program folder. The file is opened for each line and closed again. False,
  // after the boxes, when the line could not be written.
  bool WriteLog(const std::string& text);

  // "<product>_<serial>_<port>_<stamp>.log". Product and serial are cut to a bounded
  // length; every character outside letters, digits, ".", "_" and "-" becomes "_".
  static std::string FileName(const std::string& product, const std::string& serial, const std::string& port,
                              const std::string& stamp);
  // The port part of the name: "COM2" to "COM20", also from "\\.\COM10" to
  // "\\.\COM20"; any other port gives an empty part.
  static std::string PortPart(const std::string& currentPort);

  // What a new file is named after; the owning form sets them when it opens.
  std::string Product;
  std::string SerialNumber;
  std::string Port;
  // The full path; empty until the first line fixes it (or a caller hands one over).
  std::string LogFilePath;

  // The longest product or serial part of a file name.
  static constexpr size_t kNamePartMax = 40;

 private:
  OpenFailure failure_;
};
