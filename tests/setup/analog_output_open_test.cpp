// Opening the analog output dialog: what it reads, the corrections it writes, and
// how a failed read ends it before anything is written.

#include <functional>

#include "tests/setup/analog_output_fixture.h"

namespace analog_test {
namespace {

// The blanks at the end belong to the text the dialog shows.
const std::string kReadError = "Device read error         ";

// The default device has a range of 0 to 100 psi that needs no correction, so the opening must
// send no write. LRV and URV are shown without padding, while the minimum span, the measurement
// and the switch values are padded to 12 characters.
TEST_F(AnalogOutputTest, OpensACurrentOutputAndShowsTheDeviceSettings) {
  Open();
  ui.Verify();
  auto& c = dialog->Controls;
  EXPECT_TRUE(Writes().empty());
  EXPECT_TRUE(dialog->Opened);
  EXPECT_TRUE(c.SaveEnabled && c.ResetEnabled);
  EXPECT_EQ(c.OutputCaption, "Output (mA)");
  EXPECT_EQ(c.VoltsChecked, 0);
  EXPECT_EQ(c.AoAtLrv.Text, "4.00");
  EXPECT_EQ(c.AoAtUrv.Text, "20.00");
  EXPECT_EQ(c.Lrv.Text, "0.000");
  EXPECT_EQ(c.Urv.Text, "100.000");
  EXPECT_EQ(c.Lsl.Text, "0.000");
  EXPECT_EQ(c.Usl.Text, "100.000");
  EXPECT_EQ(c.MinSpan.Text, "      10.000");
  EXPECT_EQ(c.PressureCaption, "Pressure (psi)");
  EXPECT_EQ(c.Outputs[0].Caption, "Digital Output 1 (psi)");
  EXPECT_EQ(c.Measurement, "      14.500");
  // Both outputs inactive: list, edits and "when" hidden, the switch values in display units.
  for (const auto& output : c.Outputs) {
    EXPECT_EQ(output.Checked, AnalogOutputSteps::kInactiveRadio);
    EXPECT_FALSE(output.Condition.Visible || output.Lower.Visible || output.Deadband.Visible || output.WhenVisible);
  }
  EXPECT_EQ(c.Outputs[0].ConditionIndex, 0);
  EXPECT_EQ(c.Outputs[1].ConditionIndex, 2);
  EXPECT_EQ(c.Outputs[0].Lower.Text, "      10.000");
  EXPECT_EQ(c.Outputs[0].Upper.Text, "      90.000");
  EXPECT_EQ(c.Outputs[0].Deadband.Text, "       1.000");
  EXPECT_EQ(c.Alarm.Text, "Inactive");
  EXPECT_FALSE(c.Alarm.Visible);
  // The output values come from the mA addresses of the output module.
  auto reads = Reads();
  // Four commands to module 0x43 come first: two block bases and the two halves of the parameter
  // block. Entries 4 and 5 are therefore the output values. Reads() also returns writes, but there
  // are none here to shift the positions.
  ASSERT_GE(reads.size(), 6u);
  EXPECT_EQ(reads[4].address, 0x2A30u);
  EXPECT_EQ(reads[4].module, 0x43);
  EXPECT_EQ(reads[5].address, 0x2A34u);
}

// A volts output has its values at 0x2830 and 0x2834 of module 0x43, against 0x2A30 and 0x2A34 for
// mA. The LRV and URV have the same two addresses in module 0x40, so the module is checked along
// with the address.
TEST_F(AnalogOutputTest, OpensAVoltsOutputAtItsOwnAddresses) {
  sim::K9300Config config;
  config.outputType = 0x40;
  Open(config);
  auto& c = dialog->Controls;
  EXPECT_EQ(c.OutputCaption, "Output (V)");
  EXPECT_EQ(c.VoltsChecked, 1);
  EXPECT_EQ(dialog->OutputIsCurrent, 0);
  EXPECT_EQ(c.AoAtLrv.Text, "1.00");
  EXPECT_EQ(c.AoAtUrv.Text, "5.00");
  auto reads = Reads();
  ASSERT_GE(reads.size(), 6u);
  EXPECT_EQ(reads[4].address, 0x2830u);
  EXPECT_EQ(reads[4].module, 0x43);
  EXPECT_EQ(reads[5].address, 0x2834u);
}

// With a lower limit of 10, an LRV of 9.9999 is 0.0001 short and is tolerated, while 9.999 is
// 0.001 short and is corrected. Both show as "10.000", the first by rounding and the second by
// correction, so the write is what tells them apart.
TEST_F(AnalogOutputTest, LrvBelowTheLowerLimitIsCorrectedBeyondTheTolerance) {
  struct Case {
    float lrv;
    bool written;
  } cases[] = {{9.9999f, false}, {9.999f, true}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.lrv);
    sim::K9300Config config;
    config.lowerLimit = 10.0f;
    config.lrv = k.lrv;
    config.workingOutput.do1Lower = 20.0f;  // inside the sensor's range
    Serve(config);
    // Boxes are scripted before the call that raises them, since OnInitDialog shows them while it
    // runs.
    if (k.written) ui.Expect("LRV value less than LSL.  Saving corrected value to device", platform::IDOK, "Error");
    dialog->OnInitDialog();
    ui.Verify();
    EXPECT_EQ(dialog->Controls.Lrv.Text, "10.000");
    auto writes = Writes();
    if (k.written) {
      ASSERT_EQ(writes.size(), 1u);
      EXPECT_EQ(writes[0].module, 0x40);
      EXPECT_EQ(writes[0].address, 0x2830u);
      EXPECT_EQ(writes[0].Float(), 10.0f);
    } else {
      EXPECT_TRUE(writes.empty());
    }
  }
}

TEST_F(AnalogOutputTest, UpperRangeCorrectionsWriteTheUpperLimitInDeviceUnits) {
  // A URV above a USL of 250, and a URV of 0 (no range set): both get the USL.
  struct Case {
    float urv;
    // A URV of 300 is announced with a box, while a URV of 0 is replaced silently; the write is
    // the same for both.
    bool box;
  } cases[] = {{300.0f, true}, {0.0f, false}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.urv);
    sim::K9300Config config;
    config.upperLimit = 250.0f;
    config.urv = k.urv;
    Serve(config);
    if (k.box) ui.Expect("URV value greater than USL.  Saving corrected value to device", platform::IDOK, "Error");
    dialog->OnInitDialog();
    ui.Verify();
    auto writes = Writes();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].module, 0x40);
    EXPECT_EQ(writes[0].address, 0x2834u);
    EXPECT_EQ(writes[0].Float(), 250.0f);
    // Looks at the simulated memory as well as the command, so the write must also have been
    // carried out.
    EXPECT_EQ(DeviceFloat(0x40, 0x2834), 250.0f);
    EXPECT_EQ(dialog->Controls.Urv.Text, "250.000");
    EXPECT_EQ(dialog->Controls.Outputs[0].Upper.Text, "     225.000") << "90 % of 0..250";
  }
}

// The upper limit of 100 psi is shown as 6.895 bar. The device stores psi, so the value has to be
// divided by the bar factor before it is written: about 6.895 / 0.0689 = 100. Writing the shown
// number would set the URV to 6.895 psi.
TEST_F(AnalogOutputTest, UpperRangeCorrectionDividesByTheUnitFactor) {
  sim::K9300Config config;
  config.urv = 0.0f;
  Serve(config);
  // Must come after Serve, which creates the device, and before the opening. It also clears the
  // trace, so its own commands do not count among the writes checked below.
  ShowP1In(1);  // bar
  dialog->OnInitDialog();
  ui.Verify();
  EXPECT_EQ(dialog->Controls.Urv.Text, "6.895");
  auto writes = Writes();
  ASSERT_EQ(writes.size(), 1u);
  // Compared with a tolerance because multiplying by the unit factor and dividing again need not
  // give back exactly 100.
  EXPECT_FLOAT_EQ(writes[0].Float(), 100.0f) << "the upper limit of 6.895 bar, written in psi";
}

// The limits and the range must be compared in the same unit. If 100 psi, shown as 689.476 kPa,
// were held against a bare 100, a range lying on its limits would be corrected for no reason.
TEST_F(AnalogOutputTest, SensorLimitsComeInTheUnitP1Shows) {
  // A sensor of 10 to 100 psi. A range on its limits is in range in every unit and
  // opens without a write; a URV above them is still corrected, in psi.
  struct Case {
    int unit;
    const char* name;
    const char* lsl;
    const char* usl;
    float urv;
    bool corrected;
  } cases[] = {
      {0, "psi", "10.000", "100.000", 100.0f, false},
      {1, "bar", "0.689", "6.895", 100.0f, false},
      {2, "kPa", "68.948", "689.476", 100.0f, false},
      {0, "psi", "10.000", "100.000", 120.0f, true},
      {1, "bar", "0.689", "6.895", 120.0f, true},
      {2, "kPa", "68.948", "689.476", 120.0f, true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.name) + " URV " + std::to_string(k.urv));
    sim::K9300Config config;
    config.lowerLimit = 10.0f;
    config.upperLimit = 100.0f;
    config.urv = k.urv;
    Serve(config);
    ShowP1In(k.unit);
    if (k.corrected) ui.Expect("URV value greater than USL.  Saving corrected value to device", platform::IDOK, "Error");
    dialog->OnInitDialog();
    ui.Verify();
    const auto& c = dialog->Controls;
    EXPECT_TRUE(dialog->Opened);
    EXPECT_EQ(c.PressureCaption, std::string("Pressure (") + k.name + ")");
    EXPECT_EQ(c.Lsl.Text, k.lsl);
    EXPECT_EQ(c.Usl.Text, k.usl);
    // The test configures no LRV, yet the field must show the lower limit, and no LRV write is
    // accepted in any of the cases.
    EXPECT_EQ(c.Lrv.Text, k.lsl);
    EXPECT_EQ(c.Urv.Text, k.usl);
    auto writes = Writes();
    // Ends the case here, because an empty list has no first write to look at.
    if (!k.corrected) {
      EXPECT_TRUE(writes.empty());
      continue;
    }
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].module, 0x40);
    EXPECT_EQ(writes[0].address, 0x2834u);
    EXPECT_FLOAT_EQ(writes[0].Float(), 100.0f) << "the upper limit in psi, the device's unit";
  }
}

// Two settings of output 2 are wrong at once, and each gets its own box and its own write, first
// the upper value and then the deadband. The script and the write list both depend on that order.
TEST_F(AnalogOutputTest, DigitalOutputCorrectionsAtOpening) {
  sim::K9300Config config;
  config.workingOutput.do2Mode = 0;
  config.workingOutput.do2Condition = 2;  // not between: two values
  config.workingOutput.do2Lower = 20.0f;
  // Switch values are stored as percent of the range. On a range of 0 to 100 psi the percent and
  // the psi have the same number, so 120 is 120 psi against an upper limit of 100.
  config.workingOutput.do2Upper = 120.0f;  // above the USL
  config.workingOutput.do2Deadband = 0.0f;  // below the minimum deadband
  Serve(config);
  ui.Expect("Digital Output 2 Upper Value higher than USL.  Saving corrected value to device", platform::IDOK, "Error");
  ui.Expect("Digital Output 2 Reset Deadband value invalid.  Saving corrected value to device", platform::IDOK,
            "Error");
  dialog->OnInitDialog();
  ui.Verify();
  auto writes = Writes();
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0].address, 0x21B0u) << "its own upper-value field";
  EXPECT_EQ(writes[0].Float(), 100.0f);
  EXPECT_EQ(writes[1].address, 0x21B4u);
  EXPECT_EQ(writes[1].Float(), 0.5f) << "the minimum deadband in percent of 0..100";
  auto& c = dialog->Controls.Outputs[1];
  EXPECT_EQ(c.LowerLabel, "Lower Value");
  EXPECT_EQ(c.UpperLabel, "Upper Value");
  EXPECT_TRUE(c.Upper.Visible && c.Upper.Enabled);
  EXPECT_EQ(c.Checked, AnalogOutputSteps::kOpenRadio);
  EXPECT_EQ(c.Upper.Text, "     100.000");
  EXPECT_EQ(c.Deadband.Text, "       0.500");
}

// LRV and URV are both 50, so turning a pressure back into percent would divide by 50 - 50 = 0.
// The correction has to be left out, not written with a meaningless number.
TEST_F(AnalogOutputTest, NoDeadbandCorrectionWithoutARange) {
  sim::K9300Config config;
  config.lrv = 50.0f;
  config.urv = 50.0f;
  Serve(config);
  // Every percent shows as the LRV; the deadband of 0 is below the minimum, but a range
  // of 0 has no percent to write it as.
  dialog->OnInitDialog();
  // No box was scripted, so the opening is expected to pass without a message too.
  ui.Verify();
  EXPECT_TRUE(Writes().empty());
  EXPECT_TRUE(dialog->Opened);
}

// The condition code stored in the device is not the list index: code 6 is entry 3, and code 2 is
// entry 1 in the reset test below. The index also decides the labels and whether the second value
// is shown.
TEST_F(AnalogOutputTest, OneValuedAndUnknownConditions) {
  sim::K9300Config config;
  config.workingOutput.do1Mode = 1;
  config.workingOutput.do1Condition = 6;  // less than
  config.workingOutput.do2Mode = 1;
  config.workingOutput.do2Condition = 3;  // no entry of the list
  Open(config);
  ui.Verify();
  auto& one = dialog->Controls.Outputs[0];
  EXPECT_EQ(one.ConditionIndex, 3);
  EXPECT_EQ(one.LowerLabel, "Value");
  EXPECT_EQ(one.UpperLabel, "");
  EXPECT_FALSE(one.Upper.Visible);
  EXPECT_FALSE(one.Upper.Enabled);
  EXPECT_EQ(one.Checked, AnalogOutputSteps::kClosedRadio);
  // Without an entry for the code the list must show no selection, because picking the first entry
  // would display a condition the device does not have.
  EXPECT_EQ(dialog->Controls.Outputs[1].ConditionIndex, -1) << "an unknown code selects nothing";
}

// Breaks each read of the opening in turn. The last two numbers of a memory fault are the module
// and how many matching commands pass before it strikes, so {0x62, 0x43, 2} hits the third command
// to module 0x43. The units and the unit factor share command 0x03, so the factor's fault lets one
// pass. Cut replies have to count as failures just as error statuses do.
TEST_F(AnalogOutputTest, AFailedReadEndsTheOpeningBeforeAnyWrite) {
  // A device whose range needs correcting: had the opening gone on, it would write.
  struct Case {
    const char* name;
    sim::Fault fault;
  } cases[] = {
      {"working block base", {sim::Fault::Kind::GStat, 0x02, 0, 1, 0x62, 0x43, 0}},
      {"factory block base", {sim::Fault::Kind::GStat, 0x02, 0, 1, 0x62, 0x43, 1}},
      {"parameter block", {sim::Fault::Kind::NoReply, 0, 0, 1, 0x62, 0x43, 2}},
      {"second half of the block", {sim::Fault::Kind::GStat, 0x02, 0, 1, 0x62, 0x43, 3}},
      {"output type", {sim::Fault::Kind::GStat, 0x10, 0, 1, 0x05}},
      {"measurement of P1", {sim::Fault::Kind::NoReply, 0, 0, 1, 0x04}},
      {"measurement of P1, the record cut", {sim::Fault::Kind::FewerData, 0, 2, 1, 0x04}},
      {"units of P1", {sim::Fault::Kind::GStat, 0x11, 0, 1, 0x03}},
      {"units of P1, the record cut", {sim::Fault::Kind::FewerData, 0, 2, 1, 0x03}},
      {"sensor limits", {sim::Fault::Kind::GStat, 0x11, 0, 1, 0x02}},
      {"sensor limits, the upper one cut", {sim::Fault::Kind::FewerData, 0, 2, 1, 0x02}},
      {"unit factor", {sim::Fault::Kind::NoReply, 0, 0, 1, 0x03, -1, 1}},
      {"unit factor, the factor cut", {sim::Fault::Kind::FewerData, 0, 2, 1, 0x03, -1, 1}},
      {"LRV", {sim::Fault::Kind::GStat, 0x02, 0, 1, 0x62, 0x40, 0}},
      {"URV", {sim::Fault::Kind::GStat, 0x02, 0, 1, 0x62, 0x40, 1}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    sim::K9300Config config;
    // Above the default upper limit of 100, so a completed opening would have to correct it.
    config.urv = 300.0f;
    Serve(config);
    port->Server().AddFault(k.fault);
    ui.Expect(kReadError, platform::IDOK, "Error");
    dialog->OnInitDialog();
    ui.Verify();
    EXPECT_TRUE(Writes().empty());
    EXPECT_FALSE(dialog->Opened);
    EXPECT_FALSE(dialog->Controls.SaveEnabled);
    EXPECT_FALSE(dialog->Controls.ResetEnabled);
    // OnBnClickedClose returns true when the dialog may close. An opening that failed has nothing
    // edited to ask about.
    EXPECT_FALSE(dialog->OnBnClickedClose() == false) << "closing asks nothing";
  }
}

// The output values are the exception to the rule above: a failed read is reported but does not
// end the opening.
TEST_F(AnalogOutputTest, AFailedOutputValueReadOnlyShowsTheBox) {
  Serve();
  // Four commands to module 0x43 pass and the fifth fails, which is the read of the lower output
  // value. The upper one follows and still arrives, hence "20.00" below.
  port->Server().AddFault({sim::Fault::Kind::GStat, 0x02, 0, 1, 0x62, 0x43, 4});
  ui.Expect(kReadError, platform::IDOK, "Error");
  dialog->OnInitDialog();
  ui.Verify();
  EXPECT_TRUE(dialog->Opened);
  EXPECT_EQ(dialog->Controls.AoAtUrv.Text, "20.00");
}

// A click asks only about a field the user typed in. After an opening that ended
// early, the fields it could not fill are empty; before the mend every radio and
// list click then answered "Please enter a number.".
TEST_F(AnalogOutputTest, AClickAsksOnlyAboutAFieldTheUserTypedIn) {
  Serve();
  port->Server().AddFault({sim::Fault::Kind::GStat, 0x10, 0, 1, 0x05});
  ui.Expect(kReadError, platform::IDOK, "Error");
  dialog->OnInitDialog();
  ui.Verify();
  // The output type is read before the range, so its failure leaves the URV field empty. That
  // empty field is what the clicks must not complain about.
  ASSERT_EQ(dialog->Controls.Urv.Text, "") << "a field the opening could not fill";

  const std::function<void()> clicks[] = {
      [&] { dialog->OnBnClickedAlarmHi(); },          [&] { dialog->OnBnClickedAlarmInactive(); },
      [&] { dialog->OnBnClickedDo1Closed(); },        [&] { dialog->OnBnClickedDo2Open(); },
      [&] { dialog->OnCbnSelchangeDo1Condition(1); }, [&] { dialog->OnCbnSelchangeDo2Condition(3); },
      [&] { dialog->OnBnClickedDo1Inactive(); },      [&] { dialog->OnBnClickedVolts(); },
      [&] { dialog->OnBnClickedCurrent(); },
  };
  // No box is scripted for these nine clicks, although several fields have no number in them.
  for (const auto& click : clicks) click();
  ui.Verify();

  // What the user typed is still checked, once.
  Type(AnalogOutputSteps::kLrv, "abc");
  // Typing marks the field as edited, and the next handler that collects the fields finds the text
  // is not a number.
  ui.Expect("Please enter a number.");
  dialog->OnBnClickedAlarmHi();
  ui.Verify();
  // No second box is scripted: text that has been reported once is not reported again by the next
  // click.
  dialog->OnBnClickedAlarmInactive();
  EXPECT_TRUE(Writes().empty());
}

// Separates what counts as an edit from what does not: choosing volts or current leaves
// ValuesEdited false, while an alarm radio sets it and so brings up the question on closing.
TEST_F(AnalogOutputTest, EditedFlagsComeOnlyFromTyping) {
  Open();
  EXPECT_TRUE(dialog->OnBnClickedClose()) << "right after opening: closes without a question";
  dialog->OnBnClickedVolts();
  EXPECT_FALSE(dialog->ValuesEdited) << "choosing the output kind is no edit";
  dialog->OnBnClickedCurrent();

  // A number the user did not type keeps its full precision through a handler.
  dialog->Outputs[0].Lower = 10.0000004f;
  dialog->OnBnClickedAlarmHi();
  EXPECT_EQ(dialog->Outputs[0].Lower, 10.0000004f);
  EXPECT_EQ(dialog->Controls.Alarm.Text, "22.50");
  EXPECT_TRUE(dialog->Controls.Alarm.Visible);
  EXPECT_TRUE(dialog->ValuesEdited);

  Type(AnalogOutputSteps::kUrv, "90");
  dialog->OnBnClickedAlarmInactive();
  // The typed text becomes a number when a handler runs, here the alarm click, not while the user
  // is typing.
  EXPECT_EQ(dialog->Comm.UrvValue, 90.0f);
  ui.Expect("Values have been edited. Save new values to device before closing?", platform::IDCANCEL);
  // Cancel returns false and the dialog stays open with its edits; No returns true and drops them.
  // Neither answer may write to the device.
  EXPECT_FALSE(dialog->OnBnClickedClose());
  ui.Expect("Values have been edited. Save new values to device before closing?", platform::IDNO);
  EXPECT_TRUE(dialog->OnBnClickedClose());
  ui.Verify();
  EXPECT_TRUE(Writes().empty());
}

// The mode is 0 for open and 255 for inactive. Both the mode and the chosen condition decide what
// is visible: inactive hides everything, and an active output shows the second value for
// two-valued conditions.
TEST_F(AnalogOutputTest, ModeRadiosAndConditionLists) {
  Open();
  auto& c = dialog->Controls.Outputs[1];
  dialog->OnBnClickedDo2Open();
  EXPECT_EQ(dialog->Do2Mode, 0);
  EXPECT_TRUE(dialog->ValuesEdited);
  EXPECT_TRUE(c.Condition.Visible && c.Condition.Enabled && c.WhenVisible);
  EXPECT_TRUE(c.Lower.Visible && c.Lower.Enabled && c.Deadband.Visible);
  EXPECT_FALSE(c.Upper.Visible) << "greater than: one value";
  EXPECT_EQ(c.LowerLabel, "Value");
  // Entry 1 needs two values, so the upper field appears and the label "Value" turns into "Lower
  // Value".
  dialog->OnCbnSelchangeDo2Condition(1);
  EXPECT_TRUE(c.Upper.Visible && c.Upper.Enabled);
  EXPECT_EQ(c.LowerLabel, "Lower Value");
  EXPECT_EQ(c.UpperLabel, "Upper Value");
  dialog->OnBnClickedDo2Inactive();
  EXPECT_EQ(dialog->Do2Mode, 255);
  // Inactive hides the fields whatever condition is selected, including the upper one that was
  // visible just before.
  EXPECT_FALSE(c.Condition.Visible || c.Lower.Visible || c.Upper.Visible || c.Deadband.Visible || c.WhenVisible);
  EXPECT_EQ(c.LowerLabel, "");
}

// Statuses 65 and 70 have their own messages; any other failure in the table, a missing reply or a
// cut one included, gives the general write error.
TEST_F(AnalogOutputTest, ZeroStatuses) {
  Open();
  // Not Yes: nothing is sent but the min/max reset.
  ui.Expect("Equalize and or vent to atmosphere as appropriate", platform::IDNO, "Zero");
  dialog->OnBnClickedZero();

  struct Case {
    const char* name;
    sim::Fault fault;
    const char* box;
  } cases[] = {
      {"too far from zero", {sim::Fault::Kind::IStat, 65, 0, 1, 0x06}, "Too far from zero         "},
      {"out of sequence", {sim::Fault::Kind::IStat, 70, 0, 1, 0x06}, "Recal command out of sequence       "},
      {"unknown status", {sim::Fault::Kind::IStat, 3, 0, 1, 0x06}, "Device write error         "},
      {"general status", {sim::Fault::Kind::GStat, 0x13, 0, 1, 0x06}, "Device write error         "},
      {"no reply", {sim::Fault::Kind::NoReply, 0, 0, 1, 0x06}, "Device write error         "},
      {"no status byte", {sim::Fault::Kind::FewerData, 0, 2, 1, 0x06}, "Device write error         "},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    port->Server().AddFault(k.fault);
    ui.Expect("Equalize and or vent to atmosphere as appropriate", platform::IDYES);
    ui.Expect(k.box, platform::IDOK, "Error");
    dialog->OnBnClickedZero();
    ui.Verify();
    // A failed zero must not refresh the reading, which stays at the 14.500 shown by the opening.
    EXPECT_EQ(dialog->Controls.Measurement, "      14.500") << "unchanged";
  }
  ui.Expect("Equalize and or vent to atmosphere as appropriate", platform::IDYES);
  // Taken before the click so that the difference covers this zero alone, without time slept
  // earlier in the test.
  const uint64_t slept = clock.SleptMs();
  dialog->OnBnClickedZero();
  EXPECT_EQ(clock.SleptMs() - slept, 500u);
  // The value is read again after the zero and the 500 ms wait, so it shows the new 0.000.
  EXPECT_EQ(dialog->Controls.Measurement, "       0.000");
  EXPECT_EQ(dialog->Address.DstMod, 0x43);
  auto requests = port->Server().Requests();
  // The zero command is followed by one more request, the new reading, so it is the second from
  // the end. Byte 5 holds the command code, the same 0x06 that the faults above match on.
  const Bytes& zero = requests[requests.size() - 2];
  EXPECT_EQ(zero.size(), 18u);
  EXPECT_EQ(zero[5], 0x06);
  EXPECT_EQ(zero[6], 0x90);
}

// Copies the factory block into the working block. The working settings start out different from
// the factory ones, so a value that was not copied would show.
TEST_F(AnalogOutputTest, ResetDefaultsWritesTheFactorySettings) {
  sim::K9300Config config;
  config.factoryOutput.alarm = 1;
  config.factoryOutput.do1Condition = 2;
  config.factoryOutput.do1Lower = 30.0f;
  config.factoryOutput.do1Upper = 60.0f;
  config.workingOutput.do1Mode = 1;
  // The deadband is not part of the reset; the unusual 3 is there to be found again at the end.
  config.workingOutput.do1Deadband = 3.0f;
  config.workingOutput.transfer = 1;
  Open(config);
  // Drops the commands of the opening, so the write list below starts with the reset.
  port->Server().ClearRequests();
  ui.Expect("This will reset values (excluding Pressure and Output LRV/URV) back to factory defaults.\n\nContinue?",
            platform::IDYES);
  dialog->OnBnClickedResetDefaults();
  ui.Verify();
  auto& c = dialog->Controls;
  EXPECT_EQ(c.AlarmHiChecked, 1);
  EXPECT_EQ(c.Alarm.Text, "22.50");
  EXPECT_TRUE(c.Alarm.Visible);
  for (const auto& output : c.Outputs) {
    EXPECT_EQ(output.Checked, AnalogOutputSteps::kInactiveRadio);
    EXPECT_FALSE(output.Condition.Visible || output.Lower.Visible);
  }
  EXPECT_EQ(c.Outputs[0].Lower.Text, "      30.000");
  EXPECT_EQ(c.Outputs[0].ConditionIndex, 1);
  struct Expected {
    uint32_t address;
    Bytes data;
  };
  // Gives the four bytes of a float in memory order, the form in which the trace holds written
  // data.
  auto f = [](float v) {
    Bytes b(4);
    std::memcpy(b.data(), &v, 4);
    return b;
  };
  // Order matters, since the writes are compared by position. The two outputs have the same layout
  // 0x20 apart: mode at 0x2180 and 0x21A0, condition 2 further on, lower value at 0x218C and
  // 0x21AC, upper value at 0x2190 and 0x21B0. The deadbands at 0x2194 and 0x21B4 are left out.
  const std::vector<Expected> expected = {
      {0x2140, {1}}, {0x2160, {1}}, {0x2100, {0}},   {0x2180, {255}}, {0x2182, {2}},
      {0x218C, f(30)}, {0x2190, f(60)}, {0x21A0, {255}}, {0x21A2, {5}},  {0x21AC, f(50)}, {0x21B0, f(0)},
  };
  auto writes = Writes();
  // Stops the test on a wrong count, as the loop would otherwise index past the end of the writes.
  ASSERT_EQ(writes.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(writes[i].address, expected[i].address);
    EXPECT_EQ(writes[i].data, expected[i].data);
  }
  EXPECT_EQ(DeviceFloat(0x43, 0x2194), 3.0f) << "deadbands are left as they were";
}

// The reset has to finish its factory reads before the first write or change to the dialog.
// Otherwise a failure halfway would leave a mix of old and factory settings.
TEST_F(AnalogOutputTest, ResetDefaultsWritesNothingAfterAFailedFactoryRead) {
  sim::K9300Config config;
  config.workingOutput.do1Mode = 1;
  // Fails each of seven reads in turn. Every round opens a new device and dialog, so nothing
  // carries over from the round before.
  for (int skip : {0, 1, 2, 3, 4, 5, 6}) {
    SCOPED_TRACE(skip);
    Open(config);
    port->Server().ClearRequests();
    // Added after the opening, which also reads from module 0x43; added earlier, the fault would
    // count those reads and strike during the opening.
    port->Server().AddFault({sim::Fault::Kind::GStat, 0x02, 0, 1, 0x62, 0x43, skip});
    ui.Expect("This will reset values (excluding Pressure and Output LRV/URV) back to factory defaults.\n\nContinue?",
              platform::IDYES);
    ui.Expect(kReadError, platform::IDOK, "Error");
    dialog->OnBnClickedResetDefaults();
    ui.Verify();
    EXPECT_TRUE(Writes().empty());
    // A reset that had taken over the factory mode would show 255 here, the inactive mode.
    EXPECT_EQ(dialog->Do1Mode, 1) << "the dialog's settings are left as they were";
    EXPECT_EQ(dialog->Controls.Outputs[0].Checked, AnalogOutputSteps::kClosedRadio);
  }
}

}  // namespace
}  // namespace analog_test
