#pragma once
// The main window lists ports as "COM1" to "COM20"; ports 10 and above are opened
// and stored by their device names "\\.\COM10" to "\\.\COM20".

#include <string>

// "COM10".."COM20" -> "\\.\COM10".."\\.\COM20"; any other text unchanged.
std::string PortDeviceName(const std::string& shown);
// "\\.\COM10".."\\.\COM20" -> "COM10".."COM20"; any other text unchanged.
std::string PortShownName(const std::string& device);
