// The main window's "Analog Output" and "Data Log Utility" buttons open their dialogs
// against simulated devices; the data-log utility's window is off, Cancel included,
// while an upload runs.

#include <QApplication>
#include <QCursor>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

#include "setup/analog_output.h"
#include "setup/data_file_conversion.h"
#include "setup/k9300_pc_dlg.h"
#include "sim/k9300_sim.h"
#include "sim/sim_port.h"
#include "tests/setup/tamsel_fixture.h"

namespace tamsel_test {
namespace {

// Opens the feature dialogs against simulated instruments and acts on them from inside. Each test
// first queues on the scripted ui what the coming click will meet, such as a modal handler, a file
// name or the answers to message boxes, and then clicks; the queued parts run while that click is
// still in progress. The port setting and the application state carry the choice of instrument to
// a dialog, so they are set before it is opened, and after the main window's start where a test
// has one. Faults queued on the port's server make an upload fail at a chosen point.
const std::string kLog300 = std::string(VELMORA_FIXTURES) + "/xmtr/log300.bin";

// A modular instrument holding one log, on COM5.
struct LogInstrument {
  static sim::K9300Config Config() {
    sim::K9300Config config;
    config.productId = "T800";
    config.modular = true;
    config.logFiles = {kLog300};
    return config;
  }
  // Members are built in the order they are declared, and the port takes the instrument, so the
  // instrument has to stand first.
  sim::K9300Sim instrument {Config()};
  sim::SimPort port {instrument, "COM5"};
};

class FeatureDialogTest : public TamselTest {
 protected:
  // The port and network address the search leaves for the log instrument (after the
  // main window's start, which resets them).
  void SelectLogInstrument() {
    WriteSetting("Port", "COM5");
    app.ModularInstrument = 1;
    app.NetworkAddress = 40;
  }
};

TEST_F(FeatureDialogTest, AnalogOutputOpensFromTheMainWindow) {
  sim::K9300Sim transmitter;
  sim::SimPort port(transmitter, "COM3");
  CK9300PCDialog window;
  // The start writes Port back to COM1, so a COM3 written before this call would be lost.
  window.OnInitDialog();
  WriteSetting("Port", "COM3");  // as the search leaves it
  // The checks inside the handler count for nothing if it is not run; this flag proves that the
  // button opened the dialog.
  bool shown = false;
  ui.OnModal([&](QDialog& dialog) {
    // A cast to a reference throws std::bad_cast when another dialog was opened, so the lines
    // below work on the right type.
    auto& analog = dynamic_cast<AnalogOutput&>(dialog);
    shown = true;
    EXPECT_TRUE(analog.Opened);
    EXPECT_EQ(analog.FieldEdit(AnalogOutputSteps::kUrv)->text(), "100.000");
    // Compared with DialogBuilt instead of a fixed value, so the button here has to follow the
    // same rule as the one in the main window.
    EXPECT_EQ(analog.findChild<QPushButton*>("fieldRecalButton")->isEnabled(),
              CK9300PCDialog::DialogBuilt(MainButton::FieldRecalibration));
    return int(QDialog::Rejected);
  });
  window.OnBnClickedAnalogOutput();
  ui.Verify();
  EXPECT_TRUE(shown);
}

TEST_F(FeatureDialogTest, DataLogUtilityUploadsWithTheWindowOff) {
  LogInstrument log;
  CK9300PCDialog window;
  window.OnInitDialog();
  EXPECT_TRUE(window.Button(MainButton::DataLogUtility)->isEnabled()) << "always usable";
  SelectLogInstrument();
  const std::string out = env.Root() + "/out.csv";
  bool shown = false;
  ui.OnModal([&](QDialog& dialog) {
    auto& utility = dynamic_cast<cDataFileConversion&>(dialog);
    shown = true;
    auto* instrumentRadio = utility.findChild<QRadioButton*>("instrumentRadio");
    EXPECT_TRUE(instrumentRadio->isEnabled());
    EXPECT_TRUE(utility.findChild<QRadioButton*>("browsePcRadio")->isChecked());
    // The utility starts with the PC file as its source. Choosing the instrument fills the list
    // with its single log, selects row 0 and turns the input file button off.
    instrumentRadio->click();
    EXPECT_TRUE(instrumentRadio->isChecked());
    auto* list = utility.findChild<QListWidget*>("logList");
    EXPECT_EQ(list->count(), 1);
    EXPECT_EQ(list->currentRow(), 0);
    EXPECT_FALSE(utility.findChild<QPushButton*>("inputFileButton")->isEnabled());
    // The answer has to be queued before the click, because the click itself asks for the file.
    ui.AnswerFile(out);
    utility.findChild<QPushButton*>("outputFileButton")->click();
    EXPECT_EQ(utility.findChild<QLineEdit*>("outputPathEdit")->text().toStdString(), out);
    // A status error on the last block: its box shows while the upload still runs.
    log.port.Server().AddFault({sim::Fault::Kind::GStat, 0x13, 0, 1, 0x52, -1, 2});
    // The look runs at both boxes of the failed save. Status 0x13 is 19 in decimal, hence "error
    // 19": the four buttons must be off there, and on again at "File save failed. Retry?", when
    // the upload is over.
    ui.WhileBoxShows([&](const std::string& text) {
      const bool uploading = text == "error 19";
      for (const char* name : {"cancelButton", "saveFileButton", "outputFileButton", "eraseAllButton"}) {
        EXPECT_EQ(utility.findChild<QPushButton*>(name)->isEnabled(), !uploading) << name << " at " << text;
      }
    });
    ui.Expect("error 19");
    // Yes leaves the dialog open. The repeat is the second click on Save further down, which
    // succeeds because the fault has been used up by then.
    ui.Expect("File save failed. Retry?", platform::IDYES);
    utility.findChild<QPushButton*>("saveFileButton")->click();
    // Takes the button check away, so the box of the second save is answered without it.
    ui.WhileBoxShows({});
    ui.Expect("File save complete. Another?", platform::IDNO);
    utility.findChild<QPushButton*>("saveFileButton")->click();
    EXPECT_EQ(utility.result(), int(QDialog::Accepted)) << "No closes the dialog as OK does";
    EXPECT_TRUE(utility.findChild<QLineEdit*>("outputPathEdit")->text().isEmpty());
    return utility.result();
  });
  window.OnBnClickedDataLogUtility();
  ui.Verify();
  EXPECT_TRUE(shown);
  EXPECT_TRUE(std::filesystem::exists(out));
}

TEST_F(FeatureDialogTest, DataLogSaveOfAPcFileRunsUnderTheWaitCursor) {
  cDataFileConversion utility;
  ASSERT_TRUE(utility.findChild<QRadioButton*>("browsePcRadio")->isChecked());
  // The paths are set directly, so no file chooser has to be answered, and the test needs neither
  // a port nor an instrument.
  utility.InputPath = kLog300;
  utility.OutputPath = env.Root() + "/out.csv";
  ui.WhileBoxShows([&](const std::string&) {
    // A failed ASSERT leaves this lambda at once, which keeps the next line from reading through a
    // null cursor.
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
  });
  ui.Expect("File save complete. Another?", platform::IDYES);
  utility.findChild<QPushButton*>("saveFileButton")->click();
  ui.Verify();
  ui.WhileBoxShows({});
  EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "put back after the save";
  EXPECT_TRUE(std::filesystem::exists(env.Root() + "/out.csv"));
}

TEST_F(FeatureDialogTest, DataLogCloseDuringAnUploadClosesOnceTheSaveHasToldItsOutcome) {
  LogInstrument log;
  SelectLogInstrument();
  cDataFileConversion utility;
  // Shown without exec, so the test keeps control and isVisible can tell an open dialog from a
  // closed one.
  utility.show();
  utility.findChild<QRadioButton*>("instrumentRadio")->click();
  ui.AnswerFile(env.Root() + "/out.csv");
  utility.findChild<QPushButton*>("outputFileButton")->click();
  log.port.Server().AddFault({sim::Fault::Kind::GStat, 0x13, 0, 1, 0x52, -1, 2});
  ui.WhileBoxShows([&](const std::string& text) {
    // The look also runs at the outcome box. Returning there keeps the reject to the one moment
    // under test, while the upload runs.
    if (text != "error 19") return;
    utility.reject();  // Esc, while the upload still runs
    EXPECT_TRUE(utility.isVisible());
  });
  ui.Expect("error 19");
  // The outcome is still told; the close then wins over the Retry.
  ui.Expect("File save failed. Retry?", platform::IDYES);
  utility.findChild<QPushButton*>("saveFileButton")->click();
  ui.Verify();
  // The click returns after both boxes are answered. By then the put-off close has been carried
  // out, with Rejected as the result although Retry was answered with Yes.
  EXPECT_FALSE(utility.isVisible());
  EXPECT_EQ(utility.result(), int(QDialog::Rejected));
}

}  // namespace
}  // namespace tamsel_test
