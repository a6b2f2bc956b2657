// The analog output dialog with its widgets: the user's typing marks a field as
// edited, the dialog's own filling never does, and the widgets follow the steps.

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "setup/analog_output.h"
#include "tests/setup/analog_output_fixture.h"
#include "tests/setup/tamsel_fixture.h"

namespace analog_test {
namespace {

// One application for the whole test program: the Tamsel tests' own.
class AnalogOutputDialogTest : public AnalogOutputTest {
 protected:
  // Qt needs a QApplication before the first widget is built, so this runs ahead of the test body
  // that creates the dialog.
  void SetUp() override { tamsel_test::App(); }
};

// Walks one dialog through opening, typing, saving and closing, so each step depends on the state
// the one before it left.
TEST_F(AnalogOutputDialogTest, TypingIsAnEditFillingIsNot) {
  Serve();
  AnalogOutput window;
  window.OnInitDialog();
  ui.Verify();
  EXPECT_FALSE(window.ValuesEdited);
  EXPECT_EQ(window.FieldEdit(AnalogOutputSteps::kUrv)->text(), "100.000");
  EXPECT_EQ(window.findChild<QPushButton*>("saveValuesButton")->isEnabled(), true);
  EXPECT_FALSE(window.findChild<QPushButton*>("fieldRecalButton")->isEnabled()) << "no recalibration to run";
  EXPECT_TRUE(window.findChild<QRadioButton*>("currentRadio")->isChecked());
  EXPECT_TRUE(window.findChild<QRadioButton*>("do1InactiveRadio")->isChecked());
  // isHidden is asked rather than isVisible because the window has not been shown yet; until then
  // isVisible is false for every child.
  EXPECT_TRUE(window.findChild<QComboBox*>("do1Condition")->isHidden());
  // Enter in a field presses nothing (Zero would otherwise be the default button).
  for (QPushButton* button : window.findChildren<QPushButton*>()) EXPECT_FALSE(button->autoDefault());

  // A handler that writes every field back marks nothing.
  window.findChild<QRadioButton*>("voltsRadio")->click();
  EXPECT_FALSE(window.ValuesEdited);
  EXPECT_EQ(window.FieldEdit(AnalogOutputSteps::kAoAtLrv)->text(), "1.00");
  EXPECT_EQ(window.findChild<QGroupBox*>("outputGroup")->title(), "Output (V)");
  window.findChild<QRadioButton*>("currentRadio")->click();

  QLineEdit* urv = window.FieldEdit(AnalogOutputSteps::kUrv);
  // Selecting first makes the typed "90" replace "100.000" instead of being added to it. Key
  // events are used because QLineEdit emits textEdited for them but not for setText.
  urv->selectAll();
  QTest::keyClicks(urv, "90");
  EXPECT_TRUE(window.ValuesEdited);
  EXPECT_TRUE(window.EditedFlags[AnalogOutputSteps::kUrv]);
  EXPECT_FALSE(window.EditedFlags[AnalogOutputSteps::kLrv]);

  ui.Expect("All values valid and saved to device successfully");
  window.findChild<QPushButton*>("saveValuesButton")->click();
  ui.Verify();
  // The URV is a float at 0x2834 of module 0x40. After the save the field is written back with
  // three decimals and the edited state is cleared, so the next edit below starts from a clean
  // dialog.
  EXPECT_EQ(DeviceFloat(0x40, 0x2834), 90.0f);
  EXPECT_EQ(urv->text(), "90.000");
  EXPECT_FALSE(window.ValuesEdited);

  window.findChild<QRadioButton*>("do2OpenRadio")->click();
  EXPECT_FALSE(window.findChild<QComboBox*>("do2Condition")->isHidden());
  EXPECT_EQ(window.findChild<QComboBox*>("do2Condition")->currentText(), "Greater Than");
  EXPECT_TRUE(window.ValuesEdited);
  ui.Expect("Values have been edited. Save new values to device before closing?", platform::IDCANCEL);
  // The window has to be shown first, or the check that Cancel keeps it visible could not pass.
  window.show();
  window.reject();
  EXPECT_TRUE(window.isVisible()) << "Cancel keeps the dialog";
  ui.Expect("Values have been edited. Save new values to device before closing?", platform::IDNO);
  window.findChild<QPushButton*>("closeButton")->click();
  EXPECT_FALSE(window.isVisible());
}

TEST_F(AnalogOutputDialogTest, FieldRecalRunsWhatTheMainWindowGives) {
  Serve();
  AnalogOutput window;
  int runs = 0;
  // Without this call the button is disabled, as the test above checks; with it, a click runs the
  // given function once.
  window.SetFieldRecalibration([&] { ++runs; });
  window.OnInitDialog();
  QPushButton* button = window.findChild<QPushButton*>("fieldRecalButton");
  ASSERT_TRUE(button->isEnabled());
  button->click();
  EXPECT_EQ(runs, 1);
}

TEST_F(AnalogOutputDialogTest, AFailedOpeningLeavesSaveAndResetOff) {
  Serve();
  // Makes the command 0x05, the output type read during opening, answer with an error status, so
  // the opening ends early and the two buttons that write to the device stay off.
  port->Server().AddFault({sim::Fault::Kind::GStat, 0x02, 0, 1, 0x05});
  AnalogOutput window;
  ui.Expect("Device read error         ");
  window.OnInitDialog();
  ui.Verify();
  EXPECT_FALSE(window.findChild<QPushButton*>("saveValuesButton")->isEnabled());
  EXPECT_FALSE(window.findChild<QPushButton*>("resetDefaultsButton")->isEnabled());
}

}  // namespace
}  // namespace analog_test
