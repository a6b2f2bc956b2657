#include "board_address/board_address.h"

bool ExactDecimal(const std::string& text, int low, int high, int& value) {
  // Longer than any number of the range, or with a leading zero: not one of its texts.
  if (text.empty() || text.size() > 10 || (text[0] == '0' && text.size() > 1)) return false;
  long long number = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + (c - '0');
  }
  if (number < low || number > high) return false;
  value = static_cast<int>(number);
  return true;
}

void GetBoardAddress(const std::string& text, uint8_t& target) {
  int value = 0;
  if (ExactDecimal(text, 1, 254, value)) target = static_cast<uint8_t>(value);
}
