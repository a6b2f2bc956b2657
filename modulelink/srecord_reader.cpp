/*
 * Streams the data records out of an S-record text file one at a time, through a 64 KiB buffer.
 * Open resets the state and takes the file; Next then cuts a line from the buffer, has Refill
 * bring more bytes while no line end is in sight, and hands the line to ParseLine, which checks
 * and decodes it. Lines of other types are passed over, and an S8 line ends the reading. End and
 * Error are final: Next repeats them until Open is called again.
 */
#include "modulelink/srecord_reader.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/bounded_read.h"

namespace {

constexpr size_t kBufferSize = 64 * 1024;
// An S2 line needs "S2", count, three address bytes, one data byte and the checksum.
constexpr size_t kShortestDataLine = 2 + 2 * (1 + 3 + 1 + 1);
// Lies outside the digit values 0 to 15, so digits ORed together still show a single bad one in
// the top bit.
constexpr uint8_t kBad = 0x80;

struct HexTable {
  uint8_t value[256];
  constexpr HexTable() : value() {
    for (int i = 0; i < 256; ++i) value[i] = kBad;
    for (int i = 0; i < 10; ++i) value['0' + i] = static_cast<uint8_t>(i);
    for (int i = 0; i < 6; ++i) {
      value['A' + i] = static_cast<uint8_t>(10 + i);
      value['a' + i] = static_cast<uint8_t>(10 + i);
    }
  }
};
constexpr HexTable kHex;

// The cast keeps a char above 127 from becoming a negative index where char is signed.
inline uint8_t Digit(char c) { return kHex.value[static_cast<unsigned char>(c)]; }

inline bool IsTrailingBlank(char c) { return c == '\r' || c == ' ' || c == '\t'; }

}  // namespace

SRecordReader::SRecordReader() : buffer_(kBufferSize) {}

SRecordReader::~SRecordReader() {
  if (fd_ >= 0) ::close(fd_);
}

// After a failed open Next reports End, not Error, so the result here must be checked to tell such
// a file from an empty one.
bool SRecordReader::Open(const std::string& path) {
  if (fd_ >= 0) ::close(fd_);
  begin_ = end_ = 0;
  eof_ = skipping_ = done_ = false;
  line_ = 0;
  bytesRead_ = fileLength_ = 0;
  readErrno_ = 0;
  taken_ = 0;
  openError_ = {};
  errorText_.clear();

  size_t size = 0;
  fd_ = platform::OpenRegularFile(path, kMaxImageFileSize, &openError_, &size);
  fileLength_ = size;
  return fd_ >= 0;
}

// False has three causes, which Next tells apart: readErrno_ is set, one unended line fills the
// buffer, or the file is at its end. Moving the unread bytes to the front joins a line split
// between two reads.
bool SRecordReader::Refill() {
  if (eof_ || fd_ < 0) return false;
  if (begin_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  if (end_ == buffer_.size()) return false;
  for (;;) {
    ssize_t got = ::read(fd_, buffer_.data() + end_, buffer_.size() - end_);
    if (got > 0) {
      end_ += static_cast<size_t>(got);
      taken_ += static_cast<uint64_t>(got);
      // A file that grew past the bound after it was opened.
      if (taken_ > kMaxImageFileSize) {
        readErrno_ = EFBIG;
        eof_ = true;
        return false;
      }
      return true;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) readErrno_ = errno;
    eof_ = true;
    return false;
  }
}

SRecordReader::Status SRecordReader::Fail(const char* what) {
  char text[160];
  std::snprintf(text, sizeof text, what, line_);
  errorText_ = text;
  done_ = true;
  doneStatus_ = Status::Error;
  return Status::Error;
}

SRecordReader::Status SRecordReader::ParseLine(const char* text, size_t length, SRecord& record) {
  while (length > 0 && IsTrailingBlank(text[length - 1])) --length;
  // Skipped lines report End here; the caller goes on to the next line.
  if (length < 2) return Status::End;
  if (text[1] == '8') {
    done_ = true;
    doneStatus_ = Status::End;
    return Status::End;
  }
  if (text[1] != '2' || length < kShortestDataLine) return Status::End;

  const uint8_t countHigh = Digit(text[2]);
  const uint8_t countLow = Digit(text[3]);
  if ((countHigh | countLow) & kBad) return Fail("Invalid character in record @ line %d");
  const size_t count = static_cast<size_t>(countHigh << 4 | countLow);
  // The line has at least 14 characters here, so a match means count is 5 or more and count - 4
  // below cannot wrap.
  if (length - 2 != 2 * (count + 1)) return Fail("Record count does not match its line @ line %d");
  if (count - 4 > kMaxRecordData) return Fail("Record data too long for one write @ line %d");

  // Bytes 0..count: count, address, data, checksum.
  uint8_t bad = 0;
  unsigned sum = 0;
  const char* digits = text + 2;
  for (size_t i = 0; i <= count; ++i) {
    const uint8_t high = Digit(digits[2 * i]);
    const uint8_t low = Digit(digits[2 * i + 1]);
    bad |= high | low;
    const uint8_t value = static_cast<uint8_t>(high << 4 | (low & 0x0F));
    bytes_[i] = value;
    sum += value;
  }
  if (bad & kBad) return Fail("Invalid character in record @ line %d");
  // The checksum is the ones' complement of the low byte of the sum over count, address and data.
  // For S2050010007E6C the sum is 05 + 00 + 10 + 00 + 7E = 93 hex, and FF - 93 = 6C matches.
  sum -= bytes_[count];
  if (static_cast<uint8_t>(0xFF - (sum & 0xFF)) != bytes_[count]) return Fail("Checksum failed @ line %d");

  record.address = static_cast<uint32_t>(bytes_[1]) << 16 | static_cast<uint32_t>(bytes_[2]) << 8 | bytes_[3];
  // Points into bytes_, which the next data line overwrites: use or copy the data before calling
  // Next again.
  record.data = bytes_.data() + 4;
  record.size = count - 4;
  return Status::Record;
}

SRecordReader::Status SRecordReader::Next(SRecord& record) {
  if (done_) return doneStatus_;
  if (fd_ < 0) {
    done_ = true;
    doneStatus_ = Status::End;
    return Status::End;
  }
  for (;;) {
    const char* start = buffer_.data() + begin_;
    const char* newline = static_cast<const char*>(std::memchr(start, '\n', end_ - begin_));
    size_t length = 0;
    size_t taken = 0;
    if (newline) {
      length = static_cast<size_t>(newline - start);
      taken = length + 1;
    } else if (Refill()) {
      continue;
    } else if (readErrno_ != 0) {
      if (!skipping_) ++line_;  // an overlong line was counted when its skipping began
      char what[120];
      std::snprintf(what, sizeof what, "Read error @ line %%d: %s", std::strerror(readErrno_));
      return Fail(what);
    } else if (end_ - begin_ == buffer_.size()) {
      // A line longer than the whole buffer: never a valid data record.
      if (!skipping_) {
        ++line_;
        if (buffer_[1] == '2') return Fail("Record count does not match its line @ line %d");
      }
      // Makes the rest of this line, up to its line end, be dropped instead of parsed as a line of
      // its own.
      skipping_ = true;
      bytesRead_ += end_ - begin_;
      begin_ = end_;
      continue;
    } else if (begin_ == end_) {
      done_ = true;
      doneStatus_ = Status::End;
      return Status::End;
    } else {
      length = end_ - begin_;  // the last line has no line end
      taken = length;
    }

    // Refill may have moved the unread bytes to the front.
    start = buffer_.data() + begin_;
    begin_ += taken;
    bytesRead_ += taken;
    if (skipping_) {
      skipping_ = false;
      continue;
    }
    ++line_;
    Status status = ParseLine(start, length, record);
    // End with done_ unset only means the line was skipped, so the loop goes on.
    if (status == Status::Record || done_) return status;
  }
}
