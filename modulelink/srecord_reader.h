#pragma once
// Streams the data records of an S-record image file (".s28") as every image
// loader reads them:
// - lines end in LF or CR LF; lines are counted from 1 for the messages;
// - a line of fewer than 2 characters is skipped; the character at position 1
//   picks the record: '2' data (S2), '8' (S8) ends the file, anything else (S0,
//   S1, S3, S5, S7, S9, text) is skipped; position 0 is not looked at;
// - an S2 line too short to carry a data byte is skipped;
// - from position 2 on the line is pairs of hexadecimal digits (either case):
//   count, a 24-bit address (most significant byte first), count - 4 data bytes,
//   and a checksum that is the ones' complement of the low byte of the sum of
//   count, address and data.
// A record whose count does not match its line, whose data would not fit one
// memory write, or that holds a character other than a hexadecimal digit is a
// format error; a wrong checksum is "Checksum failed @ line %d". Neither is ever
// passed on as data.
// Only a regular file is read (a FIFO or a device is refused at once, never waited
// on), and no more of it than kMaxImageFileSize.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/file_error.h"

// Most data bytes one memory write carries: 24 bytes of frame around them.
constexpr size_t kMaxRecordData = 132;
// Far above any image: 16 MiB of 24-bit address space in S2 lines of 16 data bytes
// is about 46 MiB of text.
constexpr size_t kMaxImageFileSize = 64 * 1024 * 1024;

struct SRecord {
  uint32_t address = 0;          // 24-bit
  const uint8_t* data = nullptr;  // valid until the next Next()
  size_t size = 0;               // count - 4
  // EEPROM images use the low 16 bits; the top address byte is ignored.
  uint16_t Address16() const { return static_cast<uint16_t>(address & 0xFFFF); }
};

class SRecordReader {
 public:
  enum class Status {
    Record,  // a data record with a good checksum
    End,     // S8 or the end of the file
    Error,   // checksum, format or read error; see ErrorText()
  };

  SRecordReader();
  ~SRecordReader();
  SRecordReader(const SRecordReader&) = delete;
  SRecordReader& operator=(const SRecordReader&) = delete;

  // Opens path for reading; false (with OpenError()) when it cannot be opened or
  // is refused: not a regular file, or larger than kMaxImageFileSize.
  bool Open(const std::string& path);
  // The next data record. After End or Error every further call returns the same.
  Status Next(SRecord& record);

  // The warning text of an Error.
  const std::string& ErrorText() const { return errorText_; }
  // The line of the last record or error.
  int Line() const { return line_; }
  // Bytes taken from the file so far (line ends included) and the file's length:
  // a load's progress is their ratio.
  uint64_t BytesRead() const { return bytesRead_; }
  uint64_t FileLength() const { return fileLength_; }
  const platform::FileError& OpenError() const { return openError_; }
  int OpenErrno() const { return openError_.number; }

 private:
  // Moves unread bytes to the front of the buffer and reads more; false at the end
  // of the file or on a read error (readErrno_).
  bool Refill();
  Status Fail(const char* what);
  // Judges one line (without its end); Record when it filled record.
  Status ParseLine(const char* text, size_t length, SRecord& record);

  int fd_ = -1;
  std::vector<char> buffer_;
  size_t begin_ = 0;  // first unread byte
  size_t end_ = 0;    // one past the last byte read
  bool eof_ = false;
  bool skipping_ = false;  // inside an overlong line that is not a data record
  bool done_ = false;
  Status doneStatus_ = Status::End;
  int line_ = 0;
  uint64_t bytesRead_ = 0;
  uint64_t fileLength_ = 0;
  uint64_t taken_ = 0;  // bytes read from the file
  platform::FileError openError_;
  int readErrno_ = 0;
  std::string errorText_;
  std::array<uint8_t, 256> bytes_ {};
};
