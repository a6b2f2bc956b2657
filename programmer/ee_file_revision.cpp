/*
 * Reads a module's stored EEPROM revision over the link and compares it with an image's revision
 * texts, keeping the rule apart from the module access.
 */
#include "programmer/ee_file_revision.h"

#include "modulelink/module_link.h"
#include "programmer/catalog_text.h"

namespace {

// Where an EEPROM image's revision is stored: major at 0x52, minor at 0x54.
constexpr uint32_t kEeRevisionAt = 0x52;
// Three bytes from 0x52 reach 0x54, so major lands in MemoryData[0] and minor in MemoryData[2].
constexpr uint8_t kEeRevisionBytes = 3;

}  // namespace

bool IsEERevisionNewer(uint8_t storedMajor, uint8_t storedMinor, const std::string& majorText,
                       const std::string& minorText) {
  auto stored = [](uint8_t b) -> uint32_t { return b == 0xFF ? 0 : b; };
  uint32_t major = ReadUnsigned32(majorText, 10);
  uint32_t minor = ReadUnsigned32(minorText, 10);
  // Stored bytes 01 FF count as 1.0, so image 1.2 is newer; image 2.0 is not, since the majors
  // differ.
  return major == stored(storedMajor) && minor > stored(storedMinor);
}

EERevisionCheck IsEEFileNewer(CModuleLink& link, int moduleIndex, const std::string& majorText,
                              const std::string& minorText, uint8_t area) {
  // at() throws when moduleIndex is outside the list, a negative one included.
  const stModule& module = link.ModuleList.at(static_cast<size_t>(moduleIndex));
  stAddress address {kPcAddress, kPcAddress, kPcAddress, module.NET, module.BRI, module.MOD};
  if (!link.ReadMemoryBlock(kEeRevisionAt, address, area, kEeRevisionBytes)) return EERevisionCheck::Unread;
  return IsEERevisionNewer(link.MemoryData[0], link.MemoryData[2], majorText, minorText) ? EERevisionCheck::Newer
                                                                                        : EERevisionCheck::NotNewer;
}
