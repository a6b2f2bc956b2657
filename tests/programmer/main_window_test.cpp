// The real main window, built offscreen.

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTest>
#include <gtest/gtest.h>

#include "platform/qt/busy_guard.h"
#include "platform/qt/qt_services.h"
#include "platform/serial/port_map.h"
#include "programmer/brenlow_app.h"
#include "programmer/brenlow_dlg.h"
#include "tests/support/scripted_ui.h"
#include "tests/support/brenlow_test_app.h"
#include "tests/support/temp_env.h"
#include "ui_brenlow_main.h"

namespace {

QApplication& App() { return testing_support::BrenlowTestApp(); }

// The application object has to exist before any widget is built, so App() comes first in SetUp.
// TearDown takes out the message boxes and the profile factory, so neither carries over into the
// next test.
class MainWindowTest : public ::testing::Test {
 protected:
  testing_support::TempEnv env;
  void SetUp() override {
    App();
    platform::InstallQtServices("Brenlow");
  }
  void TearDown() override {
    platform::SetUi(nullptr);
    platform::SetProfileFactory(nullptr);
  }
};

// The profile holds the device form of the port while the combo box shows the short name.
// DoDataExchange(true) copies the control's text into PortChoice, which therefore holds the short
// name too.
TEST_F(MainWindowTest, StoredDevicePortIsShownByItsNameAndChoosingAPortStoresIt) {
  platform::OpenQtProfile("Brenlow")->WriteString("Options", "Advanced", "1");
  platform::OpenQtProfile("Brenlow")->WriteString("Comm", "Port", "\\\\.\\COM15");
  CBrenlowDlg window;
  ASSERT_TRUE(window.OnInitDialog());
  auto& ui = window.Controls();
  EXPECT_EQ(ui.portCombo->currentText(), "COM15");
  EXPECT_EQ(ui.baudCombo->currentText(), "115200");
  window.DoDataExchange(true);
  EXPECT_EQ(window.PortChoice, "COM15");

  // The list starts with COM1 at index 0, so index 11 is COM12 and index 2 is COM3; only the first
  // is stored with the device prefix. setCurrentIndex does not emit activated, the signal for a
  // user's choice, so the test emits it.
  for (auto [index, stored] : {std::pair {11, "\\\\.\\COM12"}, std::pair {2, "COM3"}}) {
    ui.portCombo->setCurrentIndex(index);
    emit ui.portCombo->activated(index);
    EXPECT_EQ(platform::OpenQtProfile("Brenlow")->GetString("Comm", "Port", ""), stored);
  }
}

// The list ends at COM20, so COM21 matches no entry and the index is -1. The step then asks for
// the port parameters, although the profile does hold a name.
TEST_F(MainWindowTest, UnlistedPortLeavesNoSelectionAndAStepAsksForThePort) {
  platform::OpenQtProfile("Brenlow")->WriteString("Comm", "Port", "COM21");
  CBrenlowDlg window;
  window.OnInitDialog();
  EXPECT_EQ(window.Controls().portCombo->currentIndex(), -1);
  testing_support::ScriptedUi ui;
  ui.Expect("Enter Com Port Parameters");
  window.InterrogateDevice();
}

// The port map sends COM9 to a path that does not exist, so the opening fails without any
// hardware. InterrogateDevice returns only when the step is over, so the switched-off state has to
// be checked from inside a message box.
TEST_F(MainWindowTest, CommandsAndHotKeyAreOffWhileAStepRunsAndBackOnAfterAFailure) {
  platform::OpenQtProfile("Brenlow")->WriteString("Comm", "Port", "COM9");
  platform::WritePortMapEntry("COM9", env.Root() + "/no-such-device");
  CBrenlowDlg window;
  window.OnInitDialog();
  auto& controls = window.Controls();
  testing_support::ScriptedUi ui;
  ui.WhileBoxShows([&](const std::string&) {
    EXPECT_FALSE(controls.autoUpdateButton->isEnabled());
    EXPECT_FALSE(controls.checkWebButton->isEnabled());
    EXPECT_FALSE(controls.exitButton->isEnabled());
    EXPECT_FALSE(window.HotKey()->isEnabled());
  });
  // The COM name first, then the device the port map gave and why it did not open.
  ui.Expect("Unable to open COM9\n" + env.Root() + "/no-such-device: No such file or directory");
  // A failed opening does not end the step quietly: the search still reports its own empty result
  // in a second box.
  ui.Expect("No modules found");
  window.InterrogateDevice();
  EXPECT_TRUE(controls.autoUpdateButton->isEnabled());
  EXPECT_TRUE(controls.exitButton->isEnabled());
  EXPECT_TRUE(window.HotKey()->isEnabled());
}

// A close request that arrives in the middle of a step is remembered, not dropped: the window is
// still visible inside the box and hidden once InterrogateDevice returns. Closing at once would
// take the window away under the running step. The result is Rejected, where the exit button gives
// Accepted.
TEST_F(MainWindowTest, CloseDuringAStepWaitsUntilTheStepHasReturned) {
  platform::OpenQtProfile("Brenlow")->WriteString("Comm", "Port", "COM9");
  platform::WritePortMapEntry("COM9", env.Root() + "/no-such-device");
  CBrenlowDlg window;
  window.OnInitDialog();
  window.show();
  testing_support::ScriptedUi ui;
  ui.WhileBoxShows([&](const std::string&) {
    window.close();  // the close box, while the step is still running
    EXPECT_TRUE(window.isVisible());
  });
  ui.ExpectPrefix("Unable to open COM9\n");
  ui.Expect("No modules found");
  window.InterrogateDevice();
  EXPECT_FALSE(window.isVisible());
  EXPECT_EQ(window.result(), QDialog::Rejected);
}

TEST_F(MainWindowTest, ExitGivesUpTheHotKeyAndCloses) {
  CBrenlowDlg window;
  window.OnInitDialog();
  window.show();
  ASSERT_TRUE(window.HotKey()->isEnabled());
  QTest::mouseClick(window.Controls().exitButton, Qt::LeftButton);
  EXPECT_EQ(window.result(), QDialog::Accepted);
  EXPECT_FALSE(window.HotKey()->isEnabled());
  EXPECT_FALSE(window.isVisible());
}

// One opening comes from emitting the shortcut's signal and one from the real key press, which
// makes 2. The window is made active first because Qt delivers a window shortcut only in the
// active window.
TEST_F(MainWindowTest, HotKeyOpensTheAdvancedFormEachTime) {
  int opened = 0;
  theApp().RegisterForm(BrenlowForm::Advanced, [&] { ++opened; });
  CBrenlowDlg window;
  window.OnInitDialog();
  window.show();
  QApplication::setActiveWindow(&window);
  emit window.HotKey()->activated();
  // The key itself, which no other window takes.
  QTest::keyClick(window.Controls().portCombo, Qt::Key_S, Qt::AltModifier | Qt::ShiftModifier);
  EXPECT_EQ(opened, 2);
  // The handler refers to this test's local counter, so it is taken out before the counter goes
  // out of scope.
  theApp().RegisterForm(BrenlowForm::Advanced, nullptr);
}

// Qt has no flag for a fixed size; equal minimum and maximum sizes are what stop the user from
// resizing.
TEST_F(MainWindowTest, FixedSizeWithAMinimiseBoxOnly) {
  CBrenlowDlg window;
  window.OnInitDialog();
  window.show();
  EXPECT_TRUE(window.windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(window.windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_EQ(window.minimumSize(), window.maximumSize());
}

// The click returns only after the whole run has ended, so the state after it can be checked
// directly. The failed opening is followed by "No Devices Found", not by the "No modules found" of
// InterrogateDevice.
TEST_F(MainWindowTest, AutoUpdateRunsWithTheCommandsOffAndEndsAtOnceWhenNoDeviceAnswers) {
  platform::OpenQtProfile("Brenlow")->WriteString("Comm", "Port", "COM9");
  platform::WritePortMapEntry("COM9", env.Root() + "/no-such-device");
  CBrenlowDlg window;
  window.OnInitDialog();
  window.show();
  auto& controls = window.Controls();
  testing_support::ScriptedUi ui;
  ui.WhileBoxShows([&](const std::string&) {
    EXPECT_FALSE(controls.autoUpdateButton->isEnabled());
    EXPECT_FALSE(window.HotKey()->isEnabled());
    EXPECT_TRUE(window.AutoUpdateRunning());
  });
  ui.ExpectPrefix("Unable to open COM9\n");
  ui.Expect("No Devices Found");
  QTest::mouseClick(controls.autoUpdateButton, Qt::LeftButton);
  ui.Verify();
  EXPECT_FALSE(window.AutoUpdateRunning());
  EXPECT_TRUE(controls.autoUpdateButton->isEnabled());
  EXPECT_EQ(controls.statusEdit->text(), "") << "no status: the search reported itself";
}

}  // namespace
