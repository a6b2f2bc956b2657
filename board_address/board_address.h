#pragma once
// Texts of addresses kept in the settings, turned back into numbers. Only the plain
// decimal numbers of a range count: no sign, no leading zero, no blanks; any other
// text leaves the target as it was. Both programs convert the transmitter's network
// address ("CommBoardAddress") with GetBoardAddress.

#include <cstdint>
#include <string>

// value := the number when text is exactly one of the decimal numbers low to high.
bool ExactDecimal(const std::string& text, int low, int high, int& value);

// target := the number of "1" to "254".
void GetBoardAddress(const std::string& text, uint8_t& target);
