#pragma once
// The settings texts that name a module or a port, turned back into the numbers of
// an address block. A text counts only when it is exactly one of the table's
// texts; any other, the empty text included, leaves the target as it was. The
// network address ("CommBoardAddress") goes through GetBoardAddress.

#include <cstdint>
#include <string>

#include "board_address/board_address.h"

// "16" to "112" ("QPIAddress").
void GetModuleAddress(const std::string& text, int32_t& target);
// "COM1" to "COM9", "\\.\COM10" to "\\.\COM100" ("Port").
void GetPortNumber(const std::string& text, int32_t& target);
void GetPortNumber(const std::string& text, uint8_t& target);
// "16" to "112" ("CommModule").
void GetCommModule(const std::string& text, uint8_t& target);
