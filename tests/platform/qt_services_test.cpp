/*
 * Exercises the Qt side of the platform layer: settings profiles, the message pump, message boxes
 * and file filters. The profile tests write through one profile object and read back through a
 * newly opened one or from the raw file, so values held only in memory do not pass. The pump and
 * message box tests queue a zero timer before they enter an event loop, because the calling code
 * is blocked while that loop runs. They all use one shared application object, which has to exist
 * before the other Qt calls.
 */
#include <QCoreApplication>
#include <QTimer>
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QSettings>
#include <QWidget>
#include <filesystem>
#include <fstream>

#include "platform/profile.h"
#include "platform/pump.h"
#include "platform/qt/qt_services.h"
#include "tests/support/damaged_settings.h"
#include "tests/support/file_bytes.h"
#include "tests/support/scripted_ui.h"
#include "tests/support/test_app.h"
#include "tests/support/temp_env.h"

namespace {

// Returns the application shared with the other tests, since Qt allows only one application object
// in a process.
QApplication& App() { return testing_support::TestApp(); }

TEST(QtProfile, ValuesLandInTheProgramsFileBySection) {
  testing_support::TempEnv env;
  App();
  auto profile = platform::OpenQtProfile("Brenlow");
  EXPECT_EQ(profile->GetString("Comm", "Port", "COM1"), "COM1");
  EXPECT_EQ(profile->GetInt("Comm", "Baud", 115200), 115200);
  profile->WriteString("Comm", "Port", "\\\\.\\COM10");
  profile->WriteInt("Addressing", "SrcNet", 128);
  profile->WriteString("Comm", "Baud", "fast");
  // The first profile is still open here, so its writes must already be visible to a second one
  // without waiting for its destructor.
  auto again = platform::OpenQtProfile("Brenlow");
  EXPECT_EQ(again->GetString("Comm", "Port", ""), "\\\\.\\COM10");
  EXPECT_EQ(again->GetInt("Addressing", "SrcNet", 0), 128);
  EXPECT_EQ(again->GetInt("Comm", "Baud", 9600), 9600) << "a text that is no number gives the default";
  std::ifstream in(env.ConfigHome() + "/Velmora/Brenlow.conf");
  std::string all((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(all.find("[Addressing]"), std::string::npos) << all;
}

// A file damaged while the program has its settings open (edited by hand, say):
// the next save keeps it aside and saves into a fresh file; another program's
// settings, opened only to read them, are never moved.
TEST(QtProfile, AFileDamagedWhileOpenIsKeptAsideByTheNextSave) {
  testing_support::TempEnv env;
  App();
  // Qt is asked for the path, so the test damages the very file that the profile uses.
  const std::string file = QSettings("Velmora", "Brenlow").fileName().toStdString();
  auto profile = platform::OpenQtProfile("Brenlow");
  ASSERT_TRUE(profile->WriteString("Comm", "Port", "COM4"));
  // The last section header has no closing bracket, which makes the file malformed, while the Port
  // line before it can still be read.
  const std::string damaged = "[Comm]\nPort=COM5\n[Paths\n";
  testing_support::WriteFileBytes(file, damaged);

  auto reader = platform::OpenQtProfileToRead("Brenlow");
  EXPECT_EQ(reader->GetString("Comm", "Port", ""), "COM5") << "read as Qt reads it";
  EXPECT_TRUE(std::filesystem::exists(file)) << "left in place by a reader";

  testing_support::ScriptedUi ui;
  // The box is expected only from here on. Had the reader above reported the damage, no box would
  // have been due at that time.
  ui.Expect(testing_support::DamagedSettingsBox(file, file + ".damaged"));
  // The save succeeds despite the damage. The old bytes go to the .damaged file unchanged, and the
  // new file holds Baud but not the Port that was saved earlier.
  EXPECT_TRUE(profile->WriteString("Comm", "Baud", "9600"));
  ui.Verify();
  EXPECT_EQ(testing_support::ReadFileBytes(file + ".damaged"), damaged);
  auto again = platform::OpenQtProfile("Brenlow");
  EXPECT_EQ(again->GetString("Comm", "Baud", ""), "9600");
  EXPECT_EQ(again->GetString("Comm", "Port", "<missing>"), "<missing>") << "a fresh file";
  EXPECT_TRUE(again->WriteString("Comm", "Port", "COM6"));
  EXPECT_EQ(platform::OpenQtProfile("Brenlow")->GetString("Comm", "Port", ""), "COM6");
}

TEST(QtPump, QuitDuringALongOperationIsKeptAndCarriedOutAfterIt) {
  App();
  platform::InstallQtServices("Test");
  bool quitSeenByLoop = false;
  // The timer fires once exec runs below, so the operation takes place inside a live event loop
  // and there is a loop for the quit to end.
  QTimer::singleShot(0, [&] {
    {
      // The inner block ends the operation before the flag is set. While it lives, a quit is held
      // back and reported by PumpMessages returning 0 on every call.
      platform::LongOperation operation;
      EXPECT_EQ(platform::PumpMessages(), 1);
      QCoreApplication::quit();  // the user closes the program mid-operation
      EXPECT_EQ(platform::PumpMessages(), 0);
      EXPECT_TRUE(platform::QuitPending());
      EXPECT_EQ(platform::PumpMessages(), 0) << "still pending, not swallowed";
    }
    quitSeenByLoop = true;  // the operation has returned: the quit goes through now
  });
  // If the quit were lost, exec would never return. The guard ends it after three seconds with
  // code 7, which the check for 0 tells apart from the real quit.
  QTimer::singleShot(3000, [] { QCoreApplication::exit(7); });  // guard against a lost quit
  int code = QCoreApplication::exec();
  EXPECT_TRUE(quitSeenByLoop);
  EXPECT_EQ(code, 0) << "the held-back quit ended the loop, not the guard";
  EXPECT_FALSE(platform::QuitPending());
}

TEST(QtMessageBox, ShowsTheArrowOverTheBoxAndTheWaitCursorAgainAfterIt) {
  App();
  platform::InstallQtServices("Test");
  QApplication::setOverrideCursor(Qt::WaitCursor);  // a long step is running
  // Starts with the shape that would be wrong, so the test also fails if the timer never runs
  // while the box is up.
  Qt::CursorShape whileShown = Qt::WaitCursor;
  // ShowMessage returns only when its box is closed, so the closing has to be queued beforehand.
  // The timer runs inside the box's own loop, notes the cursor and then accepts the box.
  QTimer::singleShot(0, [&] {
    whileShown = QApplication::overrideCursor()->shape();
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) box->accept();
    }
  });
  platform::ShowMessage("Updating", platform::MB_OK);
  EXPECT_EQ(whileShown, Qt::ArrowCursor);
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
  // Override cursors form a stack, and this takes off the one the test put on.
  QApplication::restoreOverrideCursor();
  platform::SetUi(nullptr);
}

TEST(QtFilter, ClassicFilterBecomesQtFilter) {
  // The classic form is label|pattern pairs with || at the end. A label that already shows its
  // pattern in brackets is taken as it is, while the plain label Data with *.dat becomes "Data
  // (*.dat)".
  EXPECT_EQ(platform::QtNameFilter("S28 Files (*.s28)|*.s28|All Files (*.*)|*.*||"),
            "S28 Files (*.s28);;All Files (*.*)");
  EXPECT_EQ(platform::QtNameFilter("Data|*.dat||"), "Data (*.dat)");
}

}  // namespace
