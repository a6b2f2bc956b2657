/*
 * Matches whole one-letter words and ignores the flag argument, so a bare p selects the same form
 * as /p.
 */
#include "programmer/command_line.h"

void CCmdLine::ParseParam(const std::string& param, bool, bool) {
  if (param == "l") NoLogSwitch = 1;
}

void BrenlowCommandLine::ParseParam(const std::string& param, bool, bool) {
  // An empty word, left by a lone "/", stops here before param[0] is read.
  if (param.size() != 1) return;
  switch (param[0]) {
    case 'p': case 'P': ProductizeSwitch = 1; AdvancedSwitch = 0; FinalizeSwitch = 0; break;
    case 'a': case 'A': ProductizeSwitch = 0; AdvancedSwitch = 1; FinalizeSwitch = 0; break;
    case 'f': case 'F': ProductizeSwitch = 0; AdvancedSwitch = 0; FinalizeSwitch = 1; break;
    default: break;
  }
}
