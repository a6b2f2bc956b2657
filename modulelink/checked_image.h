#pragma once
// An image file read whole and found sound, held in memory as the loader it was read
// for sends it. A load sends from here, never from the file again: what was checked
// is what reaches the module, whatever happens to the file meanwhile.

#include <cstddef>
#include <cstdint>
#include <variant>
#include <vector>

#include "modulelink/srecord_reader.h"

namespace image_loader {

// The data records of a file in file order, as the record loaders send them.
class RecordImage {
 public:
  // percent: the progress a load shows once the record is written, the file read up
  // to its line against the file's length.
  void Add(const SRecord& record, int percent) {
    records_.push_back({record.address, bytes_.size(), record.size, percent});
    bytes_.insert(bytes_.end(), record.data, record.data + record.size);
  }
  size_t Size() const { return records_.size(); }
  bool Empty() const { return records_.empty(); }
  // Record i; its data stays valid as long as the image is not changed.
  SRecord At(size_t i) const {
    const Entry& e = records_.at(i);
    SRecord record;
    record.address = e.address;
    record.data = bytes_.data() + e.at;
    record.size = e.size;
    return record;
  }
  int Percent(size_t i) const { return records_.at(i).percent; }

 private:
  struct Entry {
    uint32_t address;
    size_t at;  // first data byte in bytes_
    size_t size;
    int percent;
  };
  std::vector<Entry> records_;
  std::vector<uint8_t> bytes_;
};

// An erased (0xFF) memory with the file's records laid over it, as the block loaders
// send it.
struct MemoryImage {
  std::vector<uint8_t> bytes;
  uint32_t highestEnd = 0;  // one past the highest address a record wrote
};

// A flash image as the loader chosen for it reads it: the block loader's memory image
// or the record loader's records.
using FlashImage = std::variant<RecordImage, MemoryImage>;

}  // namespace image_loader
