#pragma once
// The setup program numbers its ports 1 to 100: "COM1" to "COM9", then the device
// names "\\.\COM10" to "\\.\COM100".

#include <string>

constexpr int kFirstPortNumber = 1;
constexpr int kLastPortNumber = 100;

// The port name of a number from 1 to 100; empty for any other number.
std::string PortNameForNumber(int number);
