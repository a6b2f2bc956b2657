/*
 * Appends stamped lines to a text file whose name is settled once. The first WriteLog without a
 * path builds the name from Product, SerialNumber, Port and the time, and keeps it in LogFilePath.
 * Later changes to those three members therefore have no effect until LogFilePath is cleared or
 * replaced.
 */
#include "productize/productize_log.h"

#include <filesystem>

#include "platform/atomic_file.h"
#include "platform/folders.h"
#include "platform/log_line.h"
#include "platform/ui.h"
#include "programmer/port_names.h"

namespace {

// A name part that every file system takes and that cannot leave the folder.
std::string FileNamePart(const std::string& text, size_t maxLength) {
  // The cut and the replacement work on bytes, so one accented letter in UTF-8 becomes two
  // underscores.
  std::string part = text.substr(0, maxLength);
  for (char& c : part) {
    const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                      c == '_' || c == '-';
    if (!kept) c = '_';
  }
  return part;
}

}  // namespace

std::string ProductizeLog::PortPart(const std::string& currentPort) {
  const std::string shown = PortShownName(currentPort);
  // Comparing with whole names keeps anything but a listed port out of the file name; "COM21"
  // gives an empty part, not "COM2".
  for (int n = 2; n <= 20; ++n) {
    if (shown == "COM" + std::to_string(n)) return shown;
  }
  return {};
}

std::string ProductizeLog::FileName(const std::string& product, const std::string& serial, const std::string& port,
                                    const std::string& stamp) {
  // Product "QX 1/B", serial "77" and port "COM7" give "QX_1_B_77_COM7_<stamp>.log"; with an empty
  // port part two underscores meet before the stamp.
  return FileNamePart(product, kNamePartMax) + "_" + FileNamePart(serial, kNamePartMax) + "_" +
         FileNamePart(PortPart(port), 8) + "_" + FileNamePart(stamp, 14) + ".log";
}

bool ProductizeLog::WriteLog(const std::string& text) {
  // Taken once, so that the stamp in a new file's name equals the one on its first line.
  const std::string stamp = platform::LogStamp();
  if (LogFilePath.empty()) {
    // The path stays set even if the append below fails, so the next call tries the same file
    // again.
    LogFilePath = (std::filesystem::path(platform::ProgramFolder()) / FileName(Product, SerialNumber, Port, stamp))
                      .string();
  }
  platform::FileError error;
  if (platform::AppendToFile(LogFilePath, platform::LogLine(stamp, text), &error)) return true;
  if (!error.opened) {
    if (failure_ == OpenFailure::ErrorBoxFirst) {
      platform::GetUi().MessageBox("error opening logfile!", "Error", platform::MB_OK | platform::MB_ICONWARNING);
    }
    platform::ShowMessage(LogFilePath + " could not be opened: " + error.reason,
                          platform::MB_OK | platform::MB_ICONWARNING);
  } else {
    // A full disk loses the line: say so rather than carry on as if it were kept.
    platform::ShowMessage(LogFilePath + " could not be written: " + error.reason,
                          platform::MB_OK | platform::MB_ICONWARNING);
  }
  return false;
}
