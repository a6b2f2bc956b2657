// Block loaders: the whole file is read into an erased (0xFF) memory image first,
// then the image goes to the module in 128-byte blocks at the block's offset.

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "modulelink/checked_image.h"
#include "modulelink/image_loader_support.h"
#include "modulelink/module_link.h"
#include "platform/clock.h"
#include "platform/pump.h"

using image_loader::BlockHoldsData;
using image_loader::BufferSize;
using image_loader::kBlockSize;
using image_loader::Memory;

namespace {

constexpr size_t kRamBuffer = 128000;
constexpr size_t kFlashBuffer = 150000;
// The whole 16-bit EEPROM address range, so that a 64 KB part is sent entire.
constexpr size_t kEepromBuffer = 65536;

// RAM and flash give a block this many attempts, then the load ends.
constexpr int kBlockAttempts = 4;
// Failed EEPROM writes one load tolerates in all.
constexpr int kEeFailuresAddressed = 3;
constexpr int kEeFailuresAtModule = 200;

constexpr unsigned kEeWritePauseMs = 20;
constexpr unsigned kFlashWritePauseMs = 20;
constexpr unsigned kEeSettleMs = 2000;

int Percent(size_t done, size_t whole) { return whole ? static_cast<int>(done * 100 / whole) : 0; }

size_t EepromBytes(int32_t sizeKB) {
  switch (sizeKB) {
    case 64: return 65536;
    case 32: return 32768;
    default: return 16384;
  }
}

// Sends every block of the first size bytes of image, each write followed by its
// 20 ms pause; a failed write is repeated until giveUp, asked with the number of
// writes of this load that have failed, returns the text that ends the load.
bool SendEepromImage(const std::vector<uint8_t>& image, size_t size, ProgressSink* progress,
                     const std::function<bool(uint16_t address, const uint8_t* bytes)>& write,
                     const std::function<std::optional<std::string>(int failures)>& giveUp) {
  bool result = false;
  int failures = 0;
  for (size_t offset = 0; offset < size; offset += kBlockSize) {
    ReportProgress(progress, Percent(offset + kBlockSize, size));
    platform::PumpMessages();
    while (!(result = write(static_cast<uint16_t>(offset), image.data() + offset))) {
      platform::SleepMs(kEeWritePauseMs);
      if (auto text = giveUp(++failures)) {
        image_loader::ShowWarning(*text);
        return false;
      }
    }
    platform::SleepMs(kEeWritePauseMs);
  }
  return result;
}

// RAM and flash: the blocks of an image that hold data, in order.
struct DataBlocks {
  Memory memory;
  size_t limit;  // image bytes: the last block stops here
  size_t blocks;
  unsigned pauseMs;  // before every write attempt
  std::function<int(size_t block)> percent;
  std::function<bool(uint8_t count, uint32_t address, const uint8_t* bytes)> write;
};

// Gives each block that holds data kBlockAttempts attempts; after the last failed one
// the failure text ends the load.
bool SendDataBlocks(CModuleLink& link, const std::vector<uint8_t>& image, ProgressSink* progress,
                    const DataBlocks& load) {
  bool result = false;
  for (size_t block = 0; block < load.blocks; ++block) {
    ReportProgress(progress, load.percent(block));
    platform::PumpMessages();
    const size_t offset = block * kBlockSize;
    if (!BlockHoldsData(image, offset)) continue;
    // An image that ends inside its last block: nothing past it is sent.
    const auto count = static_cast<uint8_t>(std::min(kBlockSize, load.limit - offset));
    result = false;
    for (int attempt = 0; attempt < kBlockAttempts && !result && !link.PortHandle.LineLost(); ++attempt) {
      if (load.pauseMs) platform::SleepMs(load.pauseMs);
      result = load.write(count, static_cast<uint32_t>(offset), image.data() + offset);
    }
    if (!result) {
      image_loader::ShowWarning(image_loader::WriteFailureText(load.memory, link));
      return false;
    }
  }
  // Also where the progress formula stops short of 100, as for a one-block flash image.
  if (result) ReportProgress(progress, 100);
  return result;
}

// The flash block loader's image of file; the result is ReadImageInto's.
std::string ReadFlashImage(const std::string& file, image_loader::MemoryImage& image) {
  image.bytes.assign(BufferSize(kFlashBuffer), 0xFF);
  return image_loader::ReadImageInto(file, image.bytes, kFlashBuffer, false, "Flash", image.highestEnd);
}

// Opens the port and sends the blocks of a flash image that hold data, up to the
// block of its highest address, wherever its record stood in the file.
bool SendFlashImage(CModuleLink& link, const image_loader::MemoryImage& image, ProgressSink* progress, int index) {
  // Only an image ReadFlashImage built holds every block it names.
  if (image.bytes.size() < BufferSize(kFlashBuffer) || image.highestEnd > kFlashBuffer) return false;
  image_loader::PortCloser closer(link);
  if (!link.OpenPort(true)) return false;
  const uint32_t highestEnd = image.highestEnd;
  const size_t lastBlock = highestEnd ? (highestEnd - 1) / kBlockSize : 0;
  const bool result = SendDataBlocks(
      link, image.bytes, progress,
      {Memory::Flash, kFlashBuffer, highestEnd ? lastBlock + 1 : 0, kFlashWritePauseMs,
       [&](size_t block) { return Percent(block, lastBlock); },
       [&](uint8_t count, uint32_t address, const uint8_t* bytes) {
         return link.WriteDataToFlash(count, index, address, bytes);
       }});
  link.ClosePort();
  ReportProgress(progress, 0);
  return result;
}

// The first address at or beyond from that holds a byte other than 0xFF.
std::optional<size_t> FirstDataFrom(const std::vector<uint8_t>& image, size_t from) {
  if (from >= image.size()) return std::nullopt;
  const auto at = std::find_if(image.begin() + static_cast<std::ptrdiff_t>(from), image.end(),
                               [](uint8_t b) { return b != 0xFF; });
  if (at == image.end()) return std::nullopt;
  return static_cast<size_t>(at - image.begin());
}

// What both EEPROM block loaders do once the image of file is built: the probe finds
// the part's size, which the image is held to and sent by. Data beyond the part
// would be lost without a word, so such an image is refused before any block goes
// out; 0xFF there is what the part holds anyway. Nothing when the port could not be
// opened: the load then ends at once.
std::optional<bool> LoadEepromImage(CModuleLink& link, const std::vector<uint8_t>& image, const std::string& file,
                                    ProgressSink* progress, uint8_t sourceNetwork, uint8_t area, int index,
                                    const std::function<bool(uint16_t address, const uint8_t* bytes)>& write,
                                    const std::function<std::optional<std::string>(int failures)>& giveUp) {
  link.DetectEESize(sourceNetwork, area, index);
  const size_t size = EepromBytes(link.EeSizeKB);
  if (const auto beyond = FirstDataFrom(image, size)) {
    char reason[96];
    std::snprintf(reason, sizeof reason, "EEPROM image holds data at 0x%04zX, beyond the %zu KB EEPROM", *beyond,
                  size / 1024);
    image_loader::ShowWarning(image_loader::ImageRefusal(reason, file));
    return false;
  }
  image_loader::PortCloser closer(link);
  if (!link.OpenPort(true)) return std::nullopt;
  const bool result = SendEepromImage(image, size, progress, write, giveUp);
  link.ClosePort();
  return result;
}

}  // namespace

bool CModuleLink::WriteRAMFromFileErase(ProgressSink* progress, int index, const std::string& file) {
  (void)ModuleList.at(static_cast<size_t>(index));
  ReportProgress(progress, 0);
  std::vector<uint8_t> image(BufferSize(kRamBuffer), 0xFF);
  uint32_t highestEnd = 0;
  if (!image_loader::BuildImage(file, image, kRamBuffer, false, "RAM", highestEnd)) return false;
  image_loader::PortCloser closer(*this);
  if (!OpenPort(false)) return false;

  const size_t size = Eeprom32K == 1 ? 32768 : 16384;
  const bool result = SendDataBlocks(
      *this, image, progress,
      {Memory::Ram, kRamBuffer, size / kBlockSize, 0, [&](size_t block) { return Percent((block + 1) * kBlockSize, size); },
       [&](uint8_t count, uint32_t address, const uint8_t* bytes) {
         return WriteDataToRAM(count, index, address, bytes);
       }});
  ClosePort();
  ReportProgress(progress, 0);
  return result;
}

bool CModuleLink::WriteFlashFromFileErase(ProgressSink* progress, const std::string& file, int index) {
  (void)ModuleList.at(static_cast<size_t>(index));
  ReportProgress(progress, 0);
  image_loader::MemoryImage image;
  if (!image_loader::Accepted(ReadFlashImage(file, image))) return false;
  return SendFlashImage(*this, image, progress, index);
}

bool CModuleLink::WriteFlashFromFileErase(ProgressSink* progress, const image_loader::MemoryImage& image, int index) {
  (void)ModuleList.at(static_cast<size_t>(index));
  ReportProgress(progress, 0);
  return SendFlashImage(*this, image, progress, index);
}

bool CModuleLink::CheckFlashImage(const std::string& file, bool largeBlocks, std::string& refused,
                                  image_loader::FlashImage& image) {
  if (largeBlocks) {
    refused = ReadFlashImage(file, image.emplace<image_loader::MemoryImage>());
  } else {
    refused = image_loader::ReadRecords(file, image.emplace<image_loader::RecordImage>());
  }
  return image_loader::Accepted(refused);
}

bool CModuleLink::WriteEEFromFileErase(int index, const std::string& file, ProgressSink* progress,
                                       uint8_t sourceNetwork) {
  (void)ModuleList.at(static_cast<size_t>(index));
  EeModuleOverride = 0;
  ReportProgress(progress, 0);
  bool result = false;
  std::vector<uint8_t> image(kEepromBuffer, 0xFF);
  uint32_t highestEnd = 0;
  // Probed only once the image is sound, so a bad file leaves the module untouched.
  if (image_loader::BuildImage(file, image, kEepromBuffer, true, "EEPROM", highestEnd)) {
    const auto loaded = LoadEepromImage(
        *this, image, file, progress, sourceNetwork, 8, index,
        [&](uint16_t address, const uint8_t* bytes) { return WriteDataToEE(kBlockSize, index, address, bytes); },
        [&](int failures) -> std::optional<std::string> {
          // Read at each failure: productization may have set it meanwhile.
          if (image_loader::ProductizeClose()) return image_loader::EeBlockFailureText(*this, true);
          if (failures >= kEeFailuresAddressed || PortHandle.LineLost()) return image_loader::EeBlockFailureText(*this, false);
          return std::nullopt;
        });
    if (!loaded) return false;
    result = *loaded;
  }
  ReportProgress(progress, 0);
  platform::SleepMs(kEeSettleMs);
  return result;
}

bool CModuleLink::WriteEEFromFileEraseAtModule(int index, const std::string& file, ProgressSink* progress,
                                               uint8_t sourceNetwork, uint8_t module) {
  (void)ModuleList.at(static_cast<size_t>(index));
  // The probe's reads and writes go to module; nothing after this load does.
  struct OverrideScope {
    uint8_t& value;
    ~OverrideScope() { value = 0; }
  } scope {EeModuleOverride};
  EeModuleOverride = module;
  ReportProgress(progress, 0);
  std::vector<uint8_t> image(kEepromBuffer, 0xFF);
  uint32_t highestEnd = 0;
  if (!image_loader::BuildImage(file, image, kEepromBuffer, true, "EEPROM", highestEnd)) return false;
  const auto loaded = LoadEepromImage(
      *this, image, file, progress, sourceNetwork, 9, index,
      [&](uint16_t address, const uint8_t* bytes) { return WriteEEBlockAtModule(address, bytes, module); },
      [&](int failures) -> std::optional<std::string> {
        if (failures >= kEeFailuresAtModule || PortHandle.LineLost()) return image_loader::EeBlockFailureText(*this, false);
        return std::nullopt;
      });
  if (!loaded) return false;
  ReportProgress(progress, 0);
  return *loaded;
}
