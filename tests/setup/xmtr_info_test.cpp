// The transmitter information dialog against a simulated K9300 on COM7: its reads
// in order, what it shows, the old-firmware and one-sensor cases, and Save.

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextCursor>
#include <QLabel>
#include <utility>
#include <vector>

#include "modulelink/frame.h"
#include "setup/xmtr_info_dlg.h"
#include "sim/k9300_sim.h"
#include "sim/sim_port.h"
#include "tests/setup/tamsel_fixture.h"
#include "ui_xmtr_info.h"

namespace tamsel_test {
namespace {

// Builds the transmitter information dialog against a simulated K9300 and checks both what it
// shows and which requests reach the device. Select has to run before an XmtrInfo is constructed,
// because the constructor already reads the device with the port and sensor count set there.
// Commands boils the server's recorded requests down to pairs, so their order can be compared with
// a list. Faults on the server bring about the failing reads and writes, and a second dialog on
// the same device shows what Save stored.
class XmtrInfoTest : public TamselTest {
 protected:
  void Select(int twoSensors) {
    WriteSetting("Port", "COM7");
    WriteSetting("CommBoardAddress", "40");
    WriteSetting("CommModule", "40");
    WriteSetting("QPIAddress", "64");
    app.TwoSensorDevice = twoSensors;
  }
  // Cmd1 and Cmd3 of each request, with Cmd2 for memory reads.
  static std::vector<std::pair<int, int>> Commands(const sim::PtyServer& server) {
    std::vector<std::pair<int, int>> commands;
    // The second number of a 0x62 request is its third data byte, which tells the two memory reads
    // apart: 0xD2 for the firmware-suite revision, 0x62 for the product information.
    for (const auto& r : server.Requests()) commands.emplace_back(r[kCmd1], r[kCmd1] == 0x62 ? r[kData + 2] : r[kCmd3]);
    return commands;
  }
};

TEST_F(XmtrInfoTest, ReadsInOrderAndShowsWhatTheTransmitterSays) {
  struct Case {
    const char* name;
    int sensors;
    const char* p2Line;
  } cases[] = {{"one sensor", 1, "  P2:  N/A"}, {"two sensors", 2, "P2:  AI   0-30(psi)"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sim::K9300Config config;
    config.sensors = c.sensors;
    // Set in both cases: with two sensors it gives the 30 in "0-30(psi)", with one the line must
    // still say N/A.
    config.p2UpperLimit = 30.0f;
    sim::K9300Sim transmitter(config);
    sim::SimPort port(transmitter, "COM7");
    Select(c.sensors == 2);
    // The reads happen in the constructor, so the controls can be checked without showing the
    // dialog. Transmitter and port are new for each case, so the recorded requests belong to this
    // dialog alone.
    XmtrInfo dialog;
    auto& controls = dialog.Controls();
    EXPECT_EQ(dialog.windowTitle(), "Transmitter Information");
    EXPECT_EQ(controls.serialText->text(), "K930012345");
    EXPECT_EQ(controls.modelText->text(), "K9300 Pressure Transmitter");
    EXPECT_EQ(controls.versionText->text(), "02.10") << "the firmware-suite revision replaces the version";
    EXPECT_EQ(controls.lslText->text(), "P1:  GI   0-100(psi)");
    EXPECT_EQ(controls.uslText->text(), c.p2Line);
    EXPECT_TRUE(controls.descriptionEdit->isEnabled());
    EXPECT_TRUE(controls.saveButton->isEnabled());
    EXPECT_EQ(controls.descriptionEdit->toPlainText(), "") << "erased memory reads as no text";
    EXPECT_EQ(app.InfoNetwork, 0);

    std::vector<std::pair<int, int>> expected = {
        {0x02, 0x00},               // identity
        {0x62, 0xD2},               // firmware-suite revision
        {0x02, 0xC0}, {0x02, 0xC1},  // description, tag and asset
        {0x02, 0x80},               // information block
        {0x62, 0x62},               // product information
        {0x02, 0x11}, {0x03, 0x00},  // P1 sensor and its unit
    };
    // The second sensor adds its own read and one for its unit, ten requests in place of eight.
    // The comparison is exact, so an extra or misplaced request fails too.
    if (c.sensors == 2) {
      expected.push_back({0x02, 0x21});
      expected.push_back({0x03, 0x00});
    }
    EXPECT_EQ(Commands(port.Server()), expected);
  }
}

TEST_F(XmtrInfoTest, OldFirmwareShowsNoVersionAndLocksTheTexts) {
  sim::K9300Config config;
  config.firmware = "00.90 ";
  // With no suite revision to take its place, the old version is not shown either: the text is N/A
  // and not 00.90.
  config.fwSuiteRev = "";
  sim::K9300Sim transmitter(config);
  sim::SimPort port(transmitter, "COM7");
  Select(0);
  XmtrInfo dialog;
  EXPECT_EQ(dialog.Controls().versionText->text(), "N/A");
  EXPECT_FALSE(dialog.Controls().descriptionEdit->isEnabled());
  EXPECT_FALSE(dialog.Controls().tagEdit->isEnabled());
  EXPECT_FALSE(dialog.Controls().assetEdit->isEnabled());
}

TEST_F(XmtrInfoTest, SaveWritesTheTextsCutToTheirFields) {
  sim::K9300Sim transmitter;
  sim::SimPort port(transmitter, "COM7");
  Select(0);
  {
    XmtrInfo dialog;
    // 200 characters for a field of 128. The text is set from code and not typed, and the device
    // must still receive exactly 128.
    dialog.Controls().descriptionEdit->setPlainText(QString(200, 'd'));
    dialog.Controls().tagEdit->setText("PT-101");
    dialog.Controls().assetEdit->setText("A-7");
    dialog.Controls().saveButton->click();
  }
  // Looks into the simulated device itself, so the check does not depend on the dialog's own
  // reading; the reopened dialog then tests the way back.
  EXPECT_EQ(transmitter.DescriptionBytes(), std::string(128, 'd'));
  XmtrInfo reopened;
  EXPECT_EQ(reopened.Controls().tagEdit->text(), "PT-101");
  EXPECT_EQ(reopened.Controls().assetEdit->text(), "A-7");
  EXPECT_EQ(reopened.Controls().descriptionEdit->toPlainText(), QString(128, 'd'));
}

// The edits hold no more than the device's fields, so what the user sees is what Save
// writes: typing past the end and pasting into a full description change nothing.
TEST_F(XmtrInfoTest, EditsHoldNoMoreThanTheDeviceStores) {
  sim::K9300Sim transmitter;
  sim::SimPort port(transmitter, "COM7");
  Select(0);
  XmtrInfo dialog;
  auto& controls = dialog.Controls();
  const QString tag = "TAG-0123456789-ABCDEFGHIJ-KLMNOPQRST";  // 36 characters
  QTest::keyClicks(controls.tagEdit, tag);
  // 38 characters here and 36 in the tag; both edits must stop at 32.
  QTest::keyClicks(controls.assetEdit, tag + "XY");
  EXPECT_EQ(controls.tagEdit->text(), tag.left(32));
  EXPECT_EQ(controls.assetEdit->text(), tag.left(32));

  QPlainTextEdit* description = controls.descriptionEdit;
  // 60 + 1 + 59 = 120 characters, the line break included, which leaves room for 8 of the 10 typed
  // below.
  description->setPlainText(QString(60, 'a') + "\n" + QString(59, 'z'));  // 120 characters
  QTextCursor cursor = description->textCursor();
  // Typing starts in the middle, before the line break. A limit that cut the end of the text would
  // lose some of the z's, while the expected text keeps them all.
  cursor.setPosition(60);
  description->setTextCursor(cursor);
  QTest::keyClicks(description, QString(10, 'b'));
  const QString expected = QString(60, 'a') + QString(8, 'b') + "\n" + QString(59, 'z');
  EXPECT_EQ(description->toPlainText(), expected) << "typing stops at 128 characters";
  description->insertPlainText(QString(50, 'c'));
  EXPECT_EQ(description->toPlainText(), expected) << "a paste into a full field adds nothing";
  // 60 + 8 typed characters: the refused paste has not moved the cursor.
  EXPECT_EQ(description->textCursor().position(), 68);

  controls.saveButton->click();
  EXPECT_EQ(transmitter.DescriptionBytes(), expected.toStdString());
  XmtrInfo reopened;
  EXPECT_EQ(reopened.Controls().tagEdit->text(), tag.left(32));
  EXPECT_EQ(reopened.Controls().assetEdit->text(), tag.left(32));
  EXPECT_EQ(reopened.Controls().descriptionEdit->toPlainText(), expected);
}

TEST_F(XmtrInfoTest, TextsThatWereNotReadAreNeverSavedAndAFailedWriteIsReported) {
  sim::K9300Sim transmitter;
  sim::SimPort port(transmitter, "COM7");
  Select(0);
  struct Case {
    const char* name;
    int skip;  // identify requests let pass before the one that fails
  } cases[] = {{"description read fails", 1}, {"tag and asset read fails", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    port.Server().ClearFaults();
    // The requests with 0x02 start with identity, description, then tag and asset. Letting one
    // pass makes the description read fail, letting two pass the tag and asset read.
    port.Server().AddFault({sim::Fault::Kind::GStat, 0x10, 0, 1, 0x02, -1, c.skip});
    XmtrInfo dialog;
    EXPECT_FALSE(dialog.Controls().saveButton->isEnabled());
    // Opening the dialog has already sent requests. They are cleared so that the count of 0 speaks
    // for Save alone.
    port.Server().ClearRequests();
    // Called directly, because a click on a disabled button does nothing and would not reach the
    // check inside Save.
    EXPECT_FALSE(dialog.Save());
    EXPECT_EQ(port.Server().RequestCount(), 0u);
  }

  port.Server().ClearFaults();
  XmtrInfo dialog;
  ASSERT_TRUE(dialog.Controls().saveButton->isEnabled());
  // Added after the dialog has opened: the reads have to succeed first, or Save would be off and
  // nothing would be written.
  port.Server().AddFault({sim::Fault::Kind::GStat, 0x10, 0, 1, 0x02});
  ui.Expect("Device write error         ", platform::IDOK, "Error");
  dialog.Controls().saveButton->click();
  ui.Verify();
  // This time the first 0x02 request of the save is let through and the next gets no reply. A
  // silent device must lead to the same box as a bad status.
  port.Server().AddFault({sim::Fault::Kind::NoReply, 0, 0, 1, 0x02, -1, 1});
  ui.Expect("Device write error         ", platform::IDOK, "Error");
  dialog.Controls().saveButton->click();
}

}  // namespace
}  // namespace tamsel_test
