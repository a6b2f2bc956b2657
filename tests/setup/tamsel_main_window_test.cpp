// Tamsel's start, its main window's link buttons, About box and button rules, and
// the connect dialogs, built offscreen.

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <cstring>

#include "platform/qt/qt_services.h"
#include "setup/k9300_pc_dlg.h"
#include "tests/setup/tamsel_fixture.h"
#include "tests/support/damaged_settings.h"
#include "tests/support/file_bytes.h"
#include "ui_rs232_find_device.h"
#include "ui_rs485_find_device.h"
#include "ui_tamsel_about.h"
#include "ui_tamsel_main.h"

namespace tamsel_test {
namespace {

using MainWindowTest = TamselTest;

// The load and the window's start are checked apart. Loading takes over what the profile holds,
// for instance COM12 and 19200 baud from the leftovers; the start then puts the settings and the
// application state back to COM1 and 115200, so both cases end alike.
TEST_F(MainWindowTest, StartResetsTheConnectionSettingsWhateverAnEarlierRunLeft) {
  struct Case {
    const char* name;
    bool leftovers;
  } cases[] = {{"empty profile", false}, {"leftovers of a hand-over", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::SetProfileFactory({});
    if (c.leftovers) {
      WriteSetting("FromTamsel", "1");
      WriteSetting("Port", "\\\\.\\COM12");
      WriteSetting("BaudRate", "19200");
    }
    app.LoadConnectionSettings();
    EXPECT_EQ(app.PortText, c.leftovers ? "\\\\.\\COM12" : "COM1");
    EXPECT_EQ(app.BaudValue, c.leftovers ? 19200u : 115200u);

    CK9300PCDialog window;
    window.OnInitDialog();
    auto& controls = window.Controls();
    EXPECT_TRUE(controls.usbRadio->isChecked());
    EXPECT_EQ(controls.addrEdit->text(), "40");
    EXPECT_TRUE(controls.addrEdit->isReadOnly());
    // The window is not shown in this test, so isVisible would be false for its children whatever
    // their state. isVisibleTo asks whether the button would appear once the window does.
    EXPECT_FALSE(controls.setNewAddressButton->isVisibleTo(&window));
    EXPECT_TRUE(controls.findDeviceButton->isEnabled());
    EXPECT_TRUE(controls.exitButton->isEnabled());
    for (int i = 0; i < kMainButtonCount; ++i) {
      const auto button = static_cast<MainButton>(i);
      // Enabled gives the window's own rule and isEnabled the state of the widget. Checking both
      // catches a rule that did not reach its button.
      EXPECT_EQ(window.Enabled(button), button == MainButton::DataLogUtility) << i;
      EXPECT_EQ(window.Button(button)->isEnabled(), button == MainButton::DataLogUtility)
          << i << ": only the data-log utility is usable before a search";
    }
    EXPECT_EQ(Setting("Port"), "COM1");
    EXPECT_EQ(Setting("BaudRate"), "115200");
    EXPECT_EQ(Setting("FromTamsel"), "0");
    EXPECT_EQ(app.PortText, "COM1");
    EXPECT_EQ(app.BaudValue, 115200u);
    const stAddress start {0, 128, 128, 40, 240, 0};
    // memcmp compares the whole block as bytes, so a difference in any member of the address fails
    // the check.
    EXPECT_EQ(std::memcmp(&window.Address, &start, sizeof start), 0) << "the block of the first start: port 0";
  }
}

// A settings file Qt cannot parse is kept aside unchanged at the start, which then
// takes the defaults and saves its values normally.
TEST_F(MainWindowTest, ADamagedSettingsFileIsKeptAsideAndTheStartTakesTheDefaults) {
  // The fixture's profile is replaced by the one built on Qt, since the damage concerns a settings
  // file that Qt parses. The fixture's destructor resets the factory.
  platform::SetProfileFactory(platform::OpenQtProfile);
  // QSettings itself names the path, so the damaged text lands in the file it will open.
  const std::string file = QSettings("Velmora", "Tamsel").fileName().toStdString();
  // The section name lacks its closing bracket. The values differ from the defaults, so a setting
  // that was picked up all the same would show in the checks below.
  const std::string damaged = "[Settings\nPort=\\\\.\\COM12\nBaudRate=19200\nFromTamsel=1\n";
  testing_support::WriteFileBytes(file, damaged);
  // Queued before the load because the box comes up during it; the Verify after the load shows
  // that it came then and not at the window's start.
  ui.Expect(testing_support::DamagedSettingsBox(file, file + ".damaged"));
  app.LoadConnectionSettings();
  ui.Verify();
  EXPECT_EQ(app.PortText, "COM1");
  EXPECT_EQ(app.BaudValue, 115200u);

  CK9300PCDialog window;
  window.OnInitDialog();
  EXPECT_EQ(Setting("Port"), "COM1");
  EXPECT_EQ(Setting("BaudRate"), "115200");
  EXPECT_EQ(Setting("FromTamsel"), "0");
  EXPECT_EQ(testing_support::ReadFileBytes(file + ".damaged"), damaged);
}

TEST_F(MainWindowTest, LinkButtonsSetTheModeAndTheBaudRateTheyStand) {
  CK9300PCDialog window;
  window.OnInitDialog();
  auto& controls = window.Controls();
  // The start leaves 115200, so each of the first three clicks has to change the stored rate.
  // RS232 comes after RS485 so that an unchanged 19200 shows that it wrote nothing.
  struct Step {
    QRadioButton* radio;
    const char* baud;  // "BaudRate" afterwards
  } steps[] = {
      {controls.rs485Radio, "19200"},
      {controls.usbRadio, "115200"},
      {controls.rs485Radio, "19200"},
      {controls.rs232Radio, "19200"},  // RS232 asks at the search and writes nothing
  };
  for (const auto& step : steps) {
    // Cleared before each click, so the 1 found afterwards comes from this click and not from the
    // one before.
    window.SearchRetry = 0;
    step.radio->click();
    EXPECT_EQ(Setting("BaudRate"), step.baud) << step.radio->text().toStdString();
    EXPECT_EQ(window.SearchRetry, 1) << "each link button arms the repeat of the search";
    // The sum is 1 when a click sets its own mode and clears the mode of the button chosen before.
    EXPECT_EQ(window.UsbMode + window.Rs232Mode + window.Rs485Mode, 1);
  }
  EXPECT_EQ(window.Rs232Mode, 1);
  EXPECT_EQ(window.BaudComboText, "19200");
}

TEST_F(MainWindowTest, AboutTamselIsInTheContextMenuAndShowsItsBox) {
  CK9300PCDialog window;
  window.OnInitDialog();
  // An ASSERT, because front() on an empty list is undefined.
  ASSERT_EQ(window.actions().size(), 1);
  QAction* about = window.actions().front();
  EXPECT_EQ(about->text(), "&About Tamsel...");
  EXPECT_EQ(window.contextMenuPolicy(), Qt::ActionsContextMenu);
  bool shown = false;
  // trigger() does not return until the box is closed, so the handler has to be in place before
  // it.
  ui.OnModal([&](QDialog& dialog) {
    auto* box = dynamic_cast<CAboutDlg*>(&dialog);
    EXPECT_NE(box, nullptr);
    EXPECT_EQ(dialog.windowTitle(), "About Tamsel");
    auto* ok = dialog.findChild<QPushButton*>("okButton");
    EXPECT_TRUE(ok && ok->text() == "OK");
    shown = true;
    return int(QDialog::Accepted);
  });
  about->trigger();
  EXPECT_TRUE(shown);
}

TEST_F(MainWindowTest, AButtonIsOnOnlyWhenTheSearchAllowsItAndItsDialogIsBuilt) {
  CK9300PCDialog window;
  window.OnInitDialog();
  for (bool allowed : {true, false}) {
    // Sets the flags as a search would, for all buttons alike; DoDataExchange(false) then carries
    // them to the widgets. With true, a button is on if its dialog is built; with false, all are
    // off.
    window.ButtonEnabled.fill(allowed);
    window.DoDataExchange(false);
    for (int i = 0; i < kMainButtonCount; ++i) {
      const auto button = static_cast<MainButton>(i);
      EXPECT_EQ(window.Button(button)->isEnabled(), allowed && CK9300PCDialog::DialogBuilt(button)) << i;
    }
  }
  // The loop takes DialogBuilt as its measure and would pass even if that said false for
  // everything, so these four are also checked by name.
  EXPECT_TRUE(CK9300PCDialog::DialogBuilt(MainButton::DeviceInfo));
  EXPECT_TRUE(CK9300PCDialog::DialogBuilt(MainButton::UpdateFirmware));
  EXPECT_TRUE(CK9300PCDialog::DialogBuilt(MainButton::AnalogOutput));
  EXPECT_TRUE(CK9300PCDialog::DialogBuilt(MainButton::DataLogUtility));
}

// ---- Connect dialogs ----------------------------------------------------------------------

using ConnectDialogTest = TamselTest;

// The first dialog is gone before the second is built, so what the second shows must have been
// kept outside the dialog.
TEST_F(ConnectDialogTest, Rs485ChoicesGoToTheApplicationAndAreShownAgain) {
  {
    RS485FindDevice dialog;
    auto& c = dialog.Controls();
    EXPECT_EQ(dialog.windowTitle(), "Connect to RS485 Device");
    EXPECT_EQ(c.addressEdit->text(), "40") << "first opening";
    EXPECT_EQ(c.portCombo->count(), 20);
    EXPECT_EQ(c.portCombo->itemText(19), "COM20");
    EXPECT_EQ(c.baudCombo->count(), 5);
    c.portCombo->setCurrentText("COM7");
    c.baudCombo->setCurrentText("38400");
    c.addressEdit->setText("12");
    dialog.OnBnClickedOk();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
  }
  EXPECT_EQ(app.PortText, "COM7");
  EXPECT_EQ(app.BaudText, "38400");
  EXPECT_EQ(app.NetworkAddress, 12);
  // 115200 comes from the fixture's SetBaudText. The dialog changes the text to 38400 and leaves
  // the number as it was, so the two differ for a while.
  EXPECT_EQ(app.BaudValue, 115200u) << "the dialog leaves the number to the search";
  EXPECT_EQ(Setting("Port"), "<missing>") << "nothing is written";

  RS485FindDevice again;
  EXPECT_EQ(again.Controls().portCombo->currentText(), "COM7");
  EXPECT_EQ(again.Controls().baudCombo->currentText(), "38400");
  EXPECT_EQ(again.Controls().addressEdit->text(), "12");
}

TEST_F(ConnectDialogTest, AnAddressThatIsNoByteIsRefusedAndTheDialogStaysOpen) {
  // One entry above the range, one that is no number and one below zero.
  for (const char* typed : {"300", "x", "-1"}) {
    SCOPED_TRACE(typed);
    app.PortText = "unchanged";
    RS485FindDevice dialog;
    // The port is a valid choice, yet it must not reach the application either: a refused address
    // holds back the whole dialog.
    dialog.Controls().portCombo->setCurrentText("COM3");
    dialog.Controls().addressEdit->setText(typed);
    ui.Expect("Please enter an integer between 0 and 255.");
    dialog.OnBnClickedOk();
    ui.Verify();
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(app.PortText, "unchanged");
    EXPECT_EQ(ConnectMemory().Rs485StartAddress, 40);
  }
}

TEST_F(ConnectDialogTest, Rs232BaudGoesToTheApplicationAndCancelSetsOnlyItsFlag) {
  {
    RS232FindDevice dialog;
    EXPECT_EQ(dialog.windowTitle(), "Connect to RS232 Device");
    dialog.Controls().baudCombo->setCurrentText("57600");
    dialog.OnBnClickedOk();
  }
  EXPECT_EQ(app.BaudText, "57600");
  RS232FindDevice shownAgain;
  EXPECT_EQ(shownAgain.Controls().baudCombo->currentText(), "57600");

  // These values differ from those the dialogs remember and from those entered below, so a cancel
  // that passed something on would be noticed.
  app.BaudText = "9600";
  app.PortText = "COM4";
  app.NetworkAddress = 9;
  {
    RS232FindDevice rs232;
    rs232.Controls().baudCombo->setCurrentText("115200");
    rs232.Controls().cancelButton->click();
    EXPECT_EQ(rs232.result(), QDialog::Rejected);
    RS485FindDevice rs485;
    rs485.Controls().addressEdit->setText("77");
    rs485.reject();  // Esc and the close box
  }
  EXPECT_EQ(app.Rs232Cancelled, 1);
  EXPECT_EQ(app.Rs485Cancelled, 1);
  EXPECT_EQ(app.BaudText, "9600");
  EXPECT_EQ(app.PortText, "COM4");
  EXPECT_EQ(app.NetworkAddress, 9);
  // The memory keeps 57600 from the accepted dialog, not the 115200 of the cancelled one, and the
  // 77 typed for the address is dropped in the same way.
  EXPECT_EQ(ConnectMemory().Rs232BaudText, "57600");
  EXPECT_EQ(ConnectMemory().Rs485StartAddress, 40);
}

}  // namespace
}  // namespace tamsel_test
