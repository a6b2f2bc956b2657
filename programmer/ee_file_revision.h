#pragma once
// Whether an EEPROM image is newer than the one a module holds: the main window
// asks before it loads each EEPROM image of an update.

#include <cstdint>
#include <string>

class CModuleLink;

// The EEPROM revision rule: an image is newer when its major revision equals the
// stored one and its minor revision is greater. Stored bytes of 0xFF (blank memory)
// count as 0; the texts are read as decimal numbers.
bool IsEERevisionNewer(uint8_t storedMajor, uint8_t storedMinor, const std::string& majorText,
                       const std::string& minorText);

enum class EERevisionCheck {
  Newer,
  NotNewer,
  Unread,  // the stored revision could not be read: neither answer holds
};

// Main window: whether an EEPROM image of revision majorText.minorText is newer
// than the revision stored at 0x52 (major) and 0x54 (minor) of EEPROM area `area`
// of module moduleIndex of the link's module list. A failed read tells nothing
// about the module, so it is Unread, for the caller to fail on: taken as not
// newer, it would skip an image the area may still need. The caller shows
// "Updating device" when the image is newer.
EERevisionCheck IsEEFileNewer(CModuleLink& link, int moduleIndex, const std::string& majorText,
                              const std::string& minorText, uint8_t area);
