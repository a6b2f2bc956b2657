// Product list, product files and the names taken from them.

#include "productize/product_file.h"
#include "productize/productize_log.h"
#include "tests/productize/productize_fixture.h"

namespace productize_test {
namespace {

TEST(ProductNumber, ReadsLikeAnAutomaticBaseUnsignedConversionOf32Bits) {
  // The prefix picks the base: "010" is octal 8, and "08" stops at the 8, which is no octal digit,
  // so only the 0 counts. Reading ends at the first character that does not fit, so "12abc" is 12,
  // and text without a leading number gives 0. A value past 32 bits is held at 4294967295;
  // 4294967296 must not wrap round to 0.
  const std::pair<const char*, uint32_t> cases[] = {
      {"1", 1},          {"0x10", 16},       {"010", 8},          {"08", 0},  {"4294967295", 4294967295u},
      {"4294967296", 4294967295u}, {"99999999999999999999", 4294967295u}, {"", 0}, {"abc", 0},
      {"12abc", 12},     {" 7", 7},          {"0X1f", 31},
  };
  for (auto [text, value] : cases) EXPECT_EQ(ProductNumber(text), value) << '"' << text << '"';
}

TEST(ProductNames, OnlyBareNamesAndContainedPathsAreTaken) {
  for (const char* name : {"T800", "930A", "QRX VLT RACK", "a.b"}) EXPECT_TRUE(IsBareFileName(name)) << name;
  for (const char* name : {"", ".", "..", "../x", "a/b", "a\\b", "C:x", "/etc"}) {
    EXPECT_FALSE(IsBareFileName(name)) << name;
  }
  // The empty path passes here though it fails as a bare name. Both kinds of slash separate
  // folders, and the dots in "a..b" are part of a name, not a step upwards.
  for (const char* path : {"", "T800/list.csv", "lists\\T800.csv", "a..b/c"}) {
    EXPECT_TRUE(IsContainedRelativePath(path)) << path;
  }
  // "a/.." is refused although it would end where it began: a ".." part is enough, wherever the
  // path leads.
  for (const char* path : {"../list.csv", "a/../../b", "..\\x", "/etc/passwd", "\\x", "C:\\x", "C:x", "a/.."}) {
    EXPECT_FALSE(IsContainedRelativePath(path)) << path;
  }
}

class ProductFileTest : public BenchTest {};

TEST_F(ProductFileTest, ListKeepsEveryLineAndAnEmptyLastOne) {
  const std::string path = ProductListPath(Folder());
  EXPECT_FALSE(ReadProductList(path).has_value());
  // Carriage returns and trailing blanks are cut from the names. The line end after KR9B opens a
  // fourth, empty entry; the second text below has no final line end and so gives just two.
  WriteFile(path, "T800\r\n930A  \r\nKR9B\r\n");
  EXPECT_EQ(*ReadProductList(path), (std::vector<std::string> {"T800", "930A", "KR9B", ""}));
  WriteFile(path, "T800\nKR9B");
  EXPECT_EQ(*ReadProductList(path), (std::vector<std::string> {"T800", "KR9B"}));
  // A folder of that name is no list.
  std::filesystem::remove(path);
  std::filesystem::create_directories(path);
  EXPECT_FALSE(ReadProductList(path).has_value());
}

TEST_F(ProductFileTest, EveryReadStartsFromEmptyValues) {
  const std::string full = Folder() + "/S28/full.ini";
  WriteFile(full,
            "; list\r\nT800/T800.csv  \r\n; setup\r\n1\r\n; modules\r\n0x7\r\n; sensor\r\n010\r\n; firmware\r\n"
            "1\r\n; fixed\r\n1\r\n; baud\r\n115200\r\n; rack\r\n1\r\n; beyond\r\n5\r\n");
  auto values = ReadProductFile(full);
  ASSERT_TRUE(values);
  EXPECT_EQ(values->UpdateList, "T800/T800.csv");
  EXPECT_EQ(values->SetupMode, 1u);
  EXPECT_EQ(values->ModuleCount, 7u);
  EXPECT_EQ(values->SensorEE, 8u);
  EXPECT_EQ(values->LoadFirmware, 1u);
  EXPECT_EQ(values->FixedAddress, 1u);
  EXPECT_EQ(values->Baud, "115200");
  EXPECT_EQ(values->Rack, 1u);

  // A short file after a full one: what it does not say is empty, not the last product's.
  const std::string brief = Folder() + "/S28/short.ini";
  WriteFile(brief, "x\n930/list.csv\nx\n08\n");
  values = ReadProductFile(brief);
  ASSERT_TRUE(values);
  EXPECT_EQ(values->UpdateList, "930/list.csv");
  EXPECT_EQ(values->SetupMode, 0u);
  EXPECT_EQ(values->ModuleCount, 0u);
  EXPECT_EQ(values->Baud, "");
  EXPECT_EQ(values->Rack, 0u);

  // A line 2 that leaves the S28 folder is not taken.
  WriteFile(brief, "x\n../../etc/list.csv\nx\n1\n");
  EXPECT_EQ(ReadProductFile(brief)->UpdateList, "");
  EXPECT_EQ(ReadProductFile(brief)->RefusedUpdateList, "../../etc/list.csv") << "kept to be named";
  EXPECT_EQ(ReadProductFile(full)->RefusedUpdateList, "");

  std::string path;
  EXPECT_FALSE(ReadProductFileOf(Folder(), "missing", path).has_value());
  EXPECT_EQ(path, Folder() + "/S28/missing.ini");
  // Put together as above, the first name would lead back to the existing full.ini, so its refusal
  // comes from the name and not from a file that cannot be found.
  for (const char* product : {"../S28/full", "S28/full", ""}) {
    EXPECT_FALSE(ReadProductFileOf(Folder() + "/S28/..", product, path).has_value()) << product;
  }
}

TEST(ProductizeLogName, EveryPartIsACleanFileName) {
  struct Case {
    const char* product;
    const char* serial;
    const char* port;
    const char* name;
  } cases[] = {
      {"T800", "Q123", "COM5", "T800_Q123_COM5_20240102030405.log"},
      {"T800", "Q123", "\\\\.\\COM12", "T800_Q123_COM12_20240102030405.log"},
      {"T800", "Q123", "COM1", "T800_Q123__20240102030405.log"},
      {"T800", "Q123", "COM21", "T800_Q123__20240102030405.log"},
      {"../x", "../../e", "COM5", ".._x_.._.._e_COM5_20240102030405.log"},
      {"a/b", "a b/c", "COM5", "a_b_a_b_c_COM5_20240102030405.log"},
      {"", "", "COM5", "__COM5_20240102030405.log"},
  };
  // A device prefix is dropped from the port, and COM1 and COM21 leave that part empty while COM5
  // and COM12 stay. Slashes and blanks become underscores. Empty parts keep their separators, so
  // two of them before COM5 give "__COM5_".
  for (const Case& c : cases) {
    EXPECT_EQ(ProductizeLog::FileName(c.product, c.serial, c.port, "20240102030405"), c.name);
  }
  // The limit holds for product and serial separately, so two names of 300 characters still leave
  // room for the port and the time stamp.
  const std::string longName = ProductizeLog::FileName(std::string(300, 'p'), std::string(300, 's'), "COM5", "1");
  EXPECT_EQ(longName, std::string(ProductizeLog::kNamePartMax, 'p') + "_" +
                          std::string(ProductizeLog::kNamePartMax, 's') + "_COM5_1.log");
}

}  // namespace
}  // namespace productize_test
