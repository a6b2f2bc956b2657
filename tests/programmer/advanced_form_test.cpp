// The real advanced form, built offscreen: its opening, settings, path and list
// buttons, and the switch and hot key that open it.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QShortcut>
#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "platform/folders.h"
#include "platform/qt/qt_services.h"
#include "programmer/advanced_form.h"
#include "programmer/brenlow_app.h"
#include "programmer/brenlow_dlg.h"
#include "tests/support/brenlow_test_app.h"
#include "tests/support/scripted_ui.h"
#include "tests/support/temp_env.h"
#include "ui_advanced_form.h"

namespace {

// Qt needs a QApplication before the first widget is built, so SetUp calls this ahead of
// everything else it does.
QApplication& App() { return testing_support::BrenlowTestApp(); }

// A profile in memory that notes every read and write, in order.
class RecordingProfile : public platform::MemoryProfile {
 public:
  // The log belongs to the test and must outlive the profile. A base class call follows every
  // note, so values are stored and read as usual.
  explicit RecordingProfile(std::vector<std::string>& log) : log_(log) {}
  std::string GetString(const std::string& s, const std::string& n, const std::string& f) override {
    log_.push_back("read " + s + "/" + n);
    return MemoryProfile::GetString(s, n, f);
  }
  int GetInt(const std::string& s, const std::string& n, int f) override {
    log_.push_back("read " + s + "/" + n);
    return MemoryProfile::GetInt(s, n, f);
  }
  bool WriteString(const std::string& s, const std::string& n, const std::string& v) override {
    log_.push_back("write " + s + "/" + n + "=" + v);
    return MemoryProfile::WriteString(s, n, v);
  }
  bool WriteInt(const std::string& s, const std::string& n, int v) override {
    log_.push_back("write " + s + "/" + n + "=" + std::to_string(v));
    return MemoryProfile::WriteInt(s, n, v);
  }

 private:
  // Held by reference, so the notes survive the profile and several profiles write into one common
  // order.
  std::vector<std::string>& log_;
};

// SetUp and TearDown bracket each test because the arguments, the box handler and the profile
// factory are set for the whole process and would otherwise reach the next test.
class AdvancedFormTest : public ::testing::Test {
 protected:
  testing_support::TempEnv env;
  void SetUp() override {
    App();
    platform::InstallQtServices("Brenlow");
    theApp().SetArguments({});
  }
  void TearDown() override {
    theApp().SetArguments({});
    platform::SetUi(nullptr);
    // The first test's factory captures a local vector by reference, so it must not stay installed
    // once that test is over.
    platform::SetProfileFactory(nullptr);
  }
  // Opens the Qt profile directly, past any installed factory, so a test sees what was really
  // stored and not what a form still holds in memory.
  static std::unique_ptr<platform::Profile> Stored() { return platform::OpenQtProfile("Brenlow"); }
};

TEST_F(AdvancedFormTest, OpeningWritesAdvancedFirstAndThePSwitchClosesTheFormAgain) {
  std::vector<std::string> log;
  // Whatever name is asked for, the caller gets a new recording profile on the same log.
  platform::SetProfileFactory([&](const std::string&) { return std::make_unique<RecordingProfile>(log); });
  // Five flags start at 1 so that their clearing shows. RackFlag also starts at 1, as the one that
  // opening must leave alone.
  theApp().Productize.SetupModeFlag = theApp().Productize.SensorEEFlag = 1;
  theApp().Productize.LoadFirmwareFlag = theApp().Productize.FixedAddressFlag = 1;
  theApp().Productize.CsvFormatError = 1;
  theApp().Productize.RackFlag = 1;
  {
    AdvancedForm form;
    ASSERT_TRUE(form.OnInitDialog());
    // front() on an empty vector is undefined, so an empty log has to end the test here.
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), "write Options/Advanced=1");
  }
  const ProductizeState& state = theApp().Productize;
  // One sum covers the five flags: if a single one stayed at 1 and the others were cleared, the
  // total would be 1.
  EXPECT_EQ(state.SetupModeFlag + state.SensorEEFlag + state.LoadFirmwareFlag + state.FixedAddressFlag +
                state.CsvFormatError,
            0);
  EXPECT_EQ(state.RackFlag, 1);
  // The flags live in the application object, which TearDown does not reset, so the surviving one
  // is put back by hand.
  theApp().Productize.RackFlag = 0;

  // Emptied so that front() below is the second form's first entry and not the first form's.
  log.clear();
  // The switch stands second, in upper case and with a dash, so it has to be found behind another
  // argument.
  theApp().SetArguments({"/x", "-P"});
  AdvancedForm form;
  testing_support::ScriptedUi ui;  // the form is never shown
  EXPECT_EQ(form.Run(), QDialog::Rejected);
  EXPECT_EQ(log.front(), "write Options/Advanced=1");
}

TEST_F(AdvancedFormTest, StoredOptionsOpenAsTheFormHasThem) {
  // Each row stores four numbers and names the state the form must open with. In the last row
  // EE32K is 2, which is not 1, so Eeprom32K comes out as 0. LargeBlocks opens checked for 0, 1
  // and 2 alike.
  const struct {
    const char* name;
    int largeBlocks, commOnly, ee32k, extAddr;
    bool largeBlocksChecked, eeprom32k;
  } cases[] = {
      {"stored 0 keeps the block option on", 0, 1, 1, 0, true, true},
      {"stored 1", 1, 0, 0, 1, true, false},
      {"other numbers", 2, 2, 2, 2, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The options must be stored before OnInitDialog runs, as it is the opening that is tested.
    Stored()->WriteInt("Options", "LargeBlocks", c.largeBlocks);
    Stored()->WriteInt("Options", "CommOnly", c.commOnly);
    Stored()->WriteInt("Options", "EE32K", c.ee32k);
    Stored()->WriteInt("Options", "ExtAddr", c.extAddr);
    AdvancedForm form;
    ASSERT_TRUE(form.OnInitDialog());
    auto& controls = form.Controls();
    EXPECT_EQ(controls.largeBlocksCheck->isChecked(), c.largeBlocksChecked);
    EXPECT_FALSE(controls.commOnlyCheck->isChecked());  // clear at every opening
    // Checked for stored values 0, 1 and 2, so the stored number does not decide the box at
    // opening.
    EXPECT_TRUE(controls.extendedAddressingCheck->isChecked());
    EXPECT_EQ(form.Link.Eeprom32K, c.eeprom32k ? 1 : 0);
  }
}

TEST_F(AdvancedFormTest, ChosenPortIsStoredAtOnceByItsDeviceName) {
  AdvancedForm form;
  form.OnInitDialog();
  auto& controls = form.Controls();
  for (auto [index, stored] : {std::pair {14, "\\\\.\\COM15"}, std::pair {8, "COM9"}}) {
    controls.portCombo->setCurrentIndex(index);
    // Setting the index from code does not emit activated, which Qt keeps for a choice by the
    // user, so the test emits it.
    emit controls.portCombo->activated(index);
    EXPECT_EQ(Stored()->GetString("Comm", "Port", ""), stored);
  }
  // Stored by its device name, the port opens by its name in the box.
  AdvancedForm again;
  again.OnInitDialog();
  EXPECT_EQ(again.Controls().portCombo->currentText(), "COM9");
  Stored()->WriteString("Comm", "Port", "\\\\.\\COM12");
  AdvancedForm third;
  third.OnInitDialog();
  EXPECT_EQ(third.Controls().portCombo->currentText(), "COM12");
}

TEST_F(AdvancedFormTest, CancelStoresNothingAndOkStoresEverySetting) {
  Stored()->WriteString("Paths", "RamFlash", "/old/ram.s28");
  Stored()->WriteString("Paths", "LogFile", "/old/log.txt");
  Stored()->WriteInt("Options", "LaunchExpert", 1);
  // AutoSave and FWRevision get values of their own, so a form that wrote them back from a default
  // would be noticed after OK.
  Stored()->WriteInt("Options", "AutoSave", 5);
  Stored()->WriteString("Product", "FWRevision", "kept");
  {
    AdvancedForm form;
    form.OnInitDialog();
    // Shown without a modal loop: the click runs the button's handler at once, and result() then
    // tells how the dialog ended.
    form.show();
    form.Controls().ramFlashEdit->setText("/new/ram.s28");
    form.Controls().logFileEdit->setText("/new/log.txt");
    QTest::mouseClick(form.Controls().cancelButton, Qt::LeftButton);
    EXPECT_EQ(form.result(), QDialog::Rejected);
  }
  EXPECT_EQ(Stored()->GetString("Paths", "RamFlash", ""), "/old/ram.s28");
  EXPECT_EQ(Stored()->GetString("Paths", "LogFile", ""), "/old/log.txt");

  AdvancedForm form;
  form.OnInitDialog();
  form.show();
  auto& c = form.Controls();
  c.ramFlashEdit->setText("/new/ram.s28");
  c.updateProfileEdit->setText("/new/930A_0100_0102.csv");
  c.readTimeoutEdit->setText("2500");
  c.dstModEdit->setText("64");
  c.productIdEdit->setText("930A");
  c.productRevisionEdit->setText("01.00");
  c.largeBlocksCheck->setChecked(false);
  c.baudCombo->setCurrentIndex(1);
  QTest::mouseClick(c.okButton, Qt::LeftButton);
  EXPECT_EQ(form.result(), QDialog::Accepted);
  // Opened after the click, so it reads what OK has stored.
  auto p = Stored();
  EXPECT_EQ(p->GetString("Paths", "RamFlash", ""), "/new/ram.s28");
  EXPECT_EQ(p->GetString("Paths", "UpdateProfile", ""), "/new/930A_0100_0102.csv");
  EXPECT_EQ(p->GetInt("Comm", "LongReadTimeout", 0), 2500);
  EXPECT_EQ(p->GetString("Comm", "Baud", ""), "19200");
  EXPECT_EQ(p->GetInt("Addressing", "DstMod", 0), 64);
  // The fallback is 1, the opposite of what is expected, so a key that was never written fails
  // here. The other reads use fallbacks of 0 or an empty string in the same way.
  EXPECT_EQ(p->GetInt("Options", "LargeBlocks", 1), 0);
  EXPECT_EQ(p->GetInt("Options", "LaunchExpert", 0), 1);
  EXPECT_EQ(p->GetString("Product", "ID", ""), "930A");
  EXPECT_EQ(p->GetString("Product", "Revision", ""), "01.00");
  // Never written by the form.
  EXPECT_EQ(p->GetInt("Options", "AutoSave", 0), 5);
  EXPECT_EQ(p->GetString("Product", "FWRevision", ""), "kept");
}

TEST_F(AdvancedFormTest, AReadTimeoutOutOfRangeKeepsTheFormOpenAndStoresNothing) {
  Stored()->WriteInt("Comm", "LongReadTimeout", 3000);
  Stored()->WriteString("Paths", "RamFlash", "/old/ram.s28");
  AdvancedForm form;
  form.OnInitDialog();
  form.show();
  auto& c = form.Controls();
  c.ramFlashEdit->setText("/new/ram.s28");
  testing_support::ScriptedUi ui;
  // The box must be announced before the edit that raises it, because it comes up inside the
  // emitted signal.
  ui.Expect("Please enter an integer between 0 and 10000.");
  c.readTimeoutEdit->setText("10001");
  // setText does not emit textEdited, which Qt keeps for typing, so the test emits it. 10001 is
  // one above the upper limit.
  emit c.readTimeoutEdit->textEdited("10001");
  // The refused number stays in the box but the link keeps the last good timeout.
  EXPECT_EQ(form.Link.LongTimeout, 3000);
  // OK checks the box again, so the same message is due a second time.
  ui.Expect("Please enter an integer between 0 and 10000.");
  QTest::mouseClick(c.okButton, Qt::LeftButton);
  EXPECT_TRUE(form.isVisible());
  // The flash path itself was fine. That it kept its old value shows that the check comes before
  // any setting is stored.
  EXPECT_EQ(Stored()->GetString("Paths", "RamFlash", ""), "/old/ram.s28");
  c.readTimeoutEdit->setText("0");
  emit c.readTimeoutEdit->textEdited("0");
  // Zero is the lower limit and is taken, with no further box announced.
  EXPECT_EQ(form.Link.LongTimeout, 0);
}

TEST_F(AdvancedFormTest, FilesListsAtMostAHundredAndSelectsALoneFile) {
  AdvancedForm form;
  form.OnInitDialog();
  auto& c = form.Controls();
  std::vector<std::string> files;
  // The numbers run from 1000 to 1149, fifty more names than the list takes.
  for (int i = 0; i < 150; ++i) files.push_back("/images/GQRX_F000_" + std::to_string(1000 + i) + ".s28");
  testing_support::ScriptedUi ui;
  ui.AnswerFiles(files);
  QTest::mouseClick(c.filesButton, Qt::LeftButton);
  ASSERT_EQ(c.fileList->count(), 100);
  // The first hundred are kept in the order given, so the last row is the name ending in 1099.
  EXPECT_EQ(c.fileList->item(99)->text().toStdString(), files[99]);
  EXPECT_EQ(c.fileList->currentRow(), -1);
  ASSERT_EQ(ui.FileRequests().size(), 1u);
  // The filter has the MFC form: description and pattern parted by bars, closed by a double bar.
  EXPECT_EQ(ui.FileRequests()[0].filter, ".s28 Files (*.s28)|*.s28||");

  ui.AnswerFiles({files[3]});
  QTest::mouseClick(c.filesButton, Qt::LeftButton);
  // The new choice replaces the old hundred instead of adding to them.
  ASSERT_EQ(c.fileList->count(), 1);
  EXPECT_EQ(c.fileList->currentRow(), 0);

  ui.AnswerFiles({});  // cancelled: the list is emptied all the same
  QTest::mouseClick(c.filesButton, Qt::LeftButton);
  EXPECT_EQ(c.fileList->count(), 0);
}

TEST_F(AdvancedFormTest, ExtendedAddressingEnablesTheNetworkEdits) {
  AdvancedForm form;
  form.OnInitDialog();
  form.show();
  auto& c = form.Controls();
  // Extended addressing is on at opening, which opens the network edits but not the bridge edit.
  EXPECT_TRUE(c.srcNetEdit->isEnabled());
  EXPECT_FALSE(c.srcBridgeEdit->isEnabled());
  QTest::mouseClick(c.extendedAddressingCheck, Qt::LeftButton);
  EXPECT_EQ(form.ExtendedAddressing, 0);
  EXPECT_FALSE(c.srcNetEdit->isEnabled());
  EXPECT_FALSE(c.dstNetEdit->isEnabled());
  QTest::mouseClick(c.extendedAddressingCheck, Qt::LeftButton);
  EXPECT_TRUE(c.dstNetEdit->isEnabled());
}

TEST_F(AdvancedFormTest, TheASwitchAndTheHotKeyOpenTheForm) {
  // Puts the form into the application's form table, through which the main window reaches it.
  RegisterAdvancedForm();
  int opened = 0;
  testing_support::ScriptedUi ui;
  // Called in place of a modal loop, with its return value as the dialog's result. It counts the
  // openings, so the same check serves the switch and the hot key.
  auto look = [&](QDialog& dialog) {
    ++opened;
    EXPECT_EQ(dialog.windowTitle(), "Brenlow Advanced");
    EXPECT_NE(dynamic_cast<AdvancedForm*>(&dialog), nullptr);
    return static_cast<int>(QDialog::Rejected);
  };
  ui.OnModal(look);
  // Here the switch is a bare small letter, without slash or dash.
  theApp().SetArguments({"a"});
  {
    CBrenlowDlg window;
    EXPECT_FALSE(window.OnInitDialog());  // the form instead of the main window
  }
  EXPECT_EQ(opened, 1);
  // Opening the form stores this 1, so it shows that the form's own opening ran.
  EXPECT_EQ(Stored()->GetString("Options", "Advanced", ""), "1");

  // Without this the next window would open the form again instead of itself.
  theApp().SetArguments({});
  CBrenlowDlg window;
  ASSERT_TRUE(window.OnInitDialog());
  ui.OnModal(look);
  emit window.HotKey()->activated();
  EXPECT_EQ(opened, 2);
  // The registration sits in the application object and TearDown does not undo it.
  theApp().RegisterForm(BrenlowForm::Advanced, nullptr);
}

// Over the main window the hot key opens nothing, and in the form's text boxes it
// types nothing either. Before the mend the port box read "COM7S".
TEST_F(AdvancedFormTest, TheHotKeyTypesNothingIntoATextBox) {
  AdvancedForm form;
  form.OnInitDialog();
  form.show();
  auto& c = form.Controls();
  // The port box is an editable combo, so its text is typed into an inner line edit, tested here
  // beside two plain ones.
  for (QLineEdit* edit : {c.portCombo->lineEdit(), c.productIdEdit, c.updateProfileEdit}) {
    SCOPED_TRACE(edit->objectName().toStdString());
    edit->setText("COM7");
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_S, Qt::AltModifier | Qt::ShiftModifier);
    EXPECT_EQ(edit->text(), "COM7");
    // setText left the cursor at the end, so the plain key adds its letter after COM7.
    QTest::keyClick(edit, Qt::Key_S);
    EXPECT_EQ(edit->text(), "COM7s") << "other keys type as ever";
  }
}

TEST_F(AdvancedFormTest, AnEmptyLogPathGetsATimeStampedFileInTheProgramFolderWhichOkStores) {
  const std::string program = env.Root() + "/program";
  std::filesystem::create_directories(program);
  platform::OverrideProgramFolder(program);
  Stored()->WriteString("Paths", "LogFile", "");
  AdvancedForm form;
  form.OnInitDialog();
  form.show();
  ASSERT_TRUE(form.WriteLog("first"));
  // The second line must go into the file the first one named, not into a new one.
  ASSERT_TRUE(form.WriteLog("second"));
  const std::string path = form.LogFilePath;
  platform::OverrideProgramFolder("");
  EXPECT_EQ(std::filesystem::path(path).parent_path().string(), program);
  EXPECT_TRUE(std::regex_match(std::filesystem::path(path).filename().string(), std::regex(R"(\d{14}\.log)")));
  EXPECT_EQ(form.Controls().logFileEdit->text().toStdString(), path);
  // Read as binary, so that the carriage returns reach the pattern unchanged on every platform.
  std::ifstream in(path, std::ios::binary);
  const std::string text {std::istreambuf_iterator<char>(in), {}};
  // The time cannot be known beforehand, so the pattern fixes its shape alone. regex_match covers
  // the whole text, so a third line would fail.
  EXPECT_TRUE(std::regex_match(text, std::regex(R"(\d{14} first\r\n\d{14} second\r\n)")));
  QTest::mouseClick(form.Controls().okButton, Qt::LeftButton);
  EXPECT_EQ(Stored()->GetString("Paths", "LogFile", ""), path);
}

}  // namespace
