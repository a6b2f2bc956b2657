// Saving the analog output settings: the rules in their order with their texts, the
// float fields' refusals, and the writes of one complete setting, byte for byte.

#include <limits>

#include "tests/setup/analog_output_fixture.h"

namespace analog_test {
namespace {

using E = AnalogOutputSteps;
constexpr const char* kNotSaved = "All values not valid.  No values were saved to device";
constexpr const char* kSaved = "All values valid and saved to device successfully";

// The copy keeps the host's byte order and each bit of the float, so an expected write matches
// only when the value sent is bit for bit the same, with no rounding allowance.
Bytes FloatBytes(float v) {
  Bytes b(4);
  std::memcpy(b.data(), &v, 4);
  return b;
}

// The default device: a 0..100 psi sensor and range, mA output 4..20, a minimum span of
// 10 and a minimum deadband of 0.5; output 1 "Between" 10..90, output 2 "Greater Than"
// 50, both inactive.
TEST_F(AnalogOutputTest, RulesStopTheSaveWithTheirTexts) {
  struct Typed {
    E::Editable field;
    const char* text;
  };
  struct Case {
    std::vector<Typed> typed;
    std::vector<std::string> boxes;  // after them, kNotSaved follows when summed is set
    bool summed = true;
    // 1 puts the outputs under the 4..20 mA limits, 0x40 under the 0..5 V limits.
    uint8_t outputType = 1;
  };
  // Fields not typed keep the default device's values, so each row must break just the rule it
  // names. Lower 101 comes with upper 102 because against the default 90 the two would be swapped
  // first and the upper rule would answer. The deadband of 40.5 is refused although output 1 spans
  // 80 (10..90), so the limit lies well below the full width. URV 100.001 is outside the tolerance
  // that lets 100.0001 pass in BoundaryValuesPass.
  const std::vector<Case> cases = {
      {{{E::kLrv, "-0.001"}}, {"Pressure LRV too low- lower than LSL"}},
      {{{E::kLrv, "60"}, {E::kUrv, "50"}}, {"Pressure LRV too high- higher than URV"}},
      {{{E::kLrv, "50"}, {E::kUrv, "50"}}, {"Pressure range (URV - LRV) is lower than minimum span"}},
      {{{E::kLrv, "0"}, {E::kUrv, "9.99"}}, {"Pressure range (URV - LRV) is lower than minimum span"}},
      {{{E::kUrv, "100.001"}}, {"Pressure URV too high- higher than USL"}},
      {{{E::kAoAtLrv, "3.99"}}, {"AO@LRV too low- lower than 4mA"}},
      {{{E::kAoAtLrv, "20.01"}}, {"AO@LRV too high- higher than 20mA"}},
      {{{E::kAoAtUrv, "3.9"}}, {"AO@URV too low- lower than 4mA"}},
      {{{E::kAoAtUrv, "21"}}, {"AO@URV too high- higher than 20mA"}},
      {{{E::kAoAtLrv, "-0.01"}}, {"AO@LRV too low- lower than 0V"}, true, 0x40},
      {{{E::kAoAtLrv, "5.01"}}, {"AO@LRV too high- higher than 5V"}, true, 0x40},
      {{{E::kAoAtUrv, "-1"}}, {"AO@URV too low- lower than 0V"}, true, 0x40},
      {{{E::kAoAtUrv, "5.01"}}, {"AO@URV too high- higher than 5V"}, true, 0x40},
      {{{E::kDo1Lower, "-1"}}, {"Digital Output 1 Lower Value less than LSL"}},
      {{{E::kDo1Lower, "101"}, {E::kDo1Upper, "102"}}, {"Digital Output 1 Lower Value greater than USL"}},
      {{{E::kDo1Upper, "100.5"}}, {"Digital Output 1 Upper Value greater than USL"}},
      {{{E::kDo1Deadband, "40.5"}},
       {"Digital Output 1 values range smaller than max valid Reset Deadband\nor\n"
        "Reset Deadband value too large for Digital Output values range"}},
      // Output 2 is one-valued; its failures show one box.
      {{{E::kDo2Lower, "-1"}}, {"Digital Output 2 Value less than LSL"}, false},
      {{{E::kDo2Lower, "100.5"}}, {"Digital Output 2 Value greater than USL"}, false},
      // Fields a float cannot hold stop the exchange: nothing is checked or written.
      {{{E::kUrv, "nan"}}, {"Please enter a number."}, false},
      {{{E::kDo1Lower, "inf"}}, {"Please enter a number."}, false},
      {{{E::kAoAtLrv, "1e39"}}, {"Please enter a number."}, false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.boxes.front() + " / " + k.typed.front().text);
    sim::K9300Config config;
    config.outputType = k.outputType;
    Open(config);
    // Opening the dialog talks to the device as well; without this the request count below would
    // include that traffic.
    port->Server().ClearRequests();
    for (const auto& t : k.typed) Type(t.field, t.text);
    for (const auto& box : k.boxes) ui.Expect(box);
    if (k.summed) ui.Expect(kNotSaved, platform::IDOK, "Values Not Saved");
    dialog->OnBnClickedSaveValues();
    ui.Verify();
    EXPECT_TRUE(Writes().empty());
    EXPECT_EQ(port->Server().RequestCount(), 0u) << "no device traffic after a failed rule";
    // This holds for refused rules and failed exchanges alike: a save that wrote nothing still
    // leaves the edited flag down, as a successful one does.
    EXPECT_FALSE(dialog->ValuesEdited);
  }
}

// These are the accepted side of the limits in RulesStopTheSaveWithTheirTexts: 10 is a wide enough
// span where 9.99 is not, and 4, 20, 0 and 5 are themselves valid output values.
TEST_F(AnalogOutputTest, BoundaryValuesPass) {
  struct Case {
    std::vector<std::pair<E::Editable, const char*>> typed;
    uint8_t outputType = 1;
    float urvWritten = 100.0f;
  };
  const std::vector<Case> cases = {
      {{{E::kLrv, "0"}, {E::kUrv, "100"}}},
      {{{E::kUrv, "100.0001"}}},  // within the tolerance: saved as the USL
      {{{E::kLrv, "0"}, {E::kUrv, "10"}}, 1, 10.0f},  // exactly the minimum span
      {{{E::kAoAtLrv, "4"}, {E::kAoAtUrv, "20"}}},
      {{{E::kAoAtLrv, "0"}, {E::kAoAtUrv, "5"}}, 0x40},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.typed.front().second);
    sim::K9300Config config;
    config.outputType = k.outputType;
    Open(config);
    for (const auto& [field, text] : k.typed) Type(field, text);
    ui.Expect(kSaved, platform::IDOK, "Values Saved");
    dialog->OnBnClickedSaveValues();
    ui.Verify();
    // The comparison is exact on purpose. Floats near 100 lie about 0.000008 apart, so 100.0001 is
    // a different float from 100, and only a URV really clamped to the USL passes.
    EXPECT_EQ(DeviceFloat(0x40, 0x2834), k.urvWritten);
    EXPECT_EQ(dialog->Controls.Urv.Text, k.urvWritten == 100.0f ? "100.000" : "10.000");
  }
}

// A range of no width has no percent to convert to: the range rule refuses it whatever
// the minimum span, also when the clamp to the USL is what closes it.
TEST_F(AnalogOutputTest, ARangeOfNoWidthIsRefused) {
  struct Case {
    const char* name;
    // The minimum span is this ratio times the sensor's span: 0.125 x 250 = 31.25. With 0, a plain
    // "width below minimum" test would let a width of 0 through, since 0 is not less than 0.
    float minSpanRatio;
    float usl;
    const char* lrv;
    const char* urv;
  };
  // In the last row the typed URV is a float just above 250, so the range has a width until the
  // clamp brings the URV down to 250 and onto the LRV. The width therefore has to be judged after
  // the clamp.
  const Case cases[] = {
      {"no minimum span", 0.0f, 100.0f, "50", "50"},
      {"a minimum span of 31.25", 0.125f, 250.0f, "100", "100"},
      {"closed by the clamp to the USL", 0.0f, 250.0f, "250", "250.0001"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    sim::K9300Config config;
    config.workingOutput.minSpanRatio = k.minSpanRatio;
    config.upperLimit = k.usl;
    Open(config);
    port->Server().ClearRequests();
    // Taken before typing, because the switch values depend on the range through (value - LRV) /
    // (URV - LRV) x 100, which would divide by zero here.
    const std::string shownLower = dialog->Controls.Outputs[0].Lower.Text;
    Type(E::kLrv, k.lrv);
    Type(E::kUrv, k.urv);
    ui.Expect("Pressure range (URV - LRV) is lower than minimum span", platform::IDOK, "Error");
    ui.Expect(kNotSaved, platform::IDOK, "Values Not Saved");
    dialog->OnBnClickedSaveValues();
    ui.Verify();
    EXPECT_EQ(port->Server().RequestCount(), 0u) << "nothing written, no reset";
    EXPECT_EQ(dialog->Controls.Outputs[0].Lower.Text, shownLower) << "no percent of a zero range is shown";
  }
}

// Whatever the rules let through, a float that is not a number never goes out: a
// device whose square-root cutoff reads as NaN gets the writes before it, then the
// write error, and no reset.
TEST_F(AnalogOutputTest, AWriteOfNoNumberIsRefusedUnsent) {
  sim::K9300Config config;
  // Transfer 1 brings the cutoff into the save. With 0 the write after the transfer byte at 0x2100
  // is the LRV, as SavesOneCompleteSettingInOrder shows, and the NaN would not be met.
  config.workingOutput.transfer = 1;
  config.sqrtCutoff = std::numeric_limits<float>::quiet_NaN();
  Open(config);
  ui.Verify();
  port->Server().ClearRequests();
  Type(E::kUrv, "90");
  ui.Expect("Device write error         ", platform::IDOK, "Error");
  dialog->OnBnClickedSaveValues();
  ui.Verify();
  auto writes = Writes();
  ASSERT_EQ(writes.size(), 3u) << "alarm twice and the transfer byte; the cutoff is not sent";
  EXPECT_EQ(writes.back().address, 0x2100u);
  // Byte 5 of a request tells what it asks for, and 0x00 there is the reset.
  for (const Bytes& r : port->Server().Requests()) EXPECT_NE(r[5], 0x00) << "no reset after a refused write";
  // The typed 90 never reaches the device, as the URV comes after the cutoff in the write order.
  EXPECT_EQ(DeviceFloat(0x40, 0x2834), 100.0f);
}

// Two kinds of bad entry that the save puts right instead of refusing: a lower value above its
// upper one is swapped, and a deadband below the minimum is raised to it. The save then goes
// through.
TEST_F(AnalogOutputTest, SwappedSwitchValuesAndDeadbandCorrection) {
  Open();
  Type(E::kDo1Lower, "80");
  Type(E::kDo1Upper, "20");
  Type(E::kDo2Deadband, "0");
  // While a box is up the fields still hold the typed strings, now exchanged, hence "20"; the
  // padded "      20.000" checked at the end comes from the redisplay after the save.
  ui.WhileBoxShows([&](const std::string&) {
    EXPECT_EQ(dialog->Controls.Outputs[0].Lower.Text, "20") << "the swap shows before the checks";
  });
  ui.Expect("Digital Output 2 Reset Deadband value invalid.  Correcting value written to device", platform::IDOK,
            "Error");
  ui.Expect(kSaved);
  dialog->OnBnClickedSaveValues();
  ui.Verify();
  // Takes the hook away again, so that a later box would not run its check against the reformatted
  // text.
  ui.WhileBoxShows({});
  EXPECT_EQ(DeviceFloat(0x43, 0x218C), 20.0f);
  EXPECT_EQ(DeviceFloat(0x43, 0x2190), 80.0f);
  // The minimum is 0.5 psi, and over the range 0..100 that is 0.5 / 100 x 100 = 0.5 percent. The
  // same range makes the switch values above equal in psi and percent.
  EXPECT_EQ(DeviceFloat(0x43, 0x21B4), 0.5f) << "the minimum deadband in percent";
  EXPECT_EQ(dialog->Controls.Outputs[1].Deadband.Text, "       0.500");
  EXPECT_EQ(dialog->Controls.Outputs[0].Lower.Text, "      20.000");
}

// An LRV other than 0 is what tells percent from pressure in this test: with 10..110 the switch
// values shift by 10, while a deadband, being a width, only scales, so 2 psi stays 2 percent.
TEST_F(AnalogOutputTest, SavesOneCompleteSettingInOrder) {
  sim::K9300Config config;
  config.upperLimit = 200.0f;  // USL 200: minimum span 20, minimum deadband 1
  config.workingOutput.do2Condition = 0x03;  // a code the list does not hold
  Open(config);
  ui.Verify();
  port->Server().ClearRequests();
  dialog->OnBnClickedAlarmHi();
  Type(E::kLrv, "10");
  Type(E::kUrv, "110");
  dialog->OnBnClickedDo1Closed();
  Type(E::kDo1Lower, "35");
  Type(E::kDo1Upper, "85");
  Type(E::kDo1Deadband, "2");
  dialog->OnBnClickedDo2Open();  // selects the first condition where none was
  // The argument is the position in the list, not the device's code: position 3 goes out as 6 at
  // 0x21A2.
  dialog->OnCbnSelchangeDo2Condition(3);  // less than
  Type(E::kDo2Lower, "60");
  Type(E::kDo2Deadband, "1.5");
  ui.Expect(kSaved, platform::IDOK, "Values Saved");
  dialog->OnBnClickedSaveValues();
  ui.Verify();

  struct Expected {
    uint8_t module;
    uint32_t address;
    Bytes data;
  };
  // The save writes the whole setting, not just what was edited: 4 and 20 mA go out although
  // nobody touched them. The order is alarm, transfer, range, output values, then each switch with
  // its state, condition, lower, upper and deadband. The unused upper number of output 2 becomes
  // (0 - 10) / 100 x 100 = -10.
  const std::vector<Expected> expected = {
      {0x43, 0x2140, {1}},
      {0x43, 0x2160, {1}},
      {0x43, 0x2100, {0}},
      {0x40, 0x2830, FloatBytes(10.0f)},
      {0x40, 0x2834, FloatBytes(110.0f)},
      {0x43, 0x2A30, FloatBytes(4.0f)},
      {0x43, 0x2A34, FloatBytes(20.0f)},
      {0x43, 0x2180, {1}},
      {0x43, 0x2182, {1}},
      {0x43, 0x218C, FloatBytes(25.0f)},  // (35 - 10) / 100 x 100
      {0x43, 0x2190, FloatBytes(75.0f)},
      {0x43, 0x2194, FloatBytes(2.0f)},
      {0x43, 0x21A0, {0}},
      {0x43, 0x21A2, {6}},
      {0x43, 0x21AC, FloatBytes(50.0f)},
      // The one-valued upper number (0 psi as shown at opening) goes out in percent too.
      {0x43, 0x21B0, FloatBytes(-10.0f)},
      {0x43, 0x21B4, FloatBytes(1.5f)},
  };
  auto writes = Writes();
  // Must stop the test on a mismatch, since the loop indexes writes by the length of expected and
  // would run past its end.
  ASSERT_EQ(writes.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(writes[i].module, expected[i].module);
    EXPECT_EQ(writes[i].address, expected[i].address);
    EXPECT_EQ(writes[i].data, expected[i].data);
  }
  // The modules are reset last, all at once.
  const Bytes reset = port->Server().Requests().back();
  // Being the last request, the reset also proves that no write follows it.
  EXPECT_EQ(reset[5], 0x00);
  EXPECT_FALSE(dialog->ValuesEdited);
  // The display stays in pressure after the save: 35 psi, not the 25 percent that was sent. Switch
  // values are padded to twelve characters, the LRV is not.
  EXPECT_EQ(dialog->Controls.Outputs[0].Lower.Text, "      35.000");
  EXPECT_EQ(dialog->Controls.Lrv.Text, "10.000");
}

// Module 0x43 keeps separate pairs for the two kinds, 0x2830 and 0x2834 for volts, 0x2A30 and
// 0x2A34 for mA. A save must write only the pair of the kind selected at that moment.
TEST_F(AnalogOutputTest, OutputValuesGoToTheAddressesOfTheKindChosen) {
  Open();
  dialog->OnBnClickedVolts();
  port->Server().ClearRequests();
  Type(E::kAoAtLrv, "0.5");
  Type(E::kAoAtUrv, "4.5");
  ui.Expect(kSaved);
  dialog->OnBnClickedSaveValues();
  ui.Verify();
  std::vector<uint32_t> outputWrites;
  for (const auto& w : Writes()) {
    // The module has to be checked because 0x2830 and 0x2834 in module 0x40 are the LRV and URV.
    // The mask drops 0x2100 to 0x21FF, where the alarm, transfer and switch settings lie, and so
    // leaves the output values.
    if (w.module == 0x43 && (w.address & 0xFF00) != 0x2100) outputWrites.push_back(w.address);
  }
  EXPECT_EQ(outputWrites, (std::vector<uint32_t> {0x2830, 0x2834}));
  EXPECT_EQ(DeviceFloat(0x43, 0x2830), 0.5f);
  EXPECT_EQ(DeviceFloat(0x43, 0x2A30), 4.0f) << "the mA values are left alone";
}

// A code without a list entry has no selection to be derived from, so the save has to carry the
// code read at opening; otherwise saving unrelated edits would change the output's condition.
TEST_F(AnalogOutputTest, AnUnknownConditionIsWrittenBackAsRead) {
  sim::K9300Config config;
  config.workingOutput.do2Condition = 0x03;
  Open(config);
  ui.Expect(kSaved);
  dialog->OnBnClickedSaveValues();
  ui.Verify();
  EXPECT_EQ(DeviceByte(0x43, 0x21A2), 0x03);
}

TEST_F(AnalogOutputTest, AFailedWriteStopsTheWrites) {
  Open();
  port->Server().ClearRequests();
  // The fault strikes in module 0x40. The first three writes go to 0x43 and succeed, which makes
  // the LRV the first one to fail.
  port->Server().AddFault({sim::Fault::Kind::GStat, 0x02, 0, 1, 0x62, 0x40});
  Type(E::kUrv, "90");
  ui.Expect("Device write error         ", platform::IDOK, "Error");
  dialog->OnBnClickedSaveValues();
  ui.Verify();
  auto writes = Writes();
  // The failed write is counted because it was sent and then refused by the device, unlike the NaN
  // cutoff, which is stopped before it is sent. The URV after it is not tried.
  ASSERT_EQ(writes.size(), 4u) << "alarm twice, transfer, then the failed LRV";
  EXPECT_EQ(writes.back().address, 0x2830u);
  for (const Bytes& r : port->Server().Requests()) EXPECT_NE(r[5], 0x00) << "no reset after a failed write";
}

// Answering yes runs the same save as the button, so its result box follows the question, and the
// close is still allowed afterwards.
TEST_F(AnalogOutputTest, CloseWithYesSaves) {
  Open();
  Type(E::kUrv, "90");
  ui.Expect("Values have been edited. Save new values to device before closing?", platform::IDYES);
  ui.Expect(kSaved);
  EXPECT_TRUE(dialog->OnBnClickedClose());
  ui.Verify();
  EXPECT_EQ(DeviceFloat(0x40, 0x2834), 90.0f);
}

}  // namespace
}  // namespace analog_test
