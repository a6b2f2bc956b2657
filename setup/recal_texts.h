#pragma once
// Texts the setup program's dialogs show for the device's recalibration statuses
// and for a write the device did not take; the boxes carry the caption "Error".

#include <string>

extern const char* const kDeviceWriteError;  // "Device write error         "

// The message box text of a recalibration status (16 to 20, 33 to 35, 64 to 70);
// nullptr for any other.
const char* RecalStatusText(int status);
// The zero's own texts of statuses 64 to 70, with their trailing blanks.
const char* ZeroStatusText(int status);

// A box with text, the caption "Error" and the error icon.
void ShowErrorBox(const std::string& text);
