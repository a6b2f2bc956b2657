// Any bytes as an S-record image: records stay inside their bounds and the reader ends.

#include "fuzz/fuzz_support.h"
#include "modulelink/srecord_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::ScratchFile file(".s28");
  if (!file.Write(data, size)) return 0;
  SRecordReader reader;
  if (!reader.Open(file.Path())) return 0;
  SRecord record;
  uint64_t sum = 0;
  while (reader.Next(record) == SRecordReader::Status::Record) {
    if (record.size > kMaxRecordData || record.address > 0xFFFFFF) __builtin_trap();
    for (size_t i = 0; i < record.size; ++i) sum += record.data[i];
  }
  return static_cast<int>(sum & 0);
}
