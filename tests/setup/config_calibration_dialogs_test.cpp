// The configuration and calibration dialogs themselves, built offscreen against the
// simulated K9300.

#include <QApplication>
#include <QPalette>
#include <QPushButton>
#include <QTimer>

#include "platform/pump.h"
#include "setup/analog_output.h"
#include "setup/calibration.h"
#include "setup/config_dlg.h"
#include "setup/k9300_pc_dlg.h"
#include "setup/read_only_edit.h"
#include "tests/setup/transmitter_fixture.h"
#include "tests/support/test_app.h"
#include "ui_calibration_dlg.h"
#include "ui_config_dlg.h"

namespace {

using setup_test::TransmitterTest;

// Qt widgets can't be constructed before a QApplication exists, so the fixture calls this ahead of
// every test body.
void NeedApplication() { testing_support::TestApp("tamsel-test"); }

// Each test calls StartDevice before it opens a dialog, because Open fills the controls from what
// the device answers.
class MeasurementDialogTest : public TransmitterTest {
 protected:
  MeasurementDialogTest() {
    NeedApplication();
    // A live reading runs inside the click that started it and pumps through this hook. Handing
    // the hook to Qt's event queue lets the zero-delay timers below press another button before
    // that click returns; without it they would not fire during the loop.
    WhilePumping([] { QCoreApplication::processEvents(); });
  }
};

TEST_F(MeasurementDialogTest, ConfigurationShowsTheDeviceInItsControls) {
  StartDevice();
  cConfigDlg dialog;
  dialog.Open();
  Ui::cConfigDlg& c = dialog.Controls();

  // The dialog is never shown here, so isVisible would be false for every control. isHidden tells
  // a frame that was hidden on purpose from one that merely waits for its parent.
  EXPECT_TRUE(c.p2Frame->isHidden());
  EXPECT_EQ(c.p1TypeText->text(), "P1:  GI100");
  // The padding is part of the text: readings are right-aligned to 12 characters, here six spaces
  // before the six of 14.500.
  EXPECT_EQ(c.p1Value->text(), "      14.500");
  EXPECT_EQ(c.p1UnitName->text(), "psi");
  EXPECT_EQ(c.p1Value->palette().color(QPalette::Base), QColor(235, 235, 235));
  EXPECT_EQ(c.p1StatusText->text(), "OK");
  EXPECT_TRUE(c.degC->isChecked());
  EXPECT_FALSE(c.degF->isChecked());
  EXPECT_TRUE(c.p1Smart->isChecked());
  EXPECT_TRUE(c.p1DampOn->isChecked());
  EXPECT_EQ(c.p1DampText->text(), "0.5");
  EXPECT_TRUE(c.resetMinMax->isChecked());
  EXPECT_FALSE(c.stopReadButton->isEnabled());
  EXPECT_FALSE(c.stopCollectButton->isEnabled());
  EXPECT_EQ(c.intervalEdit->text(), "1");
  EXPECT_EQ(c.sampleCountEdit->text(), "100");
  // Enter in a field presses nothing.
  for (QPushButton* button : dialog.findChildren<QPushButton*>()) EXPECT_FALSE(button->autoDefault());

  // A fault colours the field light red.
  device->SetChannelStatus(0, 32);
  // The new status is only on the device until this click, which sets P1Display to 0 and brings in
  // a fresh reading with its colour and wording.
  c.p1Accuracy->click();
  EXPECT_TRUE(c.p1Accuracy->isChecked());
  EXPECT_EQ(dialog.P1Display, 0);
  EXPECT_EQ(c.p1Value->palette().color(QPalette::Base), QColor(255, 155, 155));
  EXPECT_EQ(c.p1StatusText->text(), "Pres soft over range");
}

// With the port gone a unit or damping-type change is said once and its control goes
// back to the device's setting; the radio the user clicked does not stay checked.
TEST_F(MeasurementDialogTest, ConfigurationPutsAFailedUnitChangeBackOnItsControls) {
  StartDevice();
  Server().SetBaud(115200);
  cConfigDlg dialog;
  dialog.Open();
  Ui::cConfigDlg& c = dialog.Controls();
  ASSERT_TRUE(c.degC->isChecked());
  // The port goes only after Open, so the dialog already holds the device's settings and has
  // something to go back to.
  port.reset();

  ui.Expect("Device write error         ", platform::IDOK, "Error");
  // Qt checks a radio before its click handler runs, so degF is already on when the write fails
  // and the handler has to move the check back to degC.
  c.degF->click();
  ui.Verify();
  EXPECT_TRUE(c.degC->isChecked());
  EXPECT_FALSE(c.degF->isChecked());

  ui.Expect("Device write error         ", platform::IDOK, "Error");
  // The spin asks for code 1, one above psi; the failed write must leave both code 0 and its name
  // showing.
  c.p1SpinUp->click();
  ui.Verify();
  EXPECT_EQ(c.p1UnitCode->text(), "0");
  EXPECT_EQ(c.p1UnitName->text(), "psi");

  // So is a damping type: the device damps smartly still.
  ASSERT_TRUE(c.p1Smart->isChecked());
  ui.Expect("Device write error         ", platform::IDOK, "Error");
  c.p1Exponential->click();
  ui.Verify();
  EXPECT_TRUE(c.p1Smart->isChecked());
  EXPECT_FALSE(c.p1Exponential->isChecked());
}

TEST_F(MeasurementDialogTest, CollectionFieldsRefuseWhatIsNotANumberBeforeAnythingIsSent) {
  StartDevice();
  cConfigDlg dialog;
  dialog.Open();
  Ui::cConfigDlg& c = dialog.Controls();
  // Opening sends requests of its own. Clearing them makes the count of 0 at the end speak for the
  // two refused starts alone.
  Server().ClearRequests();

  c.intervalEdit->setText("-5");
  ui.Expect("Please enter a positive integer.");
  c.startButton->click();
  ui.Verify();
  // The interval has to be valid now, or its own message would come up again and the sample count
  // would not be reached.
  c.intervalEdit->setText("2");
  c.sampleCountEdit->setText("many");
  ui.Expect("Please enter an integer.");
  c.startButton->click();
  ui.Verify();
  EXPECT_EQ(Server().RequestCount(), 0u);
}

TEST_F(MeasurementDialogTest, StopButtonEndsTheLiveReadingFromInsideTheLoop) {
  StartDevice();
  cConfigDlg dialog;
  dialog.Open();
  Ui::cConfigDlg& c = dialog.Controls();
  bool stopUsable = false;
  // Queued before the click because readButton->click() returns only once the loop has ended. The
  // button states are saved from inside the loop, since they are back to normal by the time the
  // test can look.
  QTimer::singleShot(0, &dialog, [&] {
    stopUsable = c.stopReadButton->isEnabled() && !c.readButton->isEnabled();
    c.stopReadButton->click();
  });
  c.readButton->click();
  EXPECT_TRUE(stopUsable);
  EXPECT_TRUE(c.readButton->isEnabled());
  EXPECT_FALSE(c.stopReadButton->isEnabled());
}

TEST_F(MeasurementDialogTest, CalibrationCloseDuringTheLiveReadingEndsItAndTheDialog) {
  StartDevice();
  cCalibration dialog;
  dialog.Open();
  Ui::cCalibration& c = dialog.Controls();
  EXPECT_FALSE(c.applyEdit->isEnabled());
  // A dialog that was never shown already counts as hidden, so isHidden below proves a close only
  // after this show.
  dialog.show();
  QTimer::singleShot(0, &dialog, [&] { c.closeButton->click(); });
  c.startRecalButton->click();
  // Reached only after the close has ended the loop; the filled fields show that a reading took
  // place before it.
  EXPECT_TRUE(c.applyEdit->isEnabled());
  EXPECT_EQ(c.pointCountEdit->text(), "3");
  EXPECT_EQ(c.applyEdit->text(), "   0.00000");
  EXPECT_EQ(c.readingEdit->text(), "      14.500");
  EXPECT_EQ(c.readingEdit->palette().color(QPalette::Base), QColor(235, 235, 235));
  EXPECT_TRUE(dialog.isHidden());
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

TEST_F(MeasurementDialogTest, MainWindowButtonsOpenBothDialogsOnTheSelectedDevice) {
  StartDevice(setup_test::TwoSensors());
  CK9300PCDialog window;
  app.TwoSensorDevice = 1;  // as the search leaves it
  EXPECT_TRUE(CK9300PCDialog::DialogBuilt(MainButton::MeasurementConfiguration));
  EXPECT_TRUE(CK9300PCDialog::DialogBuilt(MainButton::FieldRecalibration));

  // The handler stands in for the user at the modal dialog, and its return value is the dialog's
  // result. It calls Open itself to fill the controls before checking them.
  ui.OnModal([](QDialog& dialog) {
    auto* config = dynamic_cast<cConfigDlg*>(&dialog);
    EXPECT_NE(config, nullptr);
    if (config) {
      config->Open();
      EXPECT_FALSE(config->Controls().p2Frame->isHidden());
      EXPECT_EQ(config->Controls().p2TypeText->text(), "P2:  AI100");
    }
    return int {QDialog::Rejected};
  });
  window.OnBnClickedMeasurementConfiguration();
  ui.OnModal([](QDialog& dialog) {
    auto* calibration = dynamic_cast<cCalibration*>(&dialog);
    EXPECT_NE(calibration, nullptr);
    if (calibration) {
      calibration->Open();
      // The extra parentheses keep the preprocessor from splitting the braced list at its commas
      // into several macro arguments.
      EXPECT_EQ(calibration->CalAddress, (stAddress {3, 0x80, 0x80, 40, 0xF0, 64}));
    }
    return int {QDialog::Rejected};
  });
  window.OnBnClickedFieldRecalibration();
  ui.Verify();
}

TEST_F(MeasurementDialogTest, FieldRecalOfTheAnalogOutputDialogOpensTheCalibrationOverIt) {
  StartDevice();
  CK9300PCDialog window;
  bool calibrationOpened = false;
  // Both handlers are registered before the window opens anything. The first takes the analog
  // output dialog, and its button click opens the calibration while that handler is still running,
  // so the second handler runs nested inside it.
  ui.OnModal([&](QDialog& dialog) {
    auto* button = dialog.findChild<QPushButton*>("fieldRecalButton");
    EXPECT_NE(dynamic_cast<AnalogOutput*>(&dialog), nullptr);
    if (button) {
      EXPECT_TRUE(button->isEnabled());
      button->click();
    }
    return int {QDialog::Rejected};
  });
  ui.OnModal([&](QDialog& dialog) {
    auto* calibration = dynamic_cast<cCalibration*>(&dialog);
    calibrationOpened = calibration != nullptr;
    if (calibration) calibration->Open();
    return int {QDialog::Rejected};
  });
  window.OnBnClickedAnalogOutput();
  ui.Verify();
  // Checked outside the handler, since expectations inside it would pass unnoticed if the
  // calibration never opened.
  EXPECT_TRUE(calibrationOpened);
}

}  // namespace
