/*
 * Turns a status byte into English text by a linear search through one of two constant tables. The
 * same byte can mean different things in each, so the caller must choose the function that matches
 * where the byte came from. The Known functions report a miss as an empty optional, and the
 * TextFor functions build on them, putting a hexadecimal message in its place.
 */
#include "modulelink/status_text.h"

#include <cstdio>

namespace {

struct CodeText {
  uint8_t code;
  const char* text;
};

constexpr CodeText kGeneral[] = {
    {0x00, "Good"},
    {0x01, "Instrument busy, message discarded"},
    {0x02, "Message CRC invalid, message discarded"},
    {0x03, "Message incomplete after timeout, message discarded"},
    {0x10, "Command 1 not supported or invalid"},
    {0x11, "Command 2 not supported or invalid"},
    {0x12, "Command 3 not supported or invalid"},
    {0x13, "Command 1 not supported in current mode"},
    {0x14, "Command 2 not supported in current mode"},
    {0x15, "Command 3 not supported in current mode"},
    {0xF0, "POST failed"},
    {0xF1, "Hardware missing / incomplete / failed"},
    {0xF2, "Main program not loaded, bootloader only"},
    {0xF3, "Memory map blank / not loaded"},
    {0xF4, "Memory map type / version unsupported"},
};

// Codes overlap with kGeneral: 0x10 is an unsupported command there but a missing calibration cell
// here.
constexpr CodeText kIndividual[] = {
    {0x00, "Good"},
    {0x01, "EU invalid"},
    {0x02, "Mem/data location invalid"},
    {0x03, "Sensor not present / invalid"},
    {0x04, "Mem/data get/set failed"},
    {0x05, "Cmd1/2/3 not supported this channel"},
    {0x0F, "General fail"},
    {0x10, "Can't find cal. cell, m too low"},
    {0x11, "Can't find cal. cell, m too high"},
    {0x12, "Can't find cal. cell, n too low"},
    {0x13, "Can't find cal. cell, n too high"},
    {0x14, "Calibration expired"},
    {0x20, "Meas. soft overrange"},
    {0x21, "Meas. hard overrange"},
    {0x22, "Temp. soft overrange"},
    {0x23, "Temp. hard overrang"},
    {0x30, "Sim. value too high"},
    {0x31, "Sim. value too low"},
    {0x40, "Field recal not allowed"},
    {0x41, "Too far from zero to zero"},
    {0x42, "Recal point outside valid range"},
    {0x43, "Recal point error beyond limit"},
    {0x44, "General recal script error"},
    {0x45, "General recal point library error"},
    {0x46, "Recal cmd out of sequence"},
};

// N is deduced from the array, so a row can be added without touching a count. The first match
// wins, so a repeated code further down would not be reached.
template <size_t N>
std::optional<std::string> Lookup(const CodeText (&table)[N], uint8_t code) {
  for (const auto& entry : table) {
    if (entry.code == code) return std::string(entry.text);
  }
  return std::nullopt;
}

// The longest result is 15 characters of prefix, two digits and the terminator, 18 of the 32
// bytes. %x pads nothing: 0x0A gives "Unknown Error: a".
std::string Unknown(uint8_t code) {
  char text[32];
  std::snprintf(text, sizeof text, "Unknown Error: %x", static_cast<unsigned>(code));
  return text;
}

}  // namespace

std::optional<std::string> KnownGStatText(uint8_t code) { return Lookup(kGeneral, code); }
std::optional<std::string> KnownIStatText(uint8_t code) { return Lookup(kIndividual, code); }

std::string GStatTextFor(uint8_t code) { return KnownGStatText(code).value_or(Unknown(code)); }
std::string IStatTextFor(uint8_t code) { return KnownIStatText(code).value_or(Unknown(code)); }
