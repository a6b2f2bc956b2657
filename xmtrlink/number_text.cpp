#include "xmtrlink/number_text.h"

#include <array>
#include <charconv>
#include <cmath>

namespace {

constexpr int kDefaultPrecision = 6;

size_t SkipBlanks(const std::string& text, size_t at) {
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  return at;
}

// Parses a number at the front of [first, last); returns where it ended, or first.
const char* ParseFront(const char* first, const char* last, double& value) {
  const char* at = first;
  bool plus = at < last && *at == '+';
  if (plus) ++at;
  // from_chars takes no leading '+', and a sign after it is no number.
  if (plus && at < last && *at == '-') return first;
  auto [end, ec] = std::from_chars(at, last, value, std::chars_format::general);
  if (ec != std::errc() || !std::isfinite(value)) return first;
  return end;
}

}  // namespace

std::string FormatFixed(double value, int width, int precision) {
  if (precision < 0) precision = kDefaultPrecision;
  // The largest float has 39 integer digits; a precision is at most a signed byte.
  std::array<char, 512> buffer {};
  auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                 std::chars_format::fixed, precision);
  std::string text = ec == std::errc() ? std::string(buffer.data(), end) : std::string();
  if (width > 0 && text.size() < static_cast<size_t>(width)) {
    text.insert(0, static_cast<size_t>(width) - text.size(), ' ');
  }
  return text;
}

bool ParseNumber(const std::string& text, double& value) {
  size_t begin = SkipBlanks(text, 0);
  const char* first = text.data() + begin;
  const char* last = text.data() + text.size();
  double parsed = 0;
  const char* end = ParseFront(first, last, parsed);
  if (end == first) return false;
  if (SkipBlanks(text, static_cast<size_t>(end - text.data())) != text.size()) return false;
  value = parsed;
  return true;
}

double LeadingNumber(const std::string& text) {
  size_t begin = SkipBlanks(text, 0);
  double value = 0;
  const char* first = text.data() + begin;
  return ParseFront(first, text.data() + text.size(), value) == first ? 0.0 : value;
}
