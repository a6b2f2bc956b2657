// The EEPROM size probe. A part smaller than 64 KB mirrors the higher addresses
// onto the lower ones: a marker written at 0x8000 shows at 0x0000 on a 32 KB part,
// and all three markers land in one cell on a 16 KB part.

#include <array>

#include "modulelink/module_link.h"

namespace {

constexpr uint8_t kProbeBytes = 128;
constexpr std::array<uint16_t, 3> kProbeAddress = {0x0000, 0x4000, 0x8000};
constexpr std::array<uint8_t, 3> kMarker = {0x55, 0xAA, 0xBB};

}  // namespace

void CModuleLink::DetectEESize(uint8_t sourceNetwork, uint8_t area, int index) {
  EeSizeKB = 0;
  // A read without a reply is made once more; a reply without all the bytes (a
  // status error carries none) does not deliver them either.
  auto read = [&](uint16_t address, uint8_t* destination, uint8_t count) {
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (ReadEEBlock(index, address, destination, count, sourceNetwork, area)) return true;
      if (ReplyLength) return false;
    }
    return false;
  };

  std::array<std::array<uint8_t, kProbeBytes>, 3> saved {};
  for (size_t i = 0; i < saved.size(); ++i) {
    // Without the bytes that were there, the markers could not be taken back.
    if (!read(kProbeAddress[i], saved[i].data(), kProbeBytes)) {
      EeSizeKB = 16;
      return;
    }
  }

  for (size_t i = 0; i < kMarker.size(); ++i) WriteEEByte(index, kProbeAddress[i], kMarker[i], sourceNetwork, area);
  std::array<uint8_t, 3> back {};
  for (size_t i = 0; i < back.size(); ++i) read(kProbeAddress[i], &back[i], 1);

  if (back == kMarker) {
    EeSizeKB = 64;
  } else if (back[0] == kMarker[2] && back[1] == kMarker[1] && back[2] == kMarker[2]) {
    EeSizeKB = 32;  // 0x8000 is 0x0000
  } else {
    EeSizeKB = 16;
  }

  // Every probed cell gets its byte back. Mirrored addresses saved the same byte, so
  // the order cannot matter; the last marker written goes first all the same.
  for (size_t i = kProbeAddress.size(); i-- > 0;) {
    WriteEEByte(index, kProbeAddress[i], saved[i][0], sourceNetwork, area);
  }
}
