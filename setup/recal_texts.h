#pragma once
// Texts the setup program's dialogs show for the device's recalibration statuses
// and for a read or write the device did not take; the boxes carry the caption "Error".

#include <string>

class cXmtrComm;

extern const char* const kDeviceReadError;   // "Device read error         "
extern const char* const kDeviceWriteError;  // "Device write error         "

// The message box text of a recalibration status (16 to 20, 33 to 35, 64 to 70);
// nullptr for any other.
const char* RecalStatusText(int status);
// The zero's own texts of statuses 64 to 70, with their trailing blanks.
const char* ZeroStatusText(int status);

// A box with text, the caption "Error" and the error icon.
void ShowErrorBox(const std::string& text);
// Where a loop of exchanges stops: true, after one "Device read error" box, when the
// last exchange found the port would not open or the line gone. A request that merely
// got no reply is false.
bool ReportLostLine(const cXmtrComm& comm);
