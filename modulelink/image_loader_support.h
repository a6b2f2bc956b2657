#pragma once
// What the record loaders, the block loaders and the EEPROM size probe share: the
// boxes they show, their failure texts, and building a memory image from a file.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CModuleLink;
struct SRecord;
class SRecordReader;

namespace image_loader {

class RecordImage;

// The write operation a failure text names.
enum class Memory { Ram, Eeprom, Flash };

// A warning box with an OK button.
void ShowWarning(const std::string& text);
// True when refused (a box text) is empty; otherwise shows it.
bool Accepted(const std::string& refused);

// The setting "ProductizeClose" (section "Addressing"), read now.
bool ProductizeClose();

// "WriteDataTo... failed!" with the link's status texts and current port; the
// "Module:" form while "ProductizeClose" is 1.
std::string WriteFailureText(Memory memory, const CModuleLink& link);
// The EEPROM block loaders' shorter text, which names no status. withModule: the
// "Module:" form (the loader of the addressed module while "ProductizeClose" is 1).
std::string EeBlockFailureText(const CModuleLink& link, bool withModule);

// The box texts of an image file that is refused: it cannot be opened (the
// reader's reason), or what is wrong in it, on a line above the file's path.
std::string OpenRefusal(const std::string& file, const SRecordReader& reader);
std::string ImageRefusal(const std::string& reason, const std::string& file);

// Reads the image file whole through the S-record reader and hands each data
// record to take, with the progress a record load shows once it is written (the
// file read up to its line against its length); take returns why it refuses the
// record (empty: taken). The result is the text of the box that refuses the file,
// naming the file and the reason: it cannot be opened, a record is not sound or not
// taken, or it holds no data record. Empty when the file is a sound image.
std::string ReadImage(const std::string& file,
                      const std::function<std::string(const SRecord&, int percent)>& take = {});
// The file's data records, for a record load: the result is ReadImage's.
std::string ReadRecords(const std::string& file, RecordImage& image);

// Reads an image file into image, which the caller has filled with 0xFF and sized
// to at least limit bytes, rounded up to whole blocks. eeprom: records use their
// 16-bit address. A record ending beyond limit is refused with "<name> address
// outside of buffer: 0x..." (name "Flash", "RAM", "EEPROM"). highestEnd receives
// one past the highest address written. The result is ReadImage's.
std::string ReadImageInto(const std::string& file, std::vector<uint8_t>& image, size_t limit, bool eeprom,
                          const char* name, uint32_t& highestEnd);
// ReadImageInto for a load: shows the box and returns false when the file is refused.
bool BuildImage(const std::string& file, std::vector<uint8_t>& image, size_t limit, bool eeprom,
                const char* name, uint32_t& highestEnd);

constexpr size_t kBlockSize = 128;
// Bytes of an image buffer of limit bytes: whole blocks, so the last one can be sent.
constexpr size_t BufferSize(size_t limit) { return (limit + kBlockSize - 1) / kBlockSize * kBlockSize; }

// True when the 128 bytes at offset hold anything but 0xFF.
bool BlockHoldsData(const std::vector<uint8_t>& image, size_t offset);

// Closes the link's port on every way out of a load.
class PortCloser {
 public:
  explicit PortCloser(CModuleLink& link) : link_(link) {}
  ~PortCloser();
  PortCloser(const PortCloser&) = delete;
  PortCloser& operator=(const PortCloser&) = delete;

 private:
  CModuleLink& link_;
};

}  // namespace image_loader
