#pragma once
// Texts of the general status (GStat, frame byte 8) and the individual status
// (IStat, frame byte 12) that a module reports in each reply.

#include <cstdint>
#include <optional>
#include <string>

// The general table's text for code, or nothing for a code the table lacks.
std::optional<std::string> KnownGStatText(uint8_t code);
// The individual table's text for code, or nothing for a code the table lacks.
std::optional<std::string> KnownIStatText(uint8_t code);

// The texts with "Unknown Error: %x" for codes the tables lack.
std::string GStatTextFor(uint8_t code);
std::string IStatTextFor(uint8_t code);
