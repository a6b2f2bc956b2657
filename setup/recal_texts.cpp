/*
 * Turns device status codes into message text and shows failures in an error box. The two lookups
 * return nullptr for a status they have no text for, so a caller tests the result before handing
 * it to ShowErrorBox, whose std::string cannot be built from a null pointer.
 */
#include "setup/recal_texts.h"

#include "platform/ui.h"
#include "xmtrlink/xmtr_comm.h"

const char* const kDeviceReadError = "Device read error         ";
const char* const kDeviceWriteError = "Device write error         ";

const char* RecalStatusText(int status) {
  switch (status) {
    case 16: return "M too low";
    case 17: return "M too high";
    case 18: return "N too low";
    case 19: return "N too high";
    case 20: return "Cal expired";
    case 33: return "Meas hard over range";
    case 34: return "Temp soft over range";
    case 35: return "Temp hard over range";
    case 64: return "Recal not allowed";
    case 65: return "Too far from zero";
    case 66: return "Point out of range";
    case 67: return "Point beyond limit";
    case 68: return "Recal script error";
    case 69: return "Recal point error";
    case 70: return "Recal command out of sequence";
    default: return nullptr;
  }
}

// Status 33 has a text in RecalStatusText but gives nullptr here.
const char* ZeroStatusText(int status) {
  switch (status) {
    case 64: return "Recal not allowed         ";
    case 65: return "Too far from zero         ";
    case 66: return "Point out of range        ";
    case 67: return "Point beyond limit         ";
    case 68: return "Recal script error         ";
    case 69: return "Recal point error          ";
    case 70: return "Recal command out of sequence       ";
    default: return nullptr;
  }
}

void ShowErrorBox(const std::string& text) {
  platform::GetUi().MessageBox(text, "Error", platform::MB_OK | platform::MB_ICONERROR);
}

// Shows the box on each call while LineGone is set, so a loop must stop at the first true or the
// user sees it again.
bool ReportLostLine(const cXmtrComm& comm) {
  if (!comm.LineGone) return false;
  ShowErrorBox(kDeviceReadError);
  return true;
}
