// The three update-list readers over the same lines, and the file-level reads.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <type_traits>

#include "programmer/update_list.h"
#include "tests/support/scripted_ui.h"
#include "tests/support/temp_env.h"

namespace {

// Each image name is 18 characters long. In the main window's record the letter at index 5 picks
// the slot, and the character after it is the area as a hex digit: "GQRX_CA10_0100.s28" is
// expected as area 10.
const std::string F = "GQRX_F300_0102.s28";
const std::string E8 = "GQRX_E830_0102.s28";
const std::string P8 = "GQRX_P830_0102.s28";
// Seven fields plus the comma after the seventh, so whatever a test appends starts at field 8, the
// firmware name.
const std::string HEAD = "3,0,1,1.02,0,1000,1999,";
// The example line of the format, with its final comma.
const std::string EXAMPLE = HEAD + F + "," + E8 + "," + P8 + ",";
// Images at fields 9 to 17: 'C' at 9, 12 and 16; field 17 is never read.
const std::string C9 = "GQRX_C910_0100.s28", C12 = "GQRX_CA10_0100.s28", C16 = "GQRX_CB10_0100.s28";
// EC15 has the letter 'E' with area digit C, and the four E slots end at B, so the main window's
// expected text does not contain it.
const std::string E10 = "GQRX_E810_0100.s28", E11 = "GQRX_E910_0100.s28", B13 = "GQRX_B100_0100.s28",
                  R14 = "GQRX_R0FF_0102.s28", EC15 = "GQRX_EC10_0100.s28", P17 = "GQRX_P810_0100.s28";
const std::string SEVENTEEN = "1,0,0,1.00,0,0,99," + F + "," + C9 + "," + E10 + "," + E11 + "," + C12 + "," + B13 +
                              "," + R14 + "," + EC15 + "," + C16 + "," + P17 + ",";

// The part the three records share, written back in the order of the line. Numbers come out in
// decimal, so a field given as 0x1F shows as 31.
std::string Head(const stUpdateListHead& e) {
  return std::to_string(e.Class) + "," + std::to_string(e.Type) + "," + std::to_string(e.Byte3) + "," +
         e.FwRevision + "," + std::to_string(e.Byte5) + "," + e.SerialMin + "," + e.SerialMax + "," + e.FirmwareFile;
}

// Overloaded on the record type so that DescribeAll can call it for each reader. The slots print
// in the fixed order B, C, P, R, E, whatever order the line had them in.
std::string Describe(const stUpdateList& e) {
  std::string s = Head(e);
  // Skips empty names, so a slot the reader should have left empty shows up as extra text when it
  // is filled. The default area of -1 prints no area, which is how B and R appear.
  auto add = [&s](const std::string& key, const std::string& name, int area = -1) {
    if (name.empty()) return;
    s += " " + key + "=" + name;
    if (area >= 0) s += "/" + std::to_string(area);
  };
  add("B", e.ImageB);
  // The C slots follow the field position: fields 9, 12 and 16 are expected in C0, C3 and C7, so
  // the index is the field number minus 9.
  for (size_t i = 0; i < 8; ++i) add("C" + std::to_string(i), e.ImagesC[i], e.AreasC[i]);
  add("P", e.ImageP, e.AreaP);
  add("R", e.ImageR);
  // The E slots are labelled by area digit, so index 1 prints as "E9". The explicit std::string
  // matters: a plain "E" plus a char would be pointer arithmetic.
  for (size_t i = 0; i < 4; ++i) add(std::string("E") + "89AB"[i], e.ImagesE[i], e.AreasE[i]);
  return s;
}

// Prints the second file and its area even when both are unset, which is why expected texts
// contain " |  /0" with two blanks.
std::string Describe(const stUpdateListAdv& e) {
  return Head(e) + " | " + e.SecondFile + " /" + std::to_string(e.SecondArea);
}

std::string Describe(const strUpdateList& e) {
  return Head(e) + " | " + e.MainEeFile + " | " + e.PatchEeFile + " | " + e.SensorEeFile + " /" +
         std::to_string(e.EeArea);
}

// Keeps the order of the entries, so one comparison of the two vectors checks count, order and
// contents together.
template <class Record>
std::vector<std::string> DescribeAll(const std::vector<Record>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(Describe(e));
  return out;
}

struct Case {
  const char* name;
  std::vector<std::string> lines;
  std::vector<std::string> entries;
  int formatError = 0;  // step 2 only
};

// Runs one case through the reader whose overload matches Record, then compares the described
// entries and the format flag. The catalog and the flag are made anew here, so no case sees what
// an earlier one left.
template <class Record>
void ExpectEntries(const Case& c) {
  SCOPED_TRACE(c.name);
  std::vector<Record> entries;
  std::string error;
  uint8_t formatError = 0;
  bool ok = false;
  // The overloads take different parameters, and if constexpr drops the call that does not fit
  // Record. With a plain if, both calls would have to compile for each record type.
  if constexpr (std::is_same_v<Record, strUpdateList>) {
    ok = ParseUpdateList(c.lines, entries, formatError, error);
  } else {
    ok = ParseUpdateList(c.lines, entries, error);
  }
  // ASSERT leaves this helper, not the test, so the loop in the caller goes on with the next case.
  ASSERT_TRUE(ok) << error;
  EXPECT_EQ(DescribeAll(entries), c.entries);
  // The two readers without a flag leave the local at 0, which equals the default of
  // Case::formatError.
  EXPECT_EQ(formatError, c.formatError);
}

// The numeric fields are read as hex: " a" gives 10, "zz" gives 0, and 123456789 gives 255 rather
// than its low byte 0x89 (137). A firmware name counts when a comma follows it; ending the line
// there leaves it empty, while an empty field 8 gives no entry.
TEST(UpdateListReader, MainWindow) {
  // Equals HEAD + F, the description of an entry in which no image was stored.
  const std::string example_head = "3,0,1,1.02,0,1000,1999," + F;
  Case cases[] = {
      {"version line and two entries in file order",
       {"Version 1", EXAMPLE, "4,1,0,2.00,0,0,99,GQRX_F410_0200.s28,"},
       {HEAD + F + " P=" + P8 + "/8 E8=" + E8 + "/8", "4,1,0,2.00,0,0,99,GQRX_F410_0200.s28"}},
      {"field 10 may end the line", {HEAD + F + "," + E8 + "," + P8}, {HEAD + F + " P=" + P8 + "/8 E8=" + E8 + "/8"}},
      {"field 9 must be followed by a comma", {HEAD + F + "," + E8}, {example_head}},
      {"comma after the 7th field: empty firmware", {HEAD}, {HEAD}},
      {"seven fields only", {"3,0,1,1.02,0,1000,1999"}, {}},
      {"8th field ends the line: empty firmware", {HEAD + F}, {HEAD}},
      {"empty field 1 keeps the previous line's class",
       {"4,1,0,2.00,0,0,99," + F + ",", ",0,1,1.02,0,1000,1999," + F + ","},
       {"4,1,0,2.00,0,0,99," + F, "4,0,1,1.02,0,1000,1999," + F}},
      {"empty field 8: no entry, its images go nowhere",
       {HEAD + "," + E8 + ",", HEAD + F + ","},
       {example_head}},
      {"hex fields", {"0x1F, a,zz,1.02,123456789,1,2," + F + ","}, {"31,10,0,1.02,255,1,2," + F}},
      {"CR LF and trailing blanks", {EXAMPLE + "\r", "Version 1 \r", EXAMPLE + " \t \r"},
       {HEAD + F + " P=" + P8 + "/8 E8=" + E8 + "/8", HEAD + F + " P=" + P8 + "/8 E8=" + E8 + "/8"}},
      {"images at fields 9 to 16 by letter",
       {SEVENTEEN},
       {"1,0,0,1.00,0,0,99," + F + " B=" + B13 + " C0=" + C9 + "/9 C3=" + C12 + "/10 C7=" + C16 + "/11 R=" + R14 +
        " E8=" + E10 + "/8 E9=" + E11 + "/9"}},
      {"image names start empty on every entry", {EXAMPLE, "3,0,1,1.03,0,2000,2999," + F + ","},
       {HEAD + F + " P=" + P8 + "/8 E8=" + E8 + "/8", "3,0,1,1.03,0,2000,2999," + F}},
      {"a short name takes the area of the name parsed before it",
       {HEAD + F + ",GQRX_P930_0102.s28,GQRX_E9,"},
       {HEAD + F + " P=GQRX_P930_0102.s28/9 E9=GQRX_E9/9"}},
  };
  for (const auto& c : cases) ExpectEntries<stUpdateList>(c);
}

// The second file is the raw text after the 8th comma, final comma included. Its area comes from
// the first name in it: 8 when the text starts with E8, 9 when it starts with C9. A line without a
// second file gets an empty name but keeps the area of the line before, hence "/8" after the
// example and "/0" on a first line.
TEST(UpdateListReader, AdvancedForm) {
  Case cases[] = {
      {"version line and the example", {"Version 1", EXAMPLE}, {HEAD + F + " | " + E8 + "," + P8 + ", /8"}},
      {"field 9 takes the rest of the line", {HEAD + F + "," + E8 + "," + P8}, {HEAD + F + " | " + E8 + "," + P8 + " /8"}},
      {"comma after the 7th field: empty firmware", {HEAD}, {HEAD + " |  /0"}},
      {"seven fields only", {"3,0,1,1.02,0,1000,1999"}, {}},
      {"empty field 1 keeps the previous line's class",
       {"4,1,0,2.00,0,0,99," + F + ",", ",0,1,1.02,0,1000,1999," + F + ","},
       {"4,1,0,2.00,0,0,99," + F + " |  /0", "4,0,1,1.02,0,1000,1999," + F + " |  /0"}},
      {"empty field 8: no entry", {HEAD + "," + E8 + ","}, {}},
      {"hex fields", {"0x1F, a,zz,1.02,123456789,1,2," + F + ","}, {"31,10,0,1.02,255,1,2," + F + " |  /0"}},
      {"CR LF and trailing blanks", {EXAMPLE + " \r"}, {HEAD + F + " | " + E8 + "," + P8 + ", /8"}},
      {"everything after the 8th comma",
       {SEVENTEEN},
       {"1,0,0,1.00,0,0,99," + F + " | " + SEVENTEEN.substr(SEVENTEEN.find(C9)) + " /9"}},
      {"a line without second file does not inherit one", {EXAMPLE, HEAD + F + ","},
       {HEAD + F + " | " + E8 + "," + P8 + ", /8", HEAD + F + " |  /8"}},
      {"empty field 9 is not read", {HEAD + F + ",," + E8 + ","}, {HEAD + F + " |  /0"}},
  };
  for (const auto& c : cases) ExpectEntries<stUpdateListAdv>(c);
}

// Field 9 becomes the main image, field 10 the patch image, and 18 characters after the 10th comma
// the sensor image. The area is that of the last name read: the example ends on P8 and gives 8, a
// sensor of "GQRX_E010_0100.s28" gives 0. The flag is expected when field 9 or 10 ends the line or
// has the wrong letter, and the entry is still kept.
TEST(UpdateListReader, ProductizationStep2) {
  const std::string sensor = "GQRX_E010_0100.s28";
  Case cases[] = {
      {"version line and the example", {"Version 1", EXAMPLE}, {HEAD + F + " | " + E8 + " | " + P8 + " |  /8"}, 0},
      {"patch field ends the line", {HEAD + F + "," + E8 + "," + P8}, {HEAD + F + " | " + E8 + " |  |  /8"}, 1},
      {"comma after the 7th field: no 9th field to test", {HEAD}, {HEAD + " |  |  |  /0"}, 0},
      {"comma after the 8th field: the 9th ends the line", {HEAD + F + ","}, {HEAD + F + " |  |  |  /0"}, 1},
      {"seven fields only", {"3,0,1,1.02,0,1000,1999"}, {}, 0},
      {"empty field 1 keeps the previous line's class",
       {"4,1,0,2.00,0,0,99," + F + "," + E8 + "," + P8 + ",", ",0,1,1.02,0,1000,1999," + F + "," + E8 + "," + P8 + ","},
       {"4,1,0,2.00,0,0,99," + F + " | " + E8 + " | " + P8 + " |  /8",
        "4,0,1,1.02,0,1000,1999," + F + " | " + E8 + " | " + P8 + " |  /8"},
       0},
      {"empty field 8: no entry, nothing tested", {HEAD + ",GQRX_X830_0102.s28,"}, {}, 0},
      {"hex fields", {"0x1F, a,zz,1.02,123456789,1,2," + F + "," + E8 + "," + P8 + ","},
       {"31,10,0,1.02,255,1,2," + F + " | " + E8 + " | " + P8 + " |  /8"}, 0},
      {"CR LF", {EXAMPLE + "\r"}, {HEAD + F + " | " + E8 + " | " + P8 + " |  /8"}, 0},
      {"wrong letters at fields 9 and 10; sensor is the first 18 after the 10th comma",
       {SEVENTEEN},
       {"1,0,0,1.00,0,0,99," + F + " | " + C9 + " | " + E10 + " | " + E11 + " /9"}, 1},
      {"sensor image ending the line", {EXAMPLE + sensor + "junk"}, {HEAD + F + " | " + E8 + " | " + P8 + " | " + sensor + " /0"}, 0},
      {"empty patch field is not read and not tested", {HEAD + F + "," + E8 + ",,"}, {HEAD + F + " | " + E8 + " |  |  /8"}, 0},
      {"images of one line are not inherited by the next", {EXAMPLE, HEAD + F + "," + E8 + ",,"},
       {HEAD + F + " | " + E8 + " | " + P8 + " |  /8", HEAD + F + " | " + E8 + " |  |  /8"}, 0},
  };
  for (const auto& c : cases) ExpectEntries<strUpdateList>(c);
  // Once set, the flag stays for the rest of the run.
  std::vector<strUpdateList> entries;
  std::string error;
  // EXAMPLE by itself leaves the flag at 0, as the second case above shows, so a 1 after the call
  // can only be the caller's own value.
  uint8_t formatError = 1;
  ASSERT_TRUE(ParseUpdateList({EXAMPLE}, entries, formatError, error));
  EXPECT_EQ(formatError, 1);
}

TEST(UpdateListReader, NamesOutsideTheImageFolderRefuseTheList) {
  auto refusedByAll = [](const std::vector<std::string>& lines, const std::string& name) {
    // One default record in each catalog makes an untouched catalog tell itself apart from a
    // cleared or extended one; the three sizes add up to 3 below.
    std::vector<stUpdateList> main(1);
    std::vector<stUpdateListAdv> advanced(1);
    std::vector<strUpdateList> step2(1);
    uint8_t formatError = 0;
    std::string errors[3];
    EXPECT_FALSE(ParseUpdateList(lines, main, errors[0]));
    EXPECT_FALSE(ParseUpdateList(lines, advanced, errors[1]));
    EXPECT_FALSE(ParseUpdateList(lines, step2, formatError, errors[2]));
    for (const auto& error : errors) {
      // The closing quote is left out of the search. The advanced reader takes the rest of the
      // line as one name, so its text can go on with the final comma.
      EXPECT_NE(error.find("line 2 names \"" + name), std::string::npos) << error;
    }
    EXPECT_EQ(main.size() + advanced.size() + step2.size(), 3u) << "a refused list leaves the catalog alone";
    EXPECT_EQ(formatError, 0);
  };
  // Covers both kinds of slash, a drive prefix and a bare "..", so the refusal does not depend on
  // which separator the platform uses.
  for (const std::string name : {"../GQRX_F300_0102.s28", "s28/GQRX_F300_0102.s28", "..\\GQRX_F300_0102.s28",
                                 "C:GQRX_F300_0102.s28", ".."}) {
    SCOPED_TRACE(name);
    refusedByAll({EXAMPLE, HEAD + name + ","}, name);
  }
  // An image each reader keeps: the main window's 'P' slot, the rest of the line, the sensor image.
  const std::string image = "GQRX_P/../../x.s28";
  // This image is 18 characters long with 'P' at index 5, so by length and letter it passes for an
  // ordinary image name; the path inside it has to be what stops the list.
  refusedByAll({EXAMPLE, HEAD + F + "," + image + ","}, image);
  std::vector<stUpdateListAdv> advanced;
  std::vector<strUpdateList> step2;
  std::string error;
  uint8_t formatError = 0;
  // EXAMPLE ends with the 10th comma, so the appended image sits where step 2 looks for the sensor
  // image, and at the end of the advanced reader's second file.
  EXPECT_FALSE(ParseUpdateList({EXAMPLE, EXAMPLE + image}, advanced, error));
  EXPECT_FALSE(ParseUpdateList({EXAMPLE, EXAMPLE + image}, step2, formatError, error));
  // A name the main window does not keep is never used, so it does not stop the list.
  std::vector<stUpdateList> main;
  // 'Z' has no slot in the main window's record, so the name is dropped.
  EXPECT_TRUE(ParseUpdateList({HEAD + F + ",GQRX_Z/../../x.s28,"}, main, error));
}

class UpdateListFile : public ::testing::Test {
 protected:
  testing_support::TempEnv env;
  // Initialised from env, so it must stay declared after it: members are built in declaration
  // order.
  std::filesystem::path folder = env.Root();

  std::filesystem::path Write(const std::string& name, const std::string& text) {
    // Binary mode puts "\n" and "\r\n" on disk exactly as given. The unnamed stream closes at the
    // end of this statement, so the file is complete before its path is returned.
    std::ofstream(folder / name, std::ios::binary) << text;
    return folder / name;
  }
};

TEST_F(UpdateListFile, FixtureWithByteOrderMarkAndCrLfEnds) {
  std::filesystem::path fixture = std::filesystem::path(VELMORA_FIXTURES) / "catalog" / "bom_crlf.csv";
  std::vector<stUpdateList> main;
  std::vector<stUpdateListAdv> advanced;
  std::vector<strUpdateList> step2;
  uint8_t formatError = 0;
  ASSERT_TRUE(ReadUpdateList(fixture, main));
  ASSERT_TRUE(ReadUpdateList(fixture, advanced));
  ASSERT_TRUE(ReadUpdateList(fixture, step2, formatError));
  ASSERT_EQ(main.size(), 2u);
  EXPECT_EQ(Describe(main[0]), HEAD + F + " P=" + P8 + "/8 E8=" + E8 + "/8");
  // The text ends at the final comma; the CR of the line end must not be part of it.
  EXPECT_EQ(advanced[1].SecondFile, "GQRX_E810_0100.s28,GQRX_P810_0100.s28,");
  EXPECT_EQ(step2[1].PatchEeFile, "GQRX_P810_0100.s28");
  EXPECT_EQ(formatError, 0);
}

TEST_F(UpdateListFile, EachReadStartsAFreshCatalog) {
  auto first = Write("first.csv", "Version 1\n" + EXAMPLE + "\n4,1,0,2.00,0,0,99," + F + ",\n");
  auto second = Write("second.csv", "5,0,0,1.00,0,0,99," + F + ",\n");
  std::vector<stUpdateList> catalog;
  ASSERT_TRUE(ReadUpdateList(first, catalog));
  // Reading the same file twice has to give 2 entries; a reader that appended would give 4.
  ASSERT_TRUE(ReadUpdateList(first, catalog));
  EXPECT_EQ(catalog.size(), 2u);
  ASSERT_TRUE(ReadUpdateList(second, catalog));
  ASSERT_EQ(catalog.size(), 1u);
  EXPECT_EQ(catalog[0].Class, 5);
  // A list without entries is a successful read and empties the catalog, unlike a failed one,
  // which leaves it as it was.
  auto empty = Write("empty.csv", "Version 1\r\n");
  ASSERT_TRUE(ReadUpdateList(empty, catalog));
  EXPECT_TRUE(catalog.empty());
}

TEST_F(UpdateListFile, FailuresShowABoxAndKeepTheCatalog) {
  testing_support::ScriptedUi ui;
  std::vector<stUpdateListAdv> catalog(2);
  ui.ExpectPrefix("Unable to open " + (folder / "missing.csv").string());
  EXPECT_FALSE(ReadUpdateList(folder / "missing.csv", catalog));
  // The first line is valid, yet its entry must not reach the catalog either: the size stays at
  // the 2 records put there above.
  auto bad = Write("bad.csv", EXAMPLE + "\n" + HEAD + "../../outside.s28,\n");
  ui.Expect("Update list " + bad.string() + " refused: line 2 names \"../../outside.s28\", which is not a plain file name");
  EXPECT_FALSE(ReadUpdateList(bad, catalog));
  EXPECT_EQ(catalog.size(), 2u);
}

}  // namespace
