// The header of a converted data log (name, start, interval block, mode and
// column lines), the questions about short headers, and the conversion's refusals.

#include <gtest/gtest.h>

#include "tests/setup/log_conversion_fixture.h"

namespace {

using log_fixture::LogBuilder;
using log_fixture::Module;

// Caption expected on the short-header questions and on the row-limit refusal; the file-open
// failures at the end are expected without one.
constexpr const char* kCaption = "Error reading file";

// Splits converted text at CR LF. A malformed ending is recorded as a non-fatal failure and the
// lines are still returned, so callers that index into the result assert its size first.
std::vector<std::string> TextLines(const std::string& text) {
  std::string error;
  auto lines = log_fixture::CrLfLines(text, &error);
  EXPECT_EQ(error, "");
  return lines;
}

// Lines 4 to 7: the interval block.
std::vector<std::string> IntervalBlock(const std::string& text) {
  auto lines = TextLines(text);
  // A text too short for the block is returned whole: the comparison then fails and prints it,
  // instead of building iterators past the end.
  if (lines.size() < 7) return lines;
  return {lines.begin() + 3, lines.begin() + 7};
}

// A module with only its first channel logged. The interval is in hundredths of a second, so 100
// means one sample per second; an interval of 0 would mean the channel is off.
Module LoggingOne(uint32_t interval, uint32_t samples) {
  Module module;
  module.channels[0] = {interval, samples, "psi", 1.0f, 3};
  return module;
}

using LogHeader = LogConversionTest;

// The duration spans the gaps between samples, so it is (samples - 1) times the interval cut to
// whole seconds: 250 and 1001 give 1000 x 2 s = 2000 s, or 33 mins, where 2.5 s would give 41. The
// hours form starts as soon as the span passes 59 minutes, which is why 3570 s reads "0 hours 59
// mins". Zero samples must not wrap around in the subtraction.
TEST_F(LogHeader, DurationOfTheLog) {
  const struct {
    uint32_t interval, samples;
    std::string seconds, count, duration;
  } cases[] = {
      {250, 1001, "2", "1001", "33 mins"},
      {6000, 200, "60", "200", "3 hours 19 mins"},
      {6000, 100000, "60", "100000", "1666 hours 39 mins"},
      {100, 3541, "1", "3541", "59 mins"},          // exactly 59 minutes
      {100, 3571, "1", "3571", "0 hours 59 mins"},  // 59.5 minutes
      {100, 3601, "1", "3601", "1 hours 0 mins"},
      {199, 3, "1", "3", "0 mins"},  // whole seconds of the interval
      {6000, 1, "60", "1", "0 mins"},
      {6000, 0, "60", "0", "0 mins"},  // no samples
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.interval) + " x " + std::to_string(c.samples));
    auto converted = Convert(LogBuilder().AddModule(LoggingOne(c.interval, c.samples)).Build());
    EXPECT_EQ(converted.result, 1);
    EXPECT_EQ(IntervalBlock(converted.text),
              (std::vector<std::string>{"Interval: " + c.seconds + " sec", "Number of Samples: " + c.count,
                                        "Data Log Duration: " + c.duration, ""}));
  }
}

// Modules are searched in file order and channels in order within them, and the last one with a
// non-zero interval supplies both interval and row count. Channel 3 counts although it has no
// column of its own. When the second module logs nothing, the choice falls back to channel 2 of
// the pressure module: 300 and 4 give 3 sec and 4 samples.
TEST_F(LogHeader, TheLastLoggedChannelSetsTheRows) {
  Module pressure;
  pressure.channels[0] = {100, 10, "psi", 1.0f, 3};
  pressure.channels[1] = {300, 4, "bar", 1.0f, 3};
  Module voltCurrent;
  voltCurrent.kind = 1;
  voltCurrent.channels[0] = {200, 5, "V", 1.0f, 3};
  Module voltCurrentWithChannel3 = voltCurrent;
  voltCurrentWithChannel3.channels[2] = {500, 7, "x", 1.0f, 3};
  const struct {
    Module second;
    std::vector<std::string> block;
  } cases[] = {
      {voltCurrent, {"Interval: 2 sec", "Number of Samples: 5", "Data Log Duration: 0 mins", ""}},
      {voltCurrentWithChannel3, {"Interval: 5 sec", "Number of Samples: 7", "Data Log Duration: 0 mins", ""}},
      {Module{1, 0, {}}, {"Interval: 3 sec", "Number of Samples: 4", "Data Log Duration: 0 mins", ""}},
  };
  for (const auto& c : cases) {
    auto converted = Convert(LogBuilder().AddModule(pressure).AddModule(c.second).Build());
    EXPECT_EQ(IntervalBlock(converted.text), c.block);
    // The logs hold no records, so every data line here is padding. Nine lines come before the
    // data, and substr(19) skips "Number of Samples: " to reach the count.
    EXPECT_EQ(TextLines(converted.text).size(), 9u + std::stoul(c.block[1].substr(19)));
  }
}

TEST_F(LogHeader, LogWithoutLoggedChannelHasDefinedLines) {
  // No module at all, and a module whose channels are all off.
  for (const std::string& bytes : {LogBuilder().Build(), LogBuilder().AddModule(Module{}).Build()}) {
    auto converted = Convert(bytes);
    EXPECT_EQ(converted.result, 1);
    // The whole text is compared, so these nine lines are also proof that no data line follows.
    // Both logs must give the same text: missing units leave P1 and Temp blank, P2 shows N/A, and
    // Volts and Curr keep their fixed units.
    EXPECT_EQ(TextLines(converted.text),
              (std::vector<std::string>{"Log Name: Test log", "Start Time: 03/15/2024 08:30:00", "Unit S/N: SN0001",
                                        "Interval: 0 sec", "Number of Samples: 0", "Data Log Duration: 0 mins", "",
                                        ",,Pressure: Measure,,Volt Current: V Measure    ",
                                        "Sample,Time,P1:,P2:N/A,Volts:V,Curr:mA,Temp:,Status"}));
  }
}

// The voltage/current mode is matched as a whole byte: 0x10 is "I Measure", but 0x11 has no text
// and the line ends after "Volt Current: ". Pressure modes 1 and 3 both read "Sim". A log lacking
// one of the modules still gets both halves of each line, with the defaults for the absent one.
// The trailing blanks are part of the expected text.
TEST_F(LogHeader, ModeAndColumnLines) {
  Module pressure = log_fixture::PressureModule(100, 1, "bar");
  Module voltCurrent = log_fixture::VoltCurrentModule(100, 1);
  // Takes the module by value, so changing the mode for one case leaves the shared modules as they
  // were for the others.
  auto withMode = [](Module module, uint8_t mode) {
    module.mode = mode;
    return module;
  };
  // The literal is split after \xB0 because C is a hex digit and would otherwise be read as part
  // of the escape.
  const std::string both = "Sample,Time,P1:psi,P2:bar,Volts:V,Curr:mA,Temp:\xB0" "C,Status";
  const struct {
    std::vector<Module> modules;
    std::string modeLine, columnLine;
  } cases[] = {
      {{pressure, voltCurrent}, ",,Pressure: Measure,,Volt Current: V Measure    ", both},
      {{withMode(pressure, 3), withMode(voltCurrent, 0x10)}, ",,Pressure: Sim    ,,Volt Current: I Measure    ", both},
      {{pressure, withMode(voltCurrent, 0x20)}, ",,Pressure: Measure,,Volt Current: I Measure Cal    ", both},
      {{pressure, withMode(voltCurrent, 0x30)}, ",,Pressure: Measure,,Volt Current: 24V Source    ", both},
      {{pressure, withMode(voltCurrent, 0x40)}, ",,Pressure: Measure,,Volt Current: V Source    ", both},
      {{pressure, withMode(voltCurrent, 0x50)}, ",,Pressure: Measure,,Volt Current: I Source    ", both},
      {{pressure, withMode(voltCurrent, 0x60)}, ",,Pressure: Measure,,Volt Current: I Sink    ", both},
      {{pressure, withMode(voltCurrent, 0x11)}, ",,Pressure: Measure,,Volt Current: ", both},
      {{withMode(voltCurrent, 0x50)}, ",,Pressure: Measure,,Volt Current: I Source    ",
       "Sample,Time,P1:,P2:N/A,Volts:V,Curr:mA,Temp:\xB0" "C,Status"},
      {{withMode(pressure, 1)}, ",,Pressure: Sim    ,,Volt Current: V Measure    ",
       "Sample,Time,P1:psi,P2:bar,Volts:V,Curr:mA,Temp:,Status"},
      {{log_fixture::PressureModule(100, 1)}, ",,Pressure: Measure,,Volt Current: V Measure    ",
       "Sample,Time,P1:psi,P2:N/A,Volts:V,Curr:mA,Temp:,Status"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.modeLine);
    LogBuilder log;
    for (const Module& module : c.modules) log.AddModule(module);
    auto lines = TextLines(Convert(log.Build()).text);
    // Guards the two index reads below; a failure here ends the test, and the remaining cases do
    // not run.
    ASSERT_GE(lines.size(), 9u);
    EXPECT_EQ(lines[7], c.modeLine);
    EXPECT_EQ(lines[8], c.columnLine);
  }
}

TEST_F(LogHeader, TextsEndAtTheirFields) {
  // Full-length texts have no zero byte behind them; the next field's bytes
  // must not join them. 8-bit bytes go out as they are.
  Module pressure = log_fixture::PressureModule(100, 0);
  // Eight bytes, including two above 0x7F, with no terminator among them.
  pressure.channels[0].unit = "\xB5mH2O\xB0XY";
  auto converted = Convert(LogBuilder()
                               .Name("A log name of exactly 32 bytes!!and more")
                               .Serial("0123456789ABCDEF")
                               .Start(2023, 12, 31, 23, 59, 58)
                               .AddModule(pressure)
                               .Build());
  auto lines = TextLines(converted.text);
  ASSERT_GE(lines.size(), 9u);
  // The name is cut after its 32nd byte, so "and more" must not appear.
  EXPECT_EQ(lines[0], "Log Name: A log name of exactly 32 bytes!!");
  EXPECT_EQ(lines[1], "Start Time: 12/31/2023 23:59:58");
  EXPECT_EQ(lines[2], "Unit S/N: 0123456789ABCDEF");
  EXPECT_EQ(lines[8], "Sample,Time,P1:\xB5mH2O\xB0XY,P2:N/A,Volts:V,Curr:mA,Temp:,Status");
}

TEST_F(LogHeader, ShortFileHeaderAsksWhetherToGoOn) {
  // Fifty bytes still contain the name and the serial number, which is why those two lines can be
  // checked after a Yes.
  const std::string header = LogBuilder().Build().substr(0, 50);

  // The answer has to be queued before the conversion runs, since a box that is not expected fails
  // the test. No must end with result 0 and no output file.
  ui_.Expect("File header length less than expected, continue?", platform::IDNO, kCaption);
  auto refused = Convert(header);
  EXPECT_EQ(refused.result, 0);
  EXPECT_FALSE(refused.written);

  // Yes goes on with zeros for the missing bytes.
  ui_.Expect("File header length less than expected, continue?", platform::IDYES, kCaption);
  auto converted = Convert(header);
  EXPECT_EQ(converted.result, 1);
  auto lines = TextLines(converted.text);
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], "Log Name: Test log");
  EXPECT_EQ(lines[2], "Unit S/N: SN0001");
  EXPECT_EQ(lines[3], "Interval: 0 sec");

  // An empty input is the extreme case of a short header: one question, then every field is zero.
  // The zero date is printed as it stands, not rejected.
  ui_.Expect("File header length less than expected, continue?", platform::IDYES, kCaption);
  lines = TextLines(Convert("").text);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Log Name: ");
  EXPECT_EQ(lines[1], "Start Time: 00/00/0000 00:00:00");
}

TEST_F(LogHeader, ShortModuleHeaderAsksForEachOne) {
  // Three module headers announced; the file ends 50 bytes into the second.
  Module voltCurrent;
  voltCurrent.kind = 1;
  voltCurrent.mode = 0x40;
  voltCurrent.channels[0] = {200, 5, "V", 1.0f, 3};
  // The announced count is set by hand because it must exceed the headers that follow: the first
  // is complete, the second is cut and the third is absent altogether.
  const std::string bytes = LogBuilder().ModuleCount(3).Header() +
                            LogBuilder::ModuleHeader(log_fixture::PressureModule(100, 9)) +
                            LogBuilder::ModuleHeader(voltCurrent).substr(0, 50);

  // Only one box is expected: No at the second header stops the conversion before the third is
  // asked about.
  ui_.Expect("Module header length less than expected, continue?", platform::IDNO, kCaption);
  auto refused = Convert(bytes);
  EXPECT_EQ(refused.result, 0);
  EXPECT_FALSE(refused.written);

  // Two answers are needed, one for the cut header and one for the missing header.
  ui_.Expect("Module header length less than expected, continue?", platform::IDYES, kCaption)
      .Expect("Module header length less than expected, continue?", platform::IDYES, kCaption);
  auto converted = Convert(bytes);
  EXPECT_EQ(converted.result, 1);
  auto lines = TextLines(converted.text);
  ASSERT_GE(lines.size(), 9u);
  EXPECT_EQ(lines[3], "Interval: 2 sec");  // the partial header's channel 1
  EXPECT_EQ(lines[4], "Number of Samples: 5");
  EXPECT_EQ(lines[7], ",,Pressure: Measure,,Volt Current: V Source    ");
  // The zero-filled third header logs no channel, so the second still sets the rows: 5, not the 9
  // of the first module. With no records in the file, all five are padding.
  EXPECT_EQ(lines.size(), 9u + 5u);
}

// Tries the first count past the limit, 10000001, and the largest a 32-bit field can hold. The
// refusal must leave no output behind.
TEST_F(LogHeader, RefusesARowCountBeyondTheLimit) {
  for (uint32_t samples : {datalog::kMaxRowCount + 1, uint32_t{0xFFFFFFFF}}) {
    ui_.Expect("The log asks for " + std::to_string(samples) + " samples; at most 10000000 can be converted.",
               platform::IDOK, kCaption);
    auto converted = Convert(LogBuilder().AddModule(LoggingOne(100, samples)).Build());
    EXPECT_EQ(converted.result, 0);
    EXPECT_FALSE(converted.written);
  }
}

TEST_F(LogHeader, FileFailuresGiveResultZero) {
  const std::filesystem::path root = Root();
  const std::string log = LogBuilder().AddModule(LoggingOne(100, 2)).Build();

  // Only the start of the message is checked, as the reason after the line break is left open.
  ui_.ExpectPrefix("Cannot open the file \"" + (root / "missing.bin").string() + "\".\n");
  EXPECT_EQ(datalog::ConvertLogFile(root / "missing.bin", Output()), 0);
  EXPECT_FALSE(std::filesystem::exists(Output()));

  ui_.ExpectPrefix("Cannot open the file \"" + (root / "no/such/out.csv").string() + "\".\n");
  // Reading the log from memory leaves the output path as the only thing that can fail. Its
  // missing folders are not created.
  std::istringstream in(log);
  EXPECT_EQ(datalog::ConvertLogFile(in, root / "no/such/out.csv"), 0);

  // A device is never written or replaced (a full disk is in the file-failure table).
  if (std::filesystem::exists("/dev/full")) {
    ui_.Expect("Cannot open the file \"/dev/full\".\nNot a regular file");
    // A fresh stream, because the earlier call may have moved the position of the first one.
    std::istringstream again(log);
    EXPECT_EQ(datalog::ConvertLogFile(again, "/dev/full"), 0);
    // Checks the node itself: replacing the path with a finished file would have turned the device
    // into a regular file.
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
  }
}

}  // namespace
