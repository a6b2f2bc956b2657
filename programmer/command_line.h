#pragma once
// Brenlow's two command-line parsers. Every argument after the program name is
// offered in turn, with one leading "/" or "-" removed; words that are no switch
// of a parser are ignored without a message.

#include <cstdint>
#include <string>
#include <vector>

// Offers each argument (without one leading "/" or "-") to parse.
template <typename Parser>
void ParseCommandLine(Parser& parser, const std::vector<std::string>& arguments) {
  for (const std::string& argument : arguments) {
    bool flag = !argument.empty() && (argument[0] == '/' || argument[0] == '-');
    parser.ParseParam(flag ? argument.substr(1) : argument, flag, false);
  }
}

// The first parser: "l" (exactly, lower case) switches the main window's log off.
class CCmdLine {
 public:
  void ParseParam(const std::string& param, bool flag, bool last);
  uint8_t NoLogSwitch = 0;
};

// The second parser: "p", "a" or "f" in any case run productization step 1, the
// advanced form or the finalization form instead of the main window; each clears
// the other two, so the last one wins.
class BrenlowCommandLine {
 public:
  void ParseParam(const std::string& param, bool flag, bool last);
  int32_t ProductizeSwitch = 0;
  int32_t AdvancedSwitch = 0;
  int32_t FinalizeSwitch = 0;
};
