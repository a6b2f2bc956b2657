// What the commands make of the replies: readings, units, lookups, identity and
// product texts, blank texts, parameter memory, damping and the recalibration
// script; and that a failed command leaves every member as it was.

#include <spawn.h>
#include <sys/wait.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>

#include "sim/k9300_sim.h"
#include "sim/sim_port.h"
#include "tests/support/short_data.h"
#include "tests/xmtrlink/xmtr_test_support.h"
#include "xmtrlink/number_text.h"

// posix_spawnp takes the environment as an argument, and POSIX leaves the declaration of environ
// to the program.
extern char** environ;

namespace xmtr_test {
namespace {

// Builds one measurement record: status, accuracy decimals and precision decimals, padded to four
// bytes, then the floats. One value makes 8 bytes; value, minimum and maximum make 16.
Bytes Record(std::vector<uint8_t> head, std::vector<float> values) {
  Bytes record(head.begin(), head.end());
  record.resize(4, 0);
  for (float v : values) PutFloatAt(record, record.size(), v);
  return record;
}

// Records lie back to back in a reply, so the size of each one fixes where the next begins.
Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// A memory-read reply: IStat, the echo, then the bytes from frame byte 20.
Bytes MemoryReply(const Bytes& bytes, uint8_t gstat = 0, uint8_t istat = 0) {
  // Reply data begins at byte 12, and these eight bytes bring the first memory byte to 12 + 8 =
  // 20. istat comes first, so a test can fail the read while the general status is 0.
  Bytes data = {istat, 6, 0, 0, 0, 0, 0, 0};
  data.insert(data.end(), bytes.begin(), bytes.end());
  return ReplyFrame(data, gstat);
}

Bytes FloatBytes(float v) {
  Bytes b;
  PutFloatAt(b, 0, v);
  return b;
}

// Runs the commands against a device that sends back whatever reply the test has set, so each
// reply byte is under the test's control. Tests that need silence switch app.PortText to COM9,
// which they map to a path that does not exist.
class DecodeTest : public XmtrTest {
 protected:
  CannedDevice device;
  sim::SimPort port {device, "COM5"};
  cXmtrComm comm;

  void SetUp() override {
    ASSERT_TRUE(port.Ok());
    app.PortText = "COM5";
  }
};

TEST_F(DecodeTest, FixedTextsFollowPrintf) {
  struct Case {
    double value;
    int width, precision;
    const char* text;
  } cases[] = {
      {12.5, 12, 3, "      12.500"},   {12.5, 16, 10, "   12.5000000000"},
      {-3.25, 12, 1, "        -3.2"}, {2.5, 1, 0, "2"},
      {-14.7, 1, 0, "-15"},           {1.5, 12, -1, "    1.500000"},
      {0.5, 1, 1, "0.5"},             {123456.789, 4, 2, "123456.79"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatFixed(c.value, c.width, c.precision), c.text);
    char reference[64];
    // The reference follows the process locale, so this comparison relies on the point-decimal "C"
    // locale being in force.
    std::snprintf(reference, sizeof reference, "%*.*f", c.width, c.precision, c.value);
    EXPECT_EQ(FormatFixed(c.value, c.width, c.precision), reference) << "as the C library writes it";
  }
}

TEST_F(DecodeTest, ReadingsWithoutMinimumAndMaximum) {
  // P1 and temperature: 8-byte records, the temperature record at byte 20.
  Bytes p1 = Record({0x00, 2, 3}, {12.5f});
  // 12.5f is 0x41480000, stored low byte first right after the four head bytes.
  ASSERT_EQ(Bytes(p1.begin() + 4, p1.end()), Hex("00 00 48 41"));
  Bytes temp = Record({0x22, 1, 0xFF}, {23.25f});
  device.Set(ReplyFrame(Concat({p1, temp})));
  comm.P1MinText = comm.TempMinText = "kept";
  // The 1 near the end picks precision over accuracy for P1, so 12.5 is written with three
  // decimals, not two.
  comm.ReadMeasurements(true, false, true, kBlock, false, 1, 0);
  // 12 bytes ahead of the data plus two records of 8.
  EXPECT_EQ(comm.FirstReadCount, 28u);
  EXPECT_EQ(comm.LastGStat, 0);
  EXPECT_EQ(comm.P1Status, 0);
  EXPECT_EQ(comm.P1AccuracyDecimals, 2);
  EXPECT_EQ(comm.P1PrecisionDecimals, 3);
  EXPECT_EQ(comm.P1ValueText, "      12.500");
  EXPECT_EQ(comm.P1RawText, "   12.5000000000");
  EXPECT_EQ(comm.P1MinText, "kept");
  EXPECT_EQ(comm.TempStatus, 0x22);
  // The decimals are signed bytes, so 0xFF reads as -1.
  EXPECT_EQ(comm.TempPrecisionDecimals, -1);
  // With status 0x22 the display text turns into dashes, while the raw text still carries the
  // number received.
  EXPECT_EQ(comm.TempValueText, "      ----------");
  EXPECT_EQ(comm.TempRawText, "   23.2500000000");
  EXPECT_EQ(comm.TempMinText, "kept");
}

TEST_F(DecodeTest, ReadingsWithMinimumAndMaximum) {
  // Accuracy chosen for P1, whose -1 decimals mean printf's six.
  Bytes p1 = Record({0x00, 0xFF, 3}, {-3.25f, -4.0f, 2.5f});
  Bytes temp = Record({0x00, 1, 1}, {23.25f, 21.0f, 25.75f});
  device.Set(ReplyFrame(Concat({p1, temp})));
  comm.ReadMeasurements(true, false, true, kBlock, true, 0, 0);
  // 12 + 2 * 16: with minimum and maximum each record holds three floats.
  EXPECT_EQ(comm.FirstReadCount, 44u);
  EXPECT_EQ(comm.P1ValueText, "   -3.250000");
  EXPECT_EQ(comm.P1MinText, "   -4.000000");
  EXPECT_EQ(comm.P1MaxText, "    2.500000");
  // 23.25 is an exact tie and goes to the even digit, 23.2; for the same reason 25.75 becomes 25.8
  // below.
  EXPECT_EQ(comm.TempValueText, "        23.2");
  EXPECT_EQ(comm.TempMinText, "        21.0");
  EXPECT_EQ(comm.TempMaxText, "        25.8");
}

TEST_F(DecodeTest, AReplyWithoutEveryRecordAskedForIsNotDecoded) {
  // Three channels asked, one record answered: not even that one is taken, and no
  // caller judging by LastGStat sees a good reply.
  device.Set(ReplyFrame(Record({0x00, 2, 2}, {1.0f})));
  comm.P1ValueText = comm.P2ValueText = comm.TempValueText = "kept";
  comm.P1Status = 7;
  // Three 8-byte records would end at byte 12 + 24 = 36, but the data here ends at 20. The check
  // covers the whole request before the first record is taken.
  comm.ReadMeasurements(true, true, true, kBlock, false, 1, 1);
  EXPECT_EQ(comm.P1ValueText, "kept");
  EXPECT_EQ(comm.P1Status, 7);
  EXPECT_EQ(comm.P2ValueText, "kept");
  EXPECT_EQ(comm.TempValueText, "kept");
  EXPECT_EQ(comm.LastGStat, -1);
  EXPECT_EQ(comm.GStatText, "The device returned fewer bytes than were read");
}

TEST_F(DecodeTest, UnitsReadAndWritten) {
  // Builds an 18-byte unit record: status and unit code first, the two decimals at 3 and 4, and a
  // 12-byte name from offset 6. The resize both pads a short name and cuts a long one.
  auto units = [](uint8_t status, uint8_t code, int8_t acc, int8_t prec, const std::string& name) {
    Bytes r = {status, code, 0, static_cast<uint8_t>(acc), static_cast<uint8_t>(prec), 0};
    PutTextAt(r, 6, name);
    r.resize(18, 0);
    return r;
  };
  Bytes p1 = units(0, 1, 2, 3, "bar");
  Bytes p2 = units(3, 0, 2, 3, "psi");
  // The literal is split because C is a hex digit: "\xB0C" would be read as one escape.
  Bytes temp = units(0, 1, 1, 1, "\xB0" "C");
  device.Set(ReplyFrame(Concat({p1, p2, temp})));
  comm.ReadUnits(true, true, true, kBlock);
  EXPECT_EQ(comm.P1UnitName, "bar");
  EXPECT_EQ(comm.P1UnitCode, 1);
  EXPECT_EQ(comm.P2Status, 3);
  EXPECT_EQ(comm.TempUnitName, "\xB0" "C");
  EXPECT_EQ(comm.TempPrecisionDecimals, 1);
  EXPECT_EQ(app.UnitCode, 1);

  // A name that fills its field is read within it, never into the next record.
  Bytes full = units(0, 4, 2, 2, "ABCDEFGHIJKLMNOP");
  full.resize(18);
  device.Set(ReplyFrame(Concat({full, temp})));
  app.UnitCode = 9;
  // The record carries unit code 4, yet app.UnitCode must stay 9. The write also puts a space
  // before each name, which the read does not; the full name gives that space and the 12 letters A
  // to L.
  comm.WriteUnits(true, false, true, kBlock);
  EXPECT_EQ(comm.P1UnitName, " ABCDEFGHIJKL");
  EXPECT_EQ(comm.TempUnitName, " \xB0" "C");
  EXPECT_EQ(app.UnitCode, 9) << "only the read passes the unit on";
}

TEST_F(DecodeTest, UnitFactorLookupKeepsItsFactorWhenTheExchangeFails) {
  // The lookup reply holds the unit code at 4, the name from 6 and the factor at 14, which leaves
  // eight bytes for the name.
  Bytes data = {0, 0, 0, 0, 2, 0};
  PutTextAt(data, 6, "kPa");
  PutFloatAt(data, 14, 6.89476f);
  device.Set(ReplyFrame(data));
  app.UnitCode = 2;
  comm.LookupUnitFactor(kBlock);
  EXPECT_EQ(comm.SensorUnitName, "kPa");
  EXPECT_EQ(comm.SensorUnitCode, 2);
  EXPECT_FLOAT_EQ(app.UnitFactor, 6.89476f);

  device.SetAll({});  // silent from now on
  // COM9 is mapped to a path that does not exist, so the exchange fails without any reply.
  platform::WritePortMapEntry("COM9", env.Root() + "/missing");
  app.PortText = "COM9";
  comm.LookupUnitFactor(kBlock);
  EXPECT_FLOAT_EQ(app.UnitFactor, 6.89476f);
  EXPECT_FLOAT_EQ(comm.SensorUnitFactor, 6.89476f);
  EXPECT_EQ(comm.SensorUnitName, "kPa");
  EXPECT_EQ(comm.LastGStat, -1) << "no reply is no good status";

  app.PortText = "COM5";
  // This time a reply arrives but carries general status 0x11. LastGStat takes that status, where
  // silence gave -1, and the factor stays in both cases.
  device.Set(ReplyFrame({0}, 0x11));
  comm.LookupUnitFactor(kBlock);
  EXPECT_FLOAT_EQ(app.UnitFactor, 6.89476f);
  EXPECT_EQ(comm.LastGStat, 0x11);
}

TEST_F(DecodeTest, SensorInformation) {
  // The limits are written without decimals: -14.7 becomes -15, and the tie 2.5 goes to the even
  // 2. A type the command does not know, here 7, gives an empty text and still counts as success.
  struct Case {
    uint8_t type;
    float lower, upper;
    const char* typeText;
    const char* lowerText;
    const char* upperText;
  } cases[] = {
      {1, 0.0f, 100.0f, "P1:  GI", "0", "100"},
      {4, -14.7f, 2.5f, "P1:  CI", "-15", "2"},
      {7, 0.0f, 1000.4f, "", "0", "1000"},
  };
  for (const auto& c : cases) {
    // Sensor type at 2, unit code at 4, lower limit at 6, upper limit at 10.
    Bytes info = {0, 0, c.type, 0, 3, 0};
    PutFloatAt(info, 6, c.lower);
    PutFloatAt(info, 10, c.upper);
    Bytes lookup = {0, 0, 0, 0, 3, 0};
    PutTextAt(lookup, 6, "inH2O");
    PutFloatAt(lookup, 14, 27.68f);
    // The command makes two exchanges, the sensor information and then the unit lookup, so two
    // replies are queued in that order.
    device.SetAll({ReplyFrame(info), ReplyFrame(lookup)});
    EXPECT_TRUE(comm.ReadSensorInfoP1(kBlock));
    EXPECT_EQ(comm.P1TypeText, c.typeText);
    EXPECT_EQ(comm.P1LowerLimitText, c.lowerText);
    EXPECT_EQ(comm.P1UpperLimitText, c.upperText);
    EXPECT_EQ(comm.P1SensorUnitCode, 3);
    EXPECT_EQ(comm.SensorUnitName, "inH2O");
  }
  // The second sensor's lookup goes out, but nothing of it is kept.
  Bytes info = {0, 0, 0, 0, 1, 0};
  PutFloatAt(info, 6, 0.0f);
  PutFloatAt(info, 10, 30.0f);
  Bytes lookup = {0, 0, 0, 0, 1, 0};
  PutTextAt(lookup, 6, "bar");
  device.SetAll({ReplyFrame(info), ReplyFrame(lookup)});
  EXPECT_TRUE(comm.ReadSensorInfoP2(kBlock));
  EXPECT_EQ(comm.P2TypeText, "P2:  AI");
  EXPECT_EQ(comm.P2UpperLimitText, "30");
  EXPECT_EQ(comm.SensorUnitName, "inH2O");
  // Still 0 although the lookup replies carried codes 3 and 1: the first sensor's code goes to
  // P1SensorUnitCode instead.
  EXPECT_EQ(comm.SensorUnitCode, 0);
}

TEST_F(DecodeTest, IdentityFirmwareAndProduct) {
  // The serial number starts at 2 and the firmware text at 30 of 41 data bytes. Both fields are
  // bounded: the 13 characters given below come back as 10.
  auto identify = [](const std::string& serial, const std::string& firmware) {
    Bytes data(41, 0);
    PutTextAt(data, 2, serial);
    PutTextAt(data, 30, firmware);
    data.resize(41);
    return data;
  };
  device.Set(ReplyFrame(identify("K930012345XYZ", "01.00")));
  comm.ReadIdentity(kBlock, 40);
  EXPECT_EQ(comm.SerialText, "K930012345");
  EXPECT_EQ(comm.FirmwareText, "01.00");

  struct Case {
    std::string firmware;
    uint8_t start;
    bool result;
    double version;
  } cases[] = {
      {"01.00", 0x80, true, 1.0}, {"00.90 ", 0x80, true, 0.9}, {"abc", 0x80, true, 0.0},
      {"01.00", 0xFF, false, 1.0}, {"1.1", 0xCC, false, 1.1}, {"01.0012345", 0x80, true, 1.0012345},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.firmware);
    Bytes reply = ReplyFrame(identify("S", c.firmware));
    // The first reply byte alone decides the result: 0xFF and 0xCC give false, yet the text and
    // the number are taken all the same.
    reply[0] = c.start;
    device.Set(reply);
    EXPECT_EQ(comm.ReadFirmwareVersion(), c.result);
    EXPECT_EQ(comm.FirmwareVersionText, c.firmware.substr(0, 8)) << "within its 8-byte field";
    // The number is parsed from the eight characters kept, so "01.0012345" counts as 01.00123.
    // Text that is no number gives 0.
    EXPECT_DOUBLE_EQ(comm.FirmwareVersion, std::stod(c.firmware.substr(0, 8) == "abc" ? "0" : c.firmware.substr(0, 8)));
  }

  Bytes block(119, 0);
  PutTextAt(block, 0, "930DLONGER");  // fills its 8-byte field and runs on
  // Written after the id, this overwrites its last two characters, so the id field holds
  // "930DLONG" with no terminator and the name follows at once. The read has to stop at eight
  // bytes by itself.
  PutTextAt(block, 8, "K9300 Pressure Transmitter");
  PutTextAt(block, 72, "01.02");
  block.resize(119);
  device.Set(MemoryReply(block));
  comm.FoundAddress = 0x28;
  EXPECT_TRUE(comm.GetProductInfo(kBlock, 40));
  EXPECT_EQ(comm.ProdIdText, "930DLONG");
  EXPECT_EQ(comm.ProdNameText, "K9300 Pressure Transmitter");
  EXPECT_EQ(comm.ProdRevText, "01.02");
  EXPECT_EQ(comm.ProdRevLength, 5);
}

// Memory reads whose reply's data ends early. What a command stores comes from the
// data alone, never from the route behind it (40, 0xF0, 0x40, 0x01, 0x80, 0x80): a
// read that does not get the bytes it decodes fails and stores nothing; one that
// gets them succeeds, whatever else of its count is missing. (The other commands
// with short data: short_reply_test.cpp.)
TEST_F(DecodeTest, ShortDataStoresNothingFromBehindIt) {
  const std::string kFewer = "The device returned fewer bytes than were read";
  Bytes product(119, 0);
  PutTextAt(product, 0, "930D");
  PutTextAt(product, 8, "K9300 Pressure Transmitter");
  PutTextAt(product, 72, "01.02");
  product.resize(119);
  // Joins the members into one text, so a single comparison shows that none of them changed.
  // GStatText is last and names the failure.
  auto products = [&] {
    return comm.ProdIdText + "|" + comm.ProdNameText + "|" + comm.ProdRevText + "|" +
           std::to_string(comm.ProdRevLength) + "|" + comm.GStatText;
  };
  // A log block reply: the length 128 at offset 2, then 128 bytes from offset 8, 136 in all.
  // Leaving out 134 keeps two bytes, so the length itself is missing.
  Bytes block = {0, 0, 128, 0, 0, 0, 0, 0};
  block.resize(136, 0x55);
  // The command, run against the canned reply.
  auto on = [&](const Bytes& reply, std::function<bool()> command) {
    // Captures reply and command by value, because the returned function runs from the table long
    // after the parameters of on are gone.
    return [this, reply, command] {
      device.Set(reply);
      return command();
    };
  };
  // A cut of 44 leaves 127 - 44 = 83 data bytes, 8 of them ahead of the block, so 75 bytes of the
  // block remain. The revision starts at 72 and keeps just "01.", with the route right behind it.
  // The suite revision decodes five characters: a cut of 2 leaves four of them and fails, a cut of
  // 1 leaves all five and succeeds.
  const testing_support::ShortDataCase cases[] = {
      // The product block lies at reply bytes 20..138: it needs 127 data bytes.
      {"product information, the route in the revision", 44,
       on(MemoryReply(product), [&] { return comm.GetProductInfo(kBlock, 40); }), products, false,
       "old|old|old|7|" + kFewer},
      {"product information, the last byte of the block", 1,
       on(MemoryReply(product), [&] { return comm.GetProductInfo(kBlock, 40); }), products, false,
       "old|old|old|7|" + kFewer},
      {"product information without a block", 119,
       on(MemoryReply(product), [&] { return comm.GetProductInfo(kBlock, 40); }), products, false,
       "old|old|old|7|" + kFewer},
      {"product information by address", 44,
       on(MemoryReply(product), [&] { comm.GetProductInfoByAddress(0x28, kBlock, 0x40); return true; }), products,
       true, "old|old|old|7|" + kFewer},
      {"suite revision", 2, on(MemoryReply({'0', '2', '.', '1', '0', 'x'}), [&] { return comm.ReadFwSuiteRev(kBlock); }),
       [&] { return comm.FwSuiteRevText + "|" + comm.GStatText; }, false, "old|" + kFewer},
      {"suite revision, its sixth byte missing", 1,
       on(MemoryReply({'0', '2', '.', '1', '0', '5'}), [&] { return comm.ReadFwSuiteRev(kBlock); }),
       [&] { return comm.FwSuiteRevText; }, true, "02.10"},
      {"log block, data ending before its length", 134, on(ReplyFrame(block), [&] { return comm.ReadLogBlock(1, kBlock); }),
       [&] { return std::to_string(comm.LogReadFailed) + " " + std::to_string(comm.LogBlockLength); }, false, "1 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Set again for every case, so a value stored by one case cannot pass for the untouched value
    // of the next.
    comm.ProdIdText = comm.ProdNameText = comm.ProdRevText = comm.FwSuiteRevText = "old";
    comm.ProdRevLength = 7;
    comm.GStatText = "old";
    port.Server().AddFault({sim::Fault::Kind::FewerData, 0, c.cut});
    EXPECT_EQ(c.run(), c.result);
    EXPECT_EQ(c.stored(), c.expected);
  }
}

TEST_F(DecodeTest, StatusBytesThatFailGoodExchanges) {
  // The general status is 0 here; the 1 in the first data byte is what makes the command fail.
  device.Set(ReplyFrame({1, 255, 0}));
  EXPECT_FALSE(comm.SetSetupMode(255, kBlock)) << "reply byte 12 is 1";

  // General status 0 but individual status 1: the good text in the reply must not be stored. The
  // same bytes with both at 0 succeed just below, and five of the six are taken.
  device.Set(MemoryReply({'0', '2', '.', '1', '0', 'x'}, 0, 1));
  EXPECT_FALSE(comm.ReadFwSuiteRev(kBlock));
  EXPECT_EQ(comm.IStatText, "Individual status not yet implemented");
  EXPECT_EQ(comm.FwSuiteRevText, "");
  device.Set(MemoryReply({'0', '2', '.', '1', '0', 'x'}));
  EXPECT_TRUE(comm.ReadFwSuiteRev(kBlock));
  EXPECT_EQ(comm.FwSuiteRevText, "02.10");

  // The probe returns the record's own status byte, 0 or 3 here, and 0xFF whenever there is none
  // to read. The twelve-byte reply ends right before byte 12, where that status would be.
  struct Probe {
    const char* name;
    Bytes reply;
    bool answers;
    uint8_t result;
  } probes[] = {
      {"second sensor present", ReplyFrame(Record({0, 2, 3}, {1.0f})), true, 0},
      {"second sensor absent", ReplyFrame(Record({3}, {0.0f})), true, 3},
      {"general status", ReplyFrame({0}, 0x13), true, 0xFF},
      {"reply without a status byte", Hex("80 01 00 00 00 00 00 00 00 00 00 00"), true, 0xFF},
      {"no reply", {}, false, 0xFF},
  };
  for (const auto& p : probes) {
    SCOPED_TRACE(p.name);
    if (p.answers) device.Set(p.reply);
    // A probe without an answer goes to COM9, which the next line maps to a path that does not
    // exist.
    app.PortText = p.answers ? "COM5" : "COM9";
    platform::WritePortMapEntry("COM9", env.Root() + "/missing");
    EXPECT_EQ(comm.ProbeSecondSensor(kBlock), p.result);
  }
}

TEST_F(DecodeTest, BlankTexts) {
  // The text field is 128 bytes from offset 2, so the data is cut or padded to 130. A text of 128
  // characters therefore has no terminator, and the read must stop at the end of the field.
  auto description = [](const std::string& text) {
    Bytes data = {0, 0};
    PutTextAt(data, 2, text);
    data.resize(130, 0);
    return ReplyFrame(data);
  };
  // Erased bytes from the sixth character on make the whole text blank, even after a readable
  // "ABCDE". In Latin-1, 0xFF is a y with two dots, so the plain yy at the same places checks that
  // real letters are not taken for erased memory.
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  } cases[] = {
      {"erased memory", std::string(128, '\xCC'), ""},
      {"erased from the sixth character", "ABCDE" + std::string(123, '\xCC'), ""},
      {"blank memory", std::string(128, '\xFF'), ""},
      {"a user's text with yy at six and seven", "Tank yy level 3", "Tank yy level 3"},
      {"a user's text", "North tank", "North tank"},
      {"a full field, no terminator", std::string(128, 'D'), std::string(128, 'D')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    device.Set(description(c.text));
    // A blank text has to clear the member; a leftover "previous" would show that it was only
    // skipped.
    comm.Description = "previous";
    comm.ReadDescription(kBlock, 40);
    EXPECT_EQ(comm.Description, c.expected);
  }

  // Two 32-byte fields, the tag at 2 and the asset number at 34, end at 66. Each is judged blank
  // by itself, so an erased asset number does not touch the tag.
  Bytes tags = {0, 0};
  PutTextAt(tags, 2, "TAG-0001");
  PutTextAt(tags, 34, std::string(32, '\xFF'));
  device.Set(ReplyFrame(tags));
  comm.ReadTagAsset(kBlock, 40);
  EXPECT_EQ(comm.TagNumber, "TAG-0001");
  EXPECT_EQ(comm.AssetNumber, "");
  // Eight bytes, as long as the tag written before, so nothing of the old one is left behind.
  PutTextAt(tags, 2, "PT-10\xCC\xCC\xCC");
  PutTextAt(tags, 34, "ASSET-NUMBER-THAT-FILLS-ITS-32-BYTES");
  // Cuts the 36-character asset text to its 32 bytes, so the field is full and without a
  // terminator.
  tags.resize(66);
  device.Set(ReplyFrame(tags));
  comm.ReadTagAsset(kBlock, 40);
  EXPECT_EQ(comm.TagNumber, "");
  EXPECT_EQ(comm.AssetNumber, "ASSET-NUMBER-THAT-FILLS-ITS-32-B");
}

TEST_F(DecodeTest, ParameterMemoryAndDamping) {
  // Words come low byte first: 00 20 is 0x2000.
  device.Set(MemoryReply({0x00, 0x20, 0, 0, 0, 0}));
  EXPECT_TRUE(comm.ReadParamWord(0x3016, kBlock));
  EXPECT_EQ(comm.WordResult, 0x2000);

  device.Set(MemoryReply(FloatBytes(1.5f)));
  // The lower range value is written with P1's precision decimals, so 1.5 becomes "1.50". The
  // damping text below has no fixed decimals and stays "12.5".
  comm.P1PrecisionDecimals = 2;
  EXPECT_TRUE(comm.ReadLrv(kBlock));
  EXPECT_EQ(comm.LrvText, "1.50");
  EXPECT_FLOAT_EQ(comm.LrvValue, 1.5f);

  device.Set(MemoryReply(FloatBytes(12.5f)));
  EXPECT_TRUE(comm.ReadDampValueP2(kBlock));
  EXPECT_EQ(comm.P2DampText, "12.5");

  Bytes block(119);
  // Numbers the bytes from 1, so a shifted copy shows at once and no byte received can be mistaken
  // for the zeros behind them.
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i + 1);
  device.Set(MemoryReply(block));
  EXPECT_TRUE(comm.ReadParamBlock(0x2000, kBlock));
  EXPECT_EQ(comm.ParamBlock[0], 1);
  EXPECT_EQ(comm.ParamBlock[118], 119);
  EXPECT_EQ(comm.ParamBlock[119], 0) << "then zeros: the reply's route behind the data is no memory";
  EXPECT_EQ(comm.ParamBlock[127], 0);

  // One 8-byte record for each sensor, with the damping type at offset 3.
  Bytes damp = Concat({Bytes {0, 0, 0, 1, 0, 0, 0, 0}, Bytes {0, 0, 0, 0, 0, 0, 0, 0}});
  device.Set(ReplyFrame(damp));
  EXPECT_TRUE(comm.ReadDampSettings(true, true, false, kBlock));
  EXPECT_EQ(comm.DampSettingsGStat, 0);
  EXPECT_EQ(comm.P1DampType, 1);
  EXPECT_EQ(comm.P2DampType, 0);
  // The command returns true even for general status 0x14, so a caller has to look at
  // DampSettingsGStat as well. The type read before stays.
  device.Set(ReplyFrame({0}, 0x14));
  EXPECT_TRUE(comm.ReadDampSettings(true, true, false, kBlock));
  EXPECT_EQ(comm.DampSettingsGStat, 0x14);
  EXPECT_EQ(comm.P1DampType, 1);
}

// Each text must be refused before anything is sent, with the reason in GStatText and the last
// good value kept. The same texts are tried as a recalibration value, which goes through another
// command.
TEST_F(DecodeTest, TextThatIsNotANumberIsRefusedUnsent) {
  device.Set(ReplyFrame(Bytes(7, 0)));
  // "1e39" and "-3.5e38" are numbers, but no float holds them: they would go out as inf.
  for (const char* text : {"abc", "", "12,5", "1.5e", "nan", "inf", "12.5 psi", "--1", "1e39", "-3.5e38"}) {
    SCOPED_TRACE(text);
    comm.P1DampText = text;
    comm.P1DampValue = 3.0f;
    EXPECT_FALSE(comm.WriteDampValueP1(kBlock));
    EXPECT_EQ(comm.GStatText, std::string("Not a number: ") + text);
    EXPECT_FLOAT_EQ(comm.P1DampValue, 3.0f);
    comm.RecalApplyText = text;
    EXPECT_FALSE(comm.RecalSavePoint(kBlock));
  }
  // The float write has no text to check, so it must refuse infinities and NaN by value.
  for (float value : {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                      std::numeric_limits<float>::quiet_NaN()}) {
    SCOPED_TRACE(value);
    EXPECT_FALSE(comm.WriteParamFloat(0x2834, value, kBlock));
  }
  // Proves that nothing went out; it has to stand before the accepted write below, which does
  // send.
  EXPECT_EQ(port.Server().RequestCount(), 0u);
  // Writing a damping value first reads the bytes behind it, so this one reply of 28 zeros has to
  // serve both the read and the write.
  device.Set(MemoryReply(Bytes(28, 0)));
  comm.P2DampText = "+2.5e1";
  EXPECT_TRUE(comm.WriteDampValueP2(kBlock));
  EXPECT_FLOAT_EQ(comm.P2DampValue, 25.0f);
}

// Runs each command against two failures, silence and a general status, and compares a text made
// from its members before and after. A new command needs an entry in cases and, for any member it
// stores, a value in preset.
TEST_F(DecodeTest, AFailedCommandLeavesEveryMember) {
  struct Case {
    const char* name;
    std::function<void()> run;
    std::function<std::string()> member;
  };
  const Case cases[] = {
      {"ReadMeasurements", [&] { comm.ReadMeasurements(true, false, false, kBlock, true, 1, 1); },
       [&] { return comm.P1ValueText + comm.P1MinText + std::to_string(comm.P1Status); }},
      {"ResetMinMax", [&] { comm.ResetMinMax(true, false, true, kBlock, true, 1, 1); },
       [&] { return comm.TempValueText; }},
      {"ReadUnits", [&] { comm.ReadUnits(true, false, false, kBlock); },
       [&] { return comm.P1UnitName + std::to_string(app.UnitCode); }},
      {"ReadIdentity", [&] { comm.ReadIdentity(kBlock, 40); }, [&] { return comm.FirmwareText + comm.SerialText; }},
      {"ReadFirmwareVersion", [&] { comm.ReadFirmwareVersion(); }, [&] { return comm.FirmwareVersionText; }},
      {"GetProductInfo", [&] { comm.GetProductInfo(kBlock, 40); }, [&] { return comm.ProdIdText + comm.ProdRevText; }},
      {"ReadSensorInfoP1", [&] { comm.ReadSensorInfoP1(kBlock); },
       [&] { return comm.P1TypeText + comm.P1UpperLimitText + comm.SensorUnitName; }},
      {"ReadInfoBlockText", [&] { comm.ReadInfoBlockText(kBlock, 40); }, [&] { return comm.InfoText; }},
      {"ReadSensorLimits", [&] { comm.ReadSensorLimits(kBlock); }, [&] { return std::to_string(app.Usl); }},
      {"ReadDescription", [&] { comm.ReadDescription(kBlock, 40); }, [&] { return comm.Description; }},
      {"ReadTagAsset", [&] { comm.ReadTagAsset(kBlock, 40); }, [&] { return comm.TagNumber + comm.AssetNumber; }},
      {"ReadOutputType", [&] { comm.ReadOutputType(kBlock); }, [&] { return std::to_string(comm.ByteResult); }},
      {"ReadParamFloat", [&] { comm.ReadParamFloat(0x2830, kBlock); }, [&] { return std::to_string(comm.FloatResult); }},
      {"ReadParamBlock", [&] { comm.ReadParamBlock(0x2000, kBlock); }, [&] { return std::to_string(comm.ParamBlock[0]); }},
      {"ReadLrv", [&] { comm.ReadLrv(kBlock); }, [&] { return comm.LrvText; }},
      {"ReadDampValueP1", [&] { comm.ReadDampValueP1(kBlock); }, [&] { return comm.P1DampText; }},
      {"ReadDampStateP1", [&] { comm.ReadDampStateP1(kBlock); }, [&] { return std::to_string(comm.P1DampState); }},
      {"RecalStart", [&] { comm.RecalStart(kBlock); }, [&] { return comm.RecalApplyText + std::to_string(comm.RecalPoint); }},
      {"RecalFinish", [&] { comm.RecalFinish(kBlock); }, [&] { return std::to_string(comm.RecalSeqA); }},
      {"ReadLogDirectoryEntry", [&] { comm.ReadLogDirectoryEntry(1, kBlock); },
       [&] { return comm.LogTitle + std::to_string(comm.LogBlock[0]); }},
  };
  // None of these values is a usual default, so a command that clears a member on failure is
  // caught as well as one that stores something new.
  auto preset = [&] {
    comm.P1ValueText = comm.P1MinText = comm.TempValueText = comm.P1UnitName = "old";
    comm.FirmwareText = comm.SerialText = comm.FirmwareVersionText = comm.ProdIdText = "old";
    comm.P1TypeText = comm.P1UpperLimitText = comm.SensorUnitName = comm.InfoText = "old";
    comm.Description = comm.TagNumber = comm.LrvText = comm.P1DampText = comm.RecalApplyText = "old";
    comm.LogTitle = "old";
    comm.LogBlock.fill(7);
    comm.ParamBlock.fill(7);
    comm.P1Status = comm.RecalPoint = comm.RecalSeqA = 7;
    comm.ByteResult = comm.P1DampState = 7;
    comm.FloatResult = app.Usl = 7.0f;
    app.UnitCode = 7;
  };
  platform::WritePortMapEntry("COM9", env.Root() + "/missing");
  // A general status other than 0 answers several commands with an "error %d" box.
  for (const char* port : {"COM9", "COM5"}) {
    // COM9 gives no reply at all; COM5 answers with general status 0x10. Within this loop port is
    // the name and hides the fixture's SimPort.
    app.PortText = port;
    device.Set(ReplyFrame({0}, 0x10));
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " on " + port);
      preset();
      // Taken after preset in each round, since several commands share members and an earlier one
      // could have changed them.
      std::string before = c.member();
      // With a general status the directory entry found is still taken, as data_log_test.cpp
      // checks, so only silence is tried for this command.
      if (std::string(port) == "COM5" && std::string(c.name) == "ReadLogDirectoryEntry") continue;
      c.run();
      EXPECT_EQ(c.member(), before);
    }
  }
}

// Builds a locale whose decimal sign is a comma and runs reads, a parse and a write under it.
// Texts and sent bytes must be the same as under "C", whatever printf does.
TEST_F(DecodeTest, NumbersIgnoreACommaDecimalLocale) {
  std::string folder = env.Root() + "/locale";
  std::filesystem::create_directories(folder);
  std::string def = std::string(VELMORA_FIXTURES) + "/xmtr/comma_decimal.def";
  std::string out = folder + "/xx_XX";
  const char* argv[] = {"localedef", "-f", "ANSI_X3.4-1968", "-i", def.c_str(), out.c_str(), nullptr};
  pid_t pid = 0;
  // The exit status is not used: whether the locale can be loaded below decides. The wait is still
  // needed, so that the files are complete by then.
  if (posix_spawnp(&pid, "localedef", nullptr, nullptr, const_cast<char**>(argv), environ) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
  }
  // LOCPATH makes setlocale look in the test's own folder. It is needed just for that call and is
  // removed straight after.
  setenv("LOCPATH", folder.c_str(), 1);
  const bool comma = std::setlocale(LC_NUMERIC, "xx_XX") != nullptr;
  unsetenv("LOCPATH");
  if (!comma) GTEST_SKIP() << "no comma-decimal locale could be made here";
  char probe[16];
  std::snprintf(probe, sizeof probe, "%.1f", 1.5);
  EXPECT_STREQ(probe, "1,5") << "the locale is in force";

  device.Set(MemoryReply(FloatBytes(12.5f)));
  EXPECT_TRUE(comm.ReadDampValueP1(kBlock));
  device.Set(ReplyFrame(Record({0x00, 2, 3}, {-3.25f})));
  comm.ReadMeasurements(true, false, false, kBlock, false, 1, 1);
  double typed = 0;
  const bool parsed = ParseNumber("0.25", typed);
  comm.P2DampText = "0.25";
  device.Set(MemoryReply(Bytes(28, 0)));
  // Drops the requests of the two reads above, so the count below covers the write alone.
  port.Server().ClearRequests();
  const bool written = comm.WriteDampValueP2(kBlock);
  // Restored before the checks, because a failing ASSERT leaves the test at once and the comma
  // would stay in force for later tests in this process.
  std::setlocale(LC_NUMERIC, "C");

  EXPECT_EQ(comm.P1DampText, "12.5");
  EXPECT_EQ(comm.P1ValueText, "      -3.250");
  EXPECT_EQ(comm.P1RawText, "   -3.2500000000");
  EXPECT_TRUE(parsed);
  EXPECT_EQ(typed, 0.25);
  EXPECT_TRUE(written);
  const std::vector<Bytes> sent = port.Server().Requests();
  ASSERT_EQ(sent.size(), 2u) << "the bytes behind the value, then the write";
  // 0.25f is 0x3E800000, sent low byte first at bytes 18 to 21 of the write. Parsed with the comma
  // locale, "0.25" would stop at the point and give 0.
  EXPECT_EQ(Bytes(sent[1].begin() + 18, sent[1].begin() + 22), Hex("00 00 80 3E"));
}

// The script against the simulated transmitter: the sequence bytes the device hands
// out are sent back, and the applied values come from its own points.
TEST_F(DecodeTest, RecalibrationScriptRunsThrough) {
  sim::K9300Sim transmitter;
  sim::SimPort line(transmitter, "COM6");
  ASSERT_TRUE(line.Ok());
  app.PortText = "COM6";
  // Sequence values for the opening request; from then on the members hold what the device
  // returned.
  comm.RecalSeqA = 0;
  comm.RecalSeqB = 1;
  comm.RecalStart(kBlock);
  EXPECT_EQ(comm.P1Status, 0);
  EXPECT_EQ(comm.RecalPointCount, 3);
  EXPECT_EQ(comm.RecalApplyText, "   0.00000");
  EXPECT_EQ(comm.RecalMaxText, "   5.00000");
  for (int point = 1; point <= 3; ++point) {
    SCOPED_TRACE(point);
    EXPECT_EQ(comm.RecalPoint, point);
    std::string typed = comm.RecalApplyText;
    EXPECT_TRUE(comm.RecalSavePoint(kBlock));
    EXPECT_EQ(comm.P1Status, 0);
    // Saving keeps the operator's text; the next point's value is loaded by RecalNextPoint.
    EXPECT_EQ(comm.RecalApplyText, typed) << "left as sent";
    // After the third point there is none to move to, and RecalFinish follows directly.
    if (point < 3) comm.RecalNextPoint(kBlock);
  }
  EXPECT_EQ(comm.RecalApplyText, " 100.00000");
  EXPECT_TRUE(comm.RecalFinish(kBlock));
  EXPECT_EQ(comm.P1Status, 0);
  EXPECT_EQ(transmitter.SavedRecalPoints(), 3);

  // A value outside the point's range, and a request out of sequence.
  comm.RecalSeqA = 0;
  comm.RecalSeqB = 1;
  comm.RecalStart(kBlock);
  // The script is at point 1, whose range ends at 5, so 40 is refused with status 0x42.
  comm.RecalApplyText = "40";
  comm.RecalSavePoint(kBlock);
  EXPECT_EQ(comm.P1Status, 0x42);
  comm.RecalSeqA = 99;
  comm.RecalNextPoint(kBlock);
  EXPECT_EQ(comm.P1Status, 0x46);
  // Both refusals arrive in the record's status, P1Status, while the general status stays 0;
  // checking LastGStat alone would miss them.
  EXPECT_EQ(comm.LastGStat, 0);
}

// What the analog output dialog reads from the simulated output module when it opens.
TEST_F(DecodeTest, SimulatedOutputModuleHoldsItsParameters) {
  sim::K9300Sim transmitter;
  sim::SimPort line(transmitter, "COM6");
  ASSERT_TRUE(line.Ok());
  app.PortText = "COM6";
  const stAddress output {0x80, 0x80, 0x28, 40, 0x80, 0x43};
  // Copies through memcpy because offsets such as 0x0A are not aligned for a float. It reads
  // whichever block was fetched last, since each ReadParamBlock replaces ParamBlock.
  auto floatAt = [&](size_t at) {
    float value;
    std::memcpy(&value, comm.ParamBlock.data() + at, sizeof value);
    return value;
  };
  ASSERT_TRUE(comm.ReadParamWord(0x3016, output));
  // The word at 0x3016 is itself the address of the working block. It is copied because the next
  // ReadParamWord overwrites WordResult.
  const uint16_t working = comm.WordResult;
  ASSERT_TRUE(comm.ReadParamWord(0x3014, output));
  EXPECT_NE(comm.WordResult, working) << "a factory block of its own";
  ASSERT_TRUE(comm.ReadParamBlock(working, output));
  EXPECT_EQ(comm.ParamBlock[0x00], 0) << "linear";
  EXPECT_FLOAT_EQ(floatAt(0x0A), 0.1f);
  // The parameters go on 128 bytes further, and a block read returns 119 bytes, so this part needs
  // a read of its own. The offsets below count from its start.
  ASSERT_TRUE(comm.ReadParamBlock(working + 128, output));
  EXPECT_EQ(comm.ParamBlock[0x00], 255) << "digital output 1 inactive";
  EXPECT_EQ(comm.ParamBlock[0x02], 1);
  EXPECT_FLOAT_EQ(floatAt(0x0C), 10.0f);
  EXPECT_FLOAT_EQ(floatAt(0x10), 90.0f);
  EXPECT_EQ(comm.ParamBlock[0x22], 5);
  // These two values are read from fixed addresses, not relative to the working block.
  ASSERT_TRUE(comm.ReadParamFloat(0x3406, output));
  EXPECT_FLOAT_EQ(comm.FloatResult, 0.5f) << "the square-root cutoff lives in the output module";
  ASSERT_TRUE(comm.ReadParamFloat(0x2A34, output));
  EXPECT_FLOAT_EQ(comm.FloatResult, 20.0f);
}

}  // namespace
}  // namespace xmtr_test
