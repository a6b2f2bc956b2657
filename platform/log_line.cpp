/*
 * Builds log text in memory and leaves storing it to the caller; the stamp follows the installed
 * clock, so a test clock controls it.
 */
#include "platform/log_line.h"

#include "platform/clock.h"
#include "platform/folders.h"

namespace platform {

std::string LogStamp() { return FormatLocalTime(GetClock().Now(), "%Y%m%d%H%M%S"); }

std::string LogLine(std::string_view stamp, std::string_view text) {
  std::string line;
  line.reserve(stamp.size() + text.size() + 8);
  line.append(stamp);
  line += ' ';
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) line += '\r';
    line += text[i];
  }
  line += "\r\n";
  return line;
}

}  // namespace platform
