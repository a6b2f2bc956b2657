/*
 * Turns an S-record file into data a load can send, and words the boxes shown when a load fails.
 * ReadImage holds the one loop over the reader; ReadRecords and ReadImageInto supply the callback
 * that stores each record, so both refuse a file by the same tests. A refusal travels up as text,
 * empty meaning accepted, and no box appears until Accepted shows it. The failure texts take
 * status from the link, so build them before another exchange clears it.
 */
#include "modulelink/image_loader_support.h"

#include <algorithm>
#include <cstdio>

#include "modulelink/checked_image.h"
#include "modulelink/module_link.h"
#include "modulelink/srecord_reader.h"
#include "platform/profile.h"
#include "platform/ui.h"

namespace image_loader {
namespace {

const char* OperationName(Memory memory) {
  switch (memory) {
    case Memory::Ram: return "WriteDataToRAM";
    case Memory::Eeprom: return "WriteDataToEE";
    case Memory::Flash: return "WriteDataToFlash";
  }
  return "";
}

// The setting "CurrModule" (section "Product"): the module the productization works on.
std::string CurrentModuleName() {
  return platform::OpenProfile("Brenlow")->GetString("Product", "CurrModule", "");
}

}  // namespace

void ShowWarning(const std::string& text) {
  platform::ShowMessage(text, platform::MB_OK | platform::MB_ICONWARNING);
}

bool Accepted(const std::string& refused) {
  if (refused.empty()) return true;
  ShowWarning(refused);
  return false;
}

bool ProductizeClose() { return platform::OpenProfile("Brenlow")->GetInt("Addressing", "ProductizeClose", 0) == 1; }

std::string WriteFailureText(Memory memory, const CModuleLink& link) {
  std::string text = std::string(OperationName(memory)) + " failed!\n";
  if (ProductizeClose()) text += "Module: " + CurrentModuleName() + "\n";
  return text + "GStat: " + link.GStatText + "\nIStat: " + link.IStatText + " " + link.CurrentPort;
}

std::string EeBlockFailureText(const CModuleLink& link, bool withModule) {
  if (withModule) return "WriteDataToEE failed!\nModule: " + CurrentModuleName() + " " + link.CurrentPort;
  return "WriteDataToEE failed! " + link.CurrentPort;
}

std::string OpenRefusal(const std::string& file, const SRecordReader& reader) {
  return file + " could not be opened: " + reader.OpenError().reason;
}

std::string ImageRefusal(const std::string& reason, const std::string& file) { return reason + "\n" + file; }

std::string ReadImage(const std::string& file, const std::function<std::string(const SRecord&, int)>& take) {
  SRecordReader reader;
  if (!reader.Open(file)) return OpenRefusal(file, reader);
  SRecord record;
  SRecordReader::Status status;
  bool data = false;
  while ((status = reader.Next(record)) == SRecordReader::Status::Record) {
    data = true;
    if (!take) continue;
    const uint64_t length = reader.FileLength();
    // A length of zero would divide by zero, so it gives 0. A record whose line ends at byte 500
    // of 2000 gets 25.
    const int percent = length ? static_cast<int>(reader.BytesRead() * 100 / length) : 0;
    // The first refusal ends the read, but what take stored from earlier records remains: use the
    // result only when the returned text is empty.
    if (std::string refused = take(record, percent); !refused.empty()) return ImageRefusal(refused, file);
  }
  // Tested before data, because a file with good records ahead of a faulty one must still be
  // refused.
  if (status == SRecordReader::Status::Error) return ImageRefusal(reader.ErrorText(), file);
  if (data) return {};
  return ImageRefusal(reader.BytesRead() == 0 ? "The image file is empty" : "No data record in the image", file);
}

std::string ReadRecords(const std::string& file, RecordImage& image) {
  image = {};
  return ReadImage(file, [&](const SRecord& record, int percent) {
    image.Add(record, percent);
    return std::string();
  });
}

std::string ReadImageInto(const std::string& file, std::vector<uint8_t>& image, size_t limit, bool eeprom,
                          const char* name, uint32_t& highestEnd) {
  highestEnd = 0;
  return ReadImage(file, [&](const SRecord& record, int) -> std::string {
    const uint32_t address = eeprom ? record.Address16() : record.address;
    // Summed in 64 bits so that an address near 0xFFFFFFFF cannot wrap to a small end and pass.
    // With a limit of 0x8000, 16 bytes at 0x7FF0 end exactly there and fit; at 0x7FF1 they are
    // refused.
    const uint64_t end = static_cast<uint64_t>(address) + record.size;
    if (end > limit || end > image.size()) {
      char text[80];
      std::snprintf(text, sizeof text, "%s address outside of buffer: 0x%0*X", name, eeprom ? 4 : 6,
                    static_cast<unsigned>(address));
      return text;
    }
    std::copy(record.data, record.data + record.size, image.begin() + address);
    // Records may come in any order, so the last one need not end highest.
    highestEnd = std::max(highestEnd, static_cast<uint32_t>(end));
    return {};
  });
}

bool BuildImage(const std::string& file, std::vector<uint8_t>& image, size_t limit, bool eeprom,
                const char* name, uint32_t& highestEnd) {
  return Accepted(ReadImageInto(file, image, limit, eeprom, name, highestEnd));
}

bool BlockHoldsData(const std::vector<uint8_t>& image, size_t offset) {
  // A whole block must lie behind offset; buffers sized by BufferSize ensure it for block-aligned
  // offsets.
  const auto begin = image.begin() + static_cast<std::ptrdiff_t>(offset);
  return std::any_of(begin, begin + kBlockSize, [](uint8_t b) { return b != 0xFF; });
}

// Also runs after LoadRecords has closed the port itself, so ClosePort must bear a second call.
PortCloser::~PortCloser() { link_.ClosePort(); }

}  // namespace image_loader
