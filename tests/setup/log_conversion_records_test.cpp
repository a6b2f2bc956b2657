// The data lines of a converted data log: one per sample time, gap lines,
// held-back lines, padding of a short file, status letters and number texts.

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <locale>

#include "tests/setup/log_conversion_fixture.h"

namespace {

using log_fixture::LogBuilder;
using log_fixture::Module;

// printf's "%12.*f" as the reference for every number text.
std::string F(double value, int decimals = 3) {
  char text[400];
  std::snprintf(text, sizeof text, "%12.*f", decimals, value);
  return text;
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  return text;
}

// "n,time,P1,P2,Volts,Current,Temp,status"
std::string Row(int n, const std::string& time, const std::string& p1, const std::string& p2,
                const std::string& volts, const std::string& current, const std::string& temp,
                const std::string& status) {
  return std::to_string(n) + "," + time + "," + p1 + "," + p2 + "," + volts + "," + current + "," + temp +
         "," + status;
}

// The data lines of converted text: those after the column line.
std::vector<std::string> DataLines(const std::string& text) {
  std::string error;
  std::vector<std::string> lines = log_fixture::CrLfLines(text, &error);
  EXPECT_EQ(error, "");
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind("Sample,Time,", 0) == 0) return {lines.begin() + static_cast<long>(i) + 1, lines.end()};
  }
  ADD_FAILURE() << "no column line in:\n" << text;
  return {};
}

using LogRecords = LogConversionTest;

// Pressure P1 (scale 0.5) and P2 (2 decimals); voltage/current in "I Measure".
LogBuilder CompleteTwoModuleLog() {
  Module pressure;
  pressure.kind = 0;
  pressure.channels[0] = {100, 3, "psi", 0.5f, 3};
  pressure.channels[1] = {100, 3, "bar", 1.0f, 2};
  Module voltCurrent;
  voltCurrent.kind = 1;
  voltCurrent.mode = 0x10;
  voltCurrent.channels[0] = {100, 3, "V", 1.0f, 3};
  voltCurrent.channels[1] = {100, 3, "mA", 1.0f, 3};
  voltCurrent.channels[3] = {100, 3, "\xB0" "C", 10.0f, 1};  // scale unused: logged in its unit
  LogBuilder log;
  log.Start(2024, 3, 15, 8, 30, 0).Name("Pump test").Serial("SN12345").AddModule(pressure).AddModule(voltCurrent);
  for (uint32_t i = 0; i < 3; ++i) {
    log.Record(0x40, 1, 100 * i, 10.0f + i)
        .Record(0x40, 2, 100 * i, 1.25f + 0.25f * i)
        .Record(0x41, 1, 100 * i, 12.0f + 0.5f * i)
        .Record(0x41, 2, 100 * i, 4.0f + 8.0f * i)
        .Record(0x41, 4, 100 * i, 21.5f + 0.5f * i);
  }
  return log;
}

TEST_F(LogRecords, CompleteTwoModuleLogGivesOneLinePerSampleTime) {
  const std::string expected = Lines({
      "Log Name: Pump test",
      "Start Time: 03/15/2024 08:30:00",
      "Unit S/N: SN12345",
      "Interval: 1 sec",
      "Number of Samples: 3",
      "Data Log Duration: 0 mins",
      "",
      ",,Pressure: Measure,,Volt Current: I Measure    ",
      "Sample,Time,P1:psi,P2:bar,Volts:V,Curr:mA,Temp:\xB0" "C,Status",
      "1,08:30:00,       5.000,        1.25,      12.000,       4.000,        21.5,",
      "2,08:30:01,       5.500,        1.50,      12.500,      12.000,        22.0,",
      "3,08:30:02,       6.000,        1.75,      13.000,      20.000,        22.5,",
  });
  // Whatever follows the last record (the unused rest of the last uploaded
  // block) does not change the text: the log ends at line N.
  const struct {
    const char* name;
    std::string trailer;
  } cases[] = {
      {"end of file", ""},
      {"zeros", std::string(116, '\0')},
      {"filler bytes", std::string(116, '\xEE')},
      {"half a record of filler", std::string(5, '\xEE')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto converted = Convert(CompleteTwoModuleLog().Raw(c.trailer).Build());
    EXPECT_EQ(converted.result, 1);
    EXPECT_EQ(converted.text, expected);
  }
}

TEST_F(LogRecords, ConvertsFromAFileOnDisk) {
  const auto input = Root() / "run7.bin";
  {
    std::ofstream out(input, std::ios::binary);
    out << CompleteTwoModuleLog().Build();
  }
  EXPECT_EQ(datalog::ConvertLogFile(input, Output()), 1);
  EXPECT_EQ(DataLines(log_fixture::ReadFile(Output())).size(), 3u);
}

TEST_F(LogRecords, SingleModuleLogWritesALineAtEverySampleTime) {
  // One module never changes record kind; its lines must still come one per
  // sample time, not once every 255 sample times.
  LogBuilder log;
  log.AddModule(log_fixture::PressureModule(100, 300, "bar"));
  for (uint32_t i = 0; i < 300; ++i) log.Record(0x40, 1, 100 * i, float(i)).Record(0x40, 2, 100 * i, 0.5f);
  auto converted = Convert(log.Build());
  EXPECT_EQ(converted.result, 1);
  auto lines = DataLines(converted.text);
  ASSERT_EQ(lines.size(), 300u);
  EXPECT_EQ(lines[0], Row(1, "08:30:00", F(0), F(0.5), "", "", "", ""));
  EXPECT_EQ(lines[1], Row(2, "08:30:01", F(1), F(0.5), "", "", "", ""));
  EXPECT_EQ(lines[254], Row(255, "08:34:14", F(254), F(0.5), "", "", "", ""));
  EXPECT_EQ(lines[299], Row(300, "08:34:59", F(299), F(0.5), "", "", "", ""));
}

// P1 and Volts only, one record each per sample time.
LogBuilder PressureAndVolts(uint32_t samples) {
  Module pressure;
  pressure.channels[0] = {100, samples, "psi", 1.0f, 3};
  Module voltCurrent;
  voltCurrent.kind = 1;
  voltCurrent.channels[0] = {100, samples, "V", 1.0f, 3};
  LogBuilder log;
  log.AddModule(pressure).AddModule(voltCurrent);
  return log;
}

TEST_F(LogRecords, ShortFileIsPaddedUpToLineN) {
  // N = 20, records for 10 sample times: line 10 and the padding repeat its
  // values, "D" up to line 19, line 20 with an empty status.
  LogBuilder log = PressureAndVolts(20);
  for (uint32_t i = 0; i < 10; ++i) log.Record(0x40, 1, 100 * i, 10.0f + i).Record(0x41, 1, 100 * i, 20.0f + i);
  auto converted = Convert(log.Build());
  EXPECT_EQ(converted.result, 1);
  auto lines = DataLines(converted.text);
  ASSERT_EQ(lines.size(), 20u);
  for (int n = 1; n <= 20; ++n) {
    char time[16];
    std::snprintf(time, sizeof time, "08:30:%02d", n - 1);
    const int i = n <= 10 ? n - 1 : 9;
    const char* status = n < 10 ? "" : n < 20 ? "D" : "";
    EXPECT_EQ(lines[n - 1], Row(n, time, F(10 + i), "", F(20 + i), "", "", status));
  }
}

TEST_F(LogRecords, MarkerAfterAGapWritesOneGapLine) {
  // Sample times 0..3 s, then a marker (channel above 4) at markerAt, then
  // records at 7 s and 8 s. Interval 1 s: a gap is a jump of at least 1.5 s.
  struct Case {
    uint32_t markerAt;
    std::vector<std::string> lines;
  };
  const std::vector<std::string> before = {
      Row(1, "08:30:00", F(10), "", F(20), "", "", ""),
      Row(2, "08:30:01", F(11), "", F(21), "", "", ""),
      Row(3, "08:30:02", F(12), "", F(22), "", "", ""),
      Row(4, "08:30:03", F(13), "", F(23), "", "", ""),
  };
  const Case cases[] = {
      {450, {Row(5, "08:30:04", F(13), "", F(23), "", "", "D"),  // the gap line
             Row(6, "08:30:05", F(17), "", F(27), "", "", ""),
             Row(7, "08:30:06", F(18), "", F(28), "", "", "")}},
      {700, {Row(5, "08:30:04", F(13), "", F(23), "", "", "D"),
             Row(6, "08:30:05", F(17), "", F(27), "", "", ""),
             Row(7, "08:30:06", F(18), "", F(28), "", "", "")}},
      {449, {Row(5, "08:30:04", F(17), "", F(27), "", "", ""),  // 1.49 s: no gap
             Row(6, "08:30:05", F(18), "", F(28), "", "", "D"),
             Row(7, "08:30:06", F(18), "", F(28), "", "", "")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.markerAt);
    LogBuilder log = PressureAndVolts(7);
    for (uint32_t i = 0; i < 4; ++i) log.Record(0x40, 1, 100 * i, 10.0f + i).Record(0x41, 1, 100 * i, 20.0f + i);
    log.Record(0x40, 0xFF, c.markerAt, 0);
    for (uint32_t i = 7; i < 9; ++i) {
      const uint32_t t = c.markerAt + 100 * (i - 7);
      log.Record(0x40, 1, t, 10.0f + i).Record(0x41, 1, t, 20.0f + i);
    }
    auto converted = Convert(log.Build());
    EXPECT_EQ(converted.result, 1);
    std::vector<std::string> expected = before;
    expected.insert(expected.end(), c.lines.begin(), c.lines.end());
    EXPECT_EQ(DataLines(converted.text), expected);
  }
}

TEST_F(LogRecords, MissingModuleValuesHoldTheLineBackAndMarkItCarriedOver) {
  // At 1 s only P1 comes: that line is held back and the next one repeats the
  // values that did not come, marked "D". A P2 whose unit is empty ("N/A")
  // stays empty instead of repeating.
  const struct {
    const char* p2Unit;
    const char* label;
    std::string heldP2;
  } cases[] = {
      {"", "P2:N/A", ""},
      {"bar", "P2:bar", F(5)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Module pressure;
    pressure.channels[0] = {100, 3, "psi", 1.0f, 3};
    pressure.channels[1] = {100, 3, c.p2Unit, 1.0f, 3};
    Module voltCurrent;
    voltCurrent.kind = 1;
    voltCurrent.channels[0] = {100, 3, "V", 1.0f, 3};
    LogBuilder log;
    log.AddModule(pressure).AddModule(voltCurrent);
    log.Record(0x40, 1, 0, 10).Record(0x40, 2, 0, 5).Record(0x41, 1, 0, 20);
    log.Record(0x40, 1, 100, 11);
    log.Record(0x40, 1, 200, 12).Record(0x41, 1, 200, 22);
    auto converted = Convert(log.Build());
    EXPECT_EQ(converted.result, 1);
    EXPECT_NE(converted.text.find(std::string("Sample,Time,P1:psi,") + c.label + ",Volts:V"), std::string::npos);
    EXPECT_EQ(DataLines(converted.text), (std::vector<std::string>{
                                             Row(1, "08:30:00", F(10), F(5), F(20), "", "", ""),
                                             Row(2, "08:30:01", F(12), c.heldP2, F(22), "", "", "D"),
                                             Row(3, "08:30:02", F(12), c.heldP2, F(22), "", "", ""),
                                         }));
  }
}

TEST_F(LogRecords, StatusLetters) {
  // The status of the first module's and the second module's record at 0 s;
  // the last non-zero one of a line wins.
  const struct {
    uint8_t first, second;
    const char* text;
  } cases[] = {
      {0x00, 0x00, ""}, {0x20, 0x00, "MS"}, {0x21, 0x00, "MH"}, {0x00, 0x22, "TS"}, {0x23, 0x00, "TH"},
      {0x05, 0x00, "E"}, {0xFF, 0x00, "E"}, {0x01, 0x00, "E"}, {0x20, 0x23, "TH"}, {0x22, 0x05, "E"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    LogBuilder log = PressureAndVolts(2);
    log.Record(0x40, 1, 0, 1, c.first).Record(0x41, 1, 0, 2, c.second);
    log.Record(0x40, 1, 100, 1).Record(0x41, 1, 100, 2);
    auto converted = Convert(log.Build());
    EXPECT_EQ(DataLines(converted.text), (std::vector<std::string>{
                                             Row(1, "08:30:00", F(1), "", F(2), "", "", c.text),
                                             Row(2, "08:30:01", F(1), "", F(2), "", "", ""),
                                         }));
  }
}

TEST_F(LogRecords, TemperatureInFahrenheitAndUnscaledChannelFour) {
  const struct {
    std::string unit;
    float raw;
    std::string text;
  } cases[] = {
      {"\xB0" "F", 20.0f, "      68.000"},
      {"\xB0" "F", -40.0f, "     -40.000"},
      {"\xB0" "C", 20.0f, "      20.000"},
      {"F", 20.0f, "      20.000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.unit);
    Module voltCurrent;
    voltCurrent.kind = 1;
    voltCurrent.channels[3] = {100, 1, c.unit, 10.0f, 3};
    auto converted = Convert(LogBuilder().AddModule(voltCurrent).Record(0x40, 4, 0, c.raw).Build());
    EXPECT_EQ(converted.result, 1);
    EXPECT_NE(converted.text.find(",Temp:" + c.unit + ",Status\r\n"), std::string::npos);
    EXPECT_EQ(DataLines(converted.text), (std::vector<std::string>{Row(1, "08:30:00", "", "", "", "", c.text, "")}));
  }
}

TEST_F(LogRecords, LineTimeWrapsAtMidnight) {
  LogBuilder log;
  log.Start(2024, 12, 31, 23, 59, 58).AddModule(log_fixture::PressureModule(500, 3));
  for (uint32_t i = 0; i < 3; ++i) log.Record(0x40, 1, 500 * i, 1);
  auto converted = Convert(log.Build());
  EXPECT_EQ(DataLines(converted.text), (std::vector<std::string>{
                                           Row(1, "23:59:58", F(1), "", "", "", "", ""),
                                           Row(2, "00:00:03", F(1), "", "", "", "", ""),
                                           Row(3, "00:00:08", F(1), "", "", "", "", ""),
                                       }));
}

TEST_F(LogRecords, DecimalsFromTheFileAreAPrintfPrecision) {
  // Negative decimals mean printf's default; up to 127 decimals are written in
  // full; a channel that is not logged shows no decimals.
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    int8_t decimals;
    float raw;
    bool logged;
  } cases[] = {
      {3, 1.5f, true},     {0, 2.5f, true},       {-1, 1.5f, true},       {-128, 2.25f, true},
      {127, 0.1f, true},   {127, -3.4e38f, true}, {2, 1e30f, true},       {6, -0.0f, true},
      {3, inf, true},      {3, -inf, true},       {5, 2.0f, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.decimals) + " " + std::to_string(c.raw));
    Module pressure;
    pressure.channels[0] = {c.logged ? 100u : 0u, 1, "psi", 1.0f, c.decimals};
    pressure.channels[1] = {100, 1, "bar", 1.0f, 3};  // keeps N = 1
    auto converted = Convert(LogBuilder().AddModule(pressure).Record(0x40, 1, 0, c.raw).Build());
    const std::string expected = F(c.raw, c.logged ? c.decimals : 0);
    EXPECT_EQ(DataLines(converted.text), (std::vector<std::string>{Row(1, "08:30:00", expected, "", "", "", "", "")}));
  }
}

TEST_F(LogRecords, RecordsWithoutAValueAndRecordsOfAnotherKind) {
  // A kind other than 0x40 and 0x41 takes the header of the record decoded
  // before it, the first header at the start. Channel 0 and channels above 4
  // carry no value, and their status is not taken either.
  LogBuilder log;
  log.AddModule(log_fixture::PressureModule(100, 3, "bar"));
  log.Record(0x42, 1, 0, 5).Record(0x40, 0, 0, 99, 0x22).Record(0x40, 2, 0, 6);
  log.Record(0x42, 1, 100, 7).Record(0x40, 9, 100, 99, 0x20);
  auto converted = Convert(log.Build());
  EXPECT_EQ(converted.result, 1);
  EXPECT_EQ(DataLines(converted.text), (std::vector<std::string>{
                                           Row(1, "08:30:00", F(5), F(6), "", "", "", ""),
                                           Row(2, "08:30:01", F(7), F(6), "", "", "", "D"),
                                           Row(3, "08:30:02", F(7), F(6), "", "", "", ""),
                                       }));
}

TEST_F(LogRecords, RecordOfAModuleTheFileDoesNotHoldEndsWithResultZero) {
  // One module header; a record of the second module's kind. What was written
  // before it stays.
  LogBuilder log;
  log.AddModule(log_fixture::PressureModule(100, 5));
  log.Record(0x40, 1, 0, 1).Record(0x40, 1, 100, 2).Record(0x41, 1, 100, 3).Record(0x40, 1, 200, 4);
  ui_.Expect("An invalid argument was encountered.\n"
             "A record of kind 0x41 names module header 2; the file holds 1.");
  auto converted = Convert(log.Build());
  EXPECT_EQ(converted.result, 0);
  EXPECT_EQ(DataLines(converted.text), (std::vector<std::string>{Row(1, "08:30:00", F(1), "", "", "", "", "")}));
}

TEST_F(LogRecords, ZeroSamplesGiveNoDataLines) {
  LogBuilder log;
  log.AddModule(log_fixture::PressureModule(100, 0));
  log.Record(0x40, 1, 0, 1).Record(0x41, 1, 0, 2);  // not read: the log has no lines
  auto converted = Convert(log.Build());
  EXPECT_EQ(converted.result, 1);
  EXPECT_EQ(DataLines(converted.text), std::vector<std::string>{});
}

TEST_F(LogRecords, AValueRecordWithoutAnyModuleHeaderEndsWithResultZero) {
  // No module header, so no samples either: the value record still fails the log,
  // behind empty and marker records; a file of such records alone converts.
  LogBuilder log;
  log.Record(0x00, 0, 0, 0).Record(0x40, 9, 0, 0).Record(0x41, 2, 0, 1);
  ui_.Expect("An invalid argument was encountered.\n"
             "A record of kind 0x41 names module header 2; the file holds 0.");
  EXPECT_EQ(Convert(log.Build()).result, 0);

  LogBuilder other;
  other.Record(0x07, 1, 0, 1);  // any other kind takes the first header
  ui_.Expect("An invalid argument was encountered.\n"
             "A record of kind 0x07 names module header 1; the file holds 0.");
  EXPECT_EQ(Convert(other.Build()).result, 0);

  LogBuilder markers;
  markers.Record(0x40, 9, 0, 0).Record(0x00, 0, 0, 0);
  auto converted = Convert(markers.Build());
  EXPECT_EQ(converted.result, 1);
  EXPECT_EQ(DataLines(converted.text), std::vector<std::string>{});
}

// A numeric locale whose decimal separator is a comma, made for the test.
bool MakeCommaLocale(const std::filesystem::path& folder) {
  const auto source = folder / "comma.src";
  std::ofstream(source) << "LC_NUMERIC\ndecimal_point \",\"\nthousands_sep \".\"\ngrouping 3\nEND LC_NUMERIC\n";
  const std::string command = "localedef -c -i '" + source.string() + "' -f ANSI_X3.4-1968 '" +
                              (folder / "comma").string() + "' >/dev/null 2>&1";
  (void)std::system(command.c_str());
  setenv("LOCPATH", folder.c_str(), 1);
  return std::setlocale(LC_NUMERIC, "comma") != nullptr;
}

TEST_F(LogRecords, NumbersIgnoreTheLocale) {
  if (!MakeCommaLocale(Root())) GTEST_SKIP() << "no comma-decimal locale could be made";
  std::locale::global(std::locale(std::locale::classic(), "comma", std::locale::numeric));
  char probe[16];
  std::snprintf(probe, sizeof probe, "%.1f", 1.5);
  EXPECT_STREQ(probe, "1,5");
  auto converted = Convert(CompleteTwoModuleLog().Build());
  std::locale::global(std::locale::classic());
  std::setlocale(LC_NUMERIC, "C");
  unsetenv("LOCPATH");
  auto lines = DataLines(converted.text);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "1,08:30:00,       5.000,        1.25,      12.000,       4.000,        21.5,");
}

TEST_F(LogRecords, StandardCsvReaderSeesEightFieldsPerDataLine) {
  if (std::system("python3 -c '' >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is missing";
  // A held-back line, a gap line, padding and every status, in one file.
  LogBuilder log = PressureAndVolts(12);
  const uint8_t statuses[] = {0, 0x20, 0x21, 0x22, 0x23, 0x05};
  for (uint32_t i = 0; i < 6; ++i) log.Record(0x40, 1, 100 * i, 1, statuses[i]).Record(0x41, 1, 100 * i, 2);
  log.Record(0x40, 1, 600, 3).Record(0x40, 1, 700, 4).Record(0x41, 1, 700, 5);
  log.Record(0x40, 0xFF, 1200, 0).Record(0x40, 1, 1200, 6).Record(0x41, 1, 1200, 7);
  auto converted = Convert(log.Build());
  ASSERT_EQ(converted.result, 1);

  const auto script = Root() / "check.py";
  std::ofstream(script) << R"(import csv, sys
raw = open(sys.argv[1], 'rb').read()
assert raw.endswith(b'\r\n'), 'no CR LF at the end'
assert raw.count(b'\n') == raw.count(b'\r\n') == raw.count(b'\r'), 'a line without CR LF'
rows = list(csv.reader(open(sys.argv[1], newline='', encoding='latin-1'), strict=True))
data = rows[[r[:2] for r in rows].index(['Sample', 'Time']) + 1:]
assert len(data) == 12, len(data)
bad = [r for r in data if len(r) != 8]
assert not bad, bad
)";
  const std::string command = "python3 '" + script.string() + "' '" + Output().string() + "'";
  EXPECT_EQ(std::system(command.c_str()), 0);
}

}  // namespace
