#pragma once
// The folders the programs take their files from.

#include <ctime>
#include <string>

namespace platform {

// The folder of the running executable.
std::string ProgramFolder();
// Points ProgramFolder at folder instead (tests keep their lists and images in a
// folder of their own); an empty folder puts the executable's back.
void OverrideProgramFolder(const std::string& folder);
// The current folder, in full.
std::string CurrentFolder();
// The user's profile folder ($HOME).
std::string HomeFolder();

// Local time as strftime formats it ("%Y%m%d%H%M%S" and the like).
std::string FormatLocalTime(std::time_t t, const char* format);

}  // namespace platform
