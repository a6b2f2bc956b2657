#pragma once
// Numbers as the transmitter's texts show them and as users type them. Both ways
// ignore the C library's locale: a value is always written and read with ".".

#include <string>

// printf's "%*.*f": at least width characters, padded with blanks on the left;
// a negative precision means the default of six decimals.
std::string FormatFixed(double value, int width, int precision);

// The whole text, blanks around it allowed, as a finite decimal number
// ("12.5", "-3", "+1e3"); false for anything else, the empty text included.
bool ParseNumber(const std::string& text, double& value);

// The decimal number the text starts with (after blanks), 0 when it starts with none.
double LeadingNumber(const std::string& text);
