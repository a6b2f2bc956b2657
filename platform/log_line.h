#pragma once
// The line rule of the programs' text logs (Brenlow's log and the productization
// log): what a log line stores on disk.

#include <string>
#include <string_view>

namespace platform {

// The time stamp of a log line and of a log's file name: the local time now as
// yyyymmddhhmmss.
std::string LogStamp();

// "<stamp> <text>" and CR LF. A line feed inside text is stored as CR LF too, as a
// text-mode file stores it; one that already follows a CR is kept as it is.
std::string LogLine(std::string_view stamp, std::string_view text);

}  // namespace platform
