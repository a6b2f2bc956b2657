// The S-record reader against files made by srec_cat (tests/fixtures/srecord,
// see make_fixtures.sh there) and a few hand-made lines srec_cat cannot write.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "modulelink/srecord_reader.h"

namespace {

namespace fs = std::filesystem;
using Image = std::map<uint32_t, uint8_t>;  // address -> byte

std::string Fixture(const std::string& name) { return std::string(VELMORA_FIXTURES) + "/srecord/" + name; }

// Bytes start..end-1 filled with pattern repeated.
void Fill(Image& image, uint32_t start, uint32_t end, std::vector<uint8_t> pattern) {
  for (uint32_t a = start; a < end; ++a) image[a] = pattern[(a - start) % pattern.size()];
}

struct ReadResult {
  Image image;
  std::vector<uint32_t> addresses;
  SRecordReader::Status last = SRecordReader::Status::Record;
  std::string error;
  uint64_t bytesRead = 0, fileLength = 0;
};

ReadResult ReadAll(const std::string& path) {
  ReadResult r;
  SRecordReader reader;
  EXPECT_TRUE(reader.Open(path)) << path;
  SRecord record;
  while ((r.last = reader.Next(record)) == SRecordReader::Status::Record) {
    r.addresses.push_back(record.address);
    for (size_t i = 0; i < record.size; ++i) r.image[record.address + static_cast<uint32_t>(i)] = record.data[i];
  }
  r.error = reader.ErrorText();
  r.bytesRead = reader.BytesRead();
  r.fileLength = reader.FileLength();
  // Once finished, the reader stays finished.
  EXPECT_EQ(reader.Next(record), r.last);
  return r;
}

class TempFile {
 public:
  explicit TempFile(const std::string& text) {
    char name[] = "/tmp/srecord-test-XXXXXX";
    int fd = mkstemp(name);
    path_ = name;
    if (fd >= 0) {
      EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
      close(fd);
    }
  }
  ~TempFile() { fs::remove(path_); }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

TEST(SRecordReader, FixtureTable) {
  using S = SRecordReader::Status;
  Image s8, crlf, mixed, addresses, firstLine, data132;
  Fill(s8, 0x100, 0x140, {0x10, 0x2A, 0xC3});
  Fill(crlf, 0x200, 0x230, {0x01, 0xFE, 0x7F});
  Fill(mixed, 0x300, 0x310, {0x32});
  Fill(addresses, 0x000120, 0x000128, {0x41});
  Fill(addresses, 0x050120, 0x050128, {0x42});
  Fill(firstLine, 0x0000, 0x0020, {0x5A});
  Fill(data132, 0, 132, {0x66});
  struct Case {
    const char* file;
    S last;
    std::string error;
    Image image;
  } cases[] = {
      // S0 skipped, S2 read, S5 skipped, S8 ends the file: the S2 line behind it is not read.
      {"s8_stops.s28", S::End, "", s8},
      // Lower-case digits are digits: the same data as the upper-case file.
      {"lower_case.s28", S::End, "", s8},
      {"no_s8_crlf.s28", S::End, "", crlf},
      {"s1_s3_skipped.s28", S::End, "", mixed},
      {"ee_ram_address.s28", S::End, "", addresses},
      // The good line before the fault is delivered; the faulty one never is.
      {"bad_count.s28", S::Error, "Record count does not match its line @ line 3", firstLine},
      {"bad_checksum.s28", S::Error, "Checksum failed @ line 2", {}},
      {"non_hex.s28", S::Error, "Invalid character in record @ line 2", {}},
      {"data_132.s28", S::End, "", data132},
      {"data_133.s28", S::Error, "Record data too long for one write @ line 1", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    ReadResult r = ReadAll(Fixture(c.file));
    EXPECT_EQ(r.last, c.last);
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(r.image, c.image);
  }
}

TEST(SRecordReader, EepromLoadsUseTheLowSixteenBits) {
  SRecordReader reader;
  ASSERT_TRUE(reader.Open(Fixture("ee_ram_address.s28")));
  SRecord record;
  ASSERT_EQ(reader.Next(record), SRecordReader::Status::Record);
  EXPECT_EQ(record.address, 0x000120u);
  EXPECT_EQ(record.Address16(), 0x0120);
  ASSERT_EQ(reader.Next(record), SRecordReader::Status::Record);
  EXPECT_EQ(record.address, 0x050120u);
  EXPECT_EQ(record.Address16(), 0x0120);
}

TEST(SRecordReader, LinesAndProgressCountEveryByte) {
  // CR LF or LF, the last line with or without its end: the bytes read reach the
  // file's length, so a load's progress reaches 100.
  std::ifstream crlf(Fixture("no_s8_crlf.s28"), std::ios::binary);
  ASSERT_NE(std::string(std::istreambuf_iterator<char>(crlf), {}).find("\r\n"), std::string::npos);
  for (const char* path : {"no_s8_crlf.s28", "s1_s3_skipped.s28"}) {
    SCOPED_TRACE(path);
    ReadResult r = ReadAll(Fixture(path));
    EXPECT_EQ(r.bytesRead, r.fileLength);
    EXPECT_GT(r.fileLength, 0u);
  }
  TempFile noEnd("S0030000FC\r\nS208000010111213149D");
  ReadResult r = ReadAll(noEnd.Path());
  EXPECT_EQ(r.bytesRead, r.fileLength);
  EXPECT_EQ(r.image.size(), 4u);
}

TEST(SRecordReader, HandMadeLines) {
  using S = SRecordReader::Status;
  struct Case {
    const char* name;
    std::string text;
    S last;
    std::string error;
    size_t records;
  } cases[] = {
      {"blank and one-character lines are skipped", "\n\nS\n \nS208000010111213149D\n", S::End, "", 1},
      {"trailing blanks after the checksum", "S208000010111213149D  \t\r\n", S::End, "", 1},
      {"a record with no data byte is skipped", "S204000000FB\nS208000010111213149D\n", S::End, "", 1},
      {"position 0 is not looked at", "X208000010111213149D\n", S::End, "", 1},
      {"text lines are skipped", "; made by hand\nS208000010111213149D\n", S::End, "", 1},
      {"count larger than the line", "S209000010111213149D\n", S::Error,
       "Record count does not match its line @ line 1", 0},
      {"count smaller than the line", "S207000010111213149D\n", S::Error,
       "Record count does not match its line @ line 1", 0},
      {"a blank inside the digits", "\nS2080000101 1213149D\n", S::Error, "Invalid character in record @ line 2", 0},
      {"a non-digit in the count", "S2X8000010111213149D\n", S::Error, "Invalid character in record @ line 1", 0},
      {"an empty file", "", S::End, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFile file(c.text);
    ReadResult r = ReadAll(file.Path());
    EXPECT_EQ(r.last, c.last);
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(r.addresses.size(), c.records);
  }
}

TEST(SRecordReader, LinesLongerThanTheReadBuffer) {
  // A comment line far longer than any buffer is skipped and counted as one line;
  // a data line that long can never match its count.
  std::string huge(200000, 'x');
  TempFile comment("S0" + huge + "\nS208000010111213149D\nS20800001011121314\n");
  SRecordReader reader;
  ASSERT_TRUE(reader.Open(comment.Path()));
  SRecord record;
  ASSERT_EQ(reader.Next(record), SRecordReader::Status::Record);
  EXPECT_EQ(reader.Line(), 2);
  EXPECT_EQ(reader.Next(record), SRecordReader::Status::Error);
  EXPECT_EQ(reader.ErrorText(), "Record count does not match its line @ line 3");

  TempFile data("S0030000FC\nS2" + std::string(200000, '1') + "\n");
  ReadResult r = ReadAll(data.Path());
  EXPECT_EQ(r.last, SRecordReader::Status::Error);
  EXPECT_EQ(r.error, "Record count does not match its line @ line 2");
}

TEST(SRecordReader, FilesThatCannotBeOpened) {
  SRecordReader reader;
  EXPECT_FALSE(reader.Open("/nonexistent/image.s28"));
  EXPECT_EQ(reader.OpenErrno(), ENOENT);
  EXPECT_FALSE(reader.Open(VELMORA_FIXTURES));
  EXPECT_EQ(reader.OpenErrno(), EISDIR);
  SRecord record;
  EXPECT_EQ(reader.Next(record), SRecordReader::Status::End);
}

// Only a regular file of a bounded size is read: a FIFO without a writer must not
// block the open, a device or a huge sparse file must not be read for ever.
TEST(SRecordReader, SpecialAndHugeFilesAreRefusedAtTheirOpen) {
  char dirName[] = "/tmp/srecord-refused-XXXXXX";
  ASSERT_NE(mkdtemp(dirName), nullptr);
  const fs::path dir = dirName;
  const std::string fifo = (dir / "fifo.s28").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  auto sparse = [&](const char* name, off_t size) {
    const std::string path = (dir / name).string();
    std::ofstream(path).close();
    EXPECT_EQ(truncate(path.c_str(), size), 0);
    return path;
  };
  const off_t bound = static_cast<off_t>(kMaxImageFileSize);
  const struct {
    std::string path;
    const char* reason;  // nullptr: opened
  } cases[] = {
      {fifo, "Not a regular file"},
      {"/dev/zero", "Not a regular file"},
      {"/dev/null", "Not a regular file"},
      {sparse("2g.s28", off_t {2} << 30), "File too large"},
      {sparse("over.s28", bound + 1), "File too large"},
      {sparse("bound.s28", bound), nullptr},
      {sparse("empty.s28", 0), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    SRecordReader reader;
    EXPECT_EQ(reader.Open(c.path), c.reason == nullptr);
    EXPECT_EQ(reader.OpenError().reason, c.reason ? c.reason : "");
    if (c.reason) {
      EXPECT_EQ(reader.OpenError().path, c.path);
    }
  }
  fs::remove_all(dir);
}

// The bound holds while the file is read, not only when it is opened.
TEST(SRecordReader, AFileThatGrowsPastTheBoundIsNotReadToItsEnd) {
  TempFile file("S208000010111213149D\n");
  SRecordReader reader;
  ASSERT_TRUE(reader.Open(file.Path()));
  ASSERT_EQ(truncate(file.Path().c_str(), static_cast<off_t>(kMaxImageFileSize) + 1), 0);
  SRecord record;
  EXPECT_EQ(reader.Next(record), SRecordReader::Status::Record);
  EXPECT_EQ(reader.Next(record), SRecordReader::Status::Error);
  EXPECT_EQ(reader.ErrorText(), "Read error @ line 2: File too large");
}

// A file of several hundred kilobytes, many times the read buffer, made by srec_cat:
// the reader's image equals srec_cat's own binary view of the same file.
TEST(SRecordReader, AgreesWithSrecCatOverALargeFile) {
  if (std::system("srec_cat -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "srec_cat is not installed";
  char dirName[] = "/tmp/srecord-large-XXXXXX";
  ASSERT_NE(mkdtemp(dirName), nullptr);
  const fs::path dir = dirName;
  const std::string s28 = (dir / "large.s28").string(), bin = (dir / "large.bin").string();
  // Two ranges with a gap, lines of 100 data bytes, CR LF line ends.
  std::ostringstream make;
  make << "srec_cat -generate 0x000000 0x030000 -repeat-data 0x00 0x11 0x22 0x33 0x44 0x55 0x66"
       << " -generate 0x0A0000 0x0B8000 -repeat-string 'image data ' -o " << s28
       << " -motorola -address-length=3 -output_block_size=100 -line-termination=crlf -execution-start-address=0"
       << " && srec_cat " << s28 << " -motorola -fill 0xFF 0 0x0B8000 -o " << bin << " -binary";
  ASSERT_EQ(std::system(make.str().c_str()), 0);

  ReadResult r = ReadAll(s28);
  EXPECT_EQ(r.last, SRecordReader::Status::End);
  EXPECT_EQ(r.bytesRead, r.fileLength);
  EXPECT_GT(r.fileLength, 4u * 64 * 1024);
  std::vector<uint8_t> mine(0x0B8000, 0xFF);
  for (auto [address, byte] : r.image) mine.at(address) = byte;
  std::ifstream in(bin, std::ios::binary);
  std::vector<uint8_t> theirs((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(mine == theirs);
  fs::remove_all(dir);
}

}  // namespace
