// Productization step 1 against the simulated stack: the product files it reads,
// the connection check, and what Next and Skip to Tests store before they go on.

#include "productize/productize_form_steps.h"
#include "tests/productize/productize_fixture.h"

namespace productize_test {
namespace {

// Step 1 with step 2 present, recording where it went.
class Step1 : public ProductizeFormSteps {
 public:
  using ProductizeFormSteps::ProductizeFormSteps;
  // Lets a test act as a build with or without step 2 by setting a member, also after the step has
  // been created.
  bool Step2Available() const override { return step2; }
  bool step2 = true;
  std::vector<std::string> went;

 protected:
  // The three overrides note the call instead of closing or opening a dialog, so a test can check
  // that the step closes before the next one runs.
  void CloseStep() override { went.push_back("close"); }
  void RunStep2() override { went.push_back("step 2"); }
  void RunStep3() override { went.push_back("step 3"); }
};

// Lines 1 to 16 of a product file: values on the even lines.
std::string ProductFile(const std::string& list, const std::string& modules, const std::string& baud,
                        const std::string& rack) {
  return "list\r\n" + list + "\r\nsetup\r\n1\r\nmodules\r\n" + modules + "\r\nsensor\r\n1\r\nfirmware\r\n1\r\n" +
         "fixed\r\n1\r\nbaud\r\n" + baud + "\r\nrack\r\n" + rack + "\r\n";
}

class Step1Test : public BenchTest {
 protected:
  // The base SetUp comes first, since it installs the clock and the profile factory. KR9B is in
  // the product list but gets no file, which gives the tests a listed product that cannot be
  // opened. T800 and RACK differ in module count, baud rate and rack flag, so a value shows which
  // file it came from.
  void SetUp() override {
    BenchTest::SetUp();
    WriteFile(Folder() + "/S28/QRXProducts.ini", "T800\r\nRACK\r\nKR9B\r\n");
    WriteFile(Folder() + "/S28/T800.ini", ProductFile("T800/T800.csv", "7", "57600", "0"));
    WriteFile(Folder() + "/S28/RACK.ini", ProductFile("RACK/RACK.csv", "2", "115200", "1"));
    Serve(sim::StackSim::ProductStack("T800"));
  }

  // Fills in the choices after OnInitDialog, as an operator would, and stops there: the connection
  // has not been checked yet. The product is set directly, so it need not be in the list.
  std::unique_ptr<Step1> Open(const std::string& product, const std::string& port = "COM5") {
    auto step = std::make_unique<Step1>(state);
    step->OnInitDialog(Folder());
    step->ProductChoice = product;
    step->SerialNumberText = "Q1000042";
    step->PortChoice = port;
    return step;
  }
  // The fallback text tells a setting that was not stored from one stored as an empty string.
  std::string Setting(const char* section, const char* name) { return settings->GetString(section, name, "<none>"); }
};

TEST_F(Step1Test, OpeningResetsTheStepTwoFlagsAndListsTheProducts) {
  // Set to 1 beforehand so that a reset can be seen. The checks on the flags run before
  // OnInitDialog, so it is the constructor that has to clear them.
  state.SetupModeFlag = state.SensorEEFlag = state.LoadFirmwareFlag = state.FixedAddressFlag = 1;
  state.CsvFormatError = state.ModuleCount = 1;
  Step1 step(state);
  EXPECT_EQ(state.SetupModeFlag + state.SensorEEFlag + state.LoadFirmwareFlag + state.FixedAddressFlag +
                state.CsvFormatError,
            0);
  EXPECT_EQ(state.ModuleCount, 1) << "only the five flags";
  step.OnInitDialog(Folder());
  EXPECT_EQ(step.StatusText, "Enter Product and Serial Number");
  // The list file ends with a line break, and what follows it counts as one more, empty entry.
  EXPECT_EQ(step.ProductList, (std::vector<std::string> {"T800", "RACK", "KR9B", ""}));

  testing_support::ScriptedUi ui;
  ui.Expect("Error: Unable to open " + env.Root() + "/elsewhere/S28/QRXProducts.ini");
  step.OnInitDialog(env.Root() + "/elsewhere");
  // The earlier call had filled the list, so a list file that cannot be opened must also empty it.
  EXPECT_TRUE(step.ProductList.empty());
}

// Checks that the file's values reach both the step and the state, and that without step 2 just
// Skip to Tests opens. A later check that fails changes the status but does not take that way on
// back.
TEST_F(Step1Test, CheckConnectionTakesTheProductFileAndOpensTheWayOn) {
  auto step = Open("T800");
  step->step2 = false;
  step->OnBnClickedCheckConnection();
  EXPECT_EQ(step->StatusText, "Product Connected (COM5)");
  EXPECT_TRUE(step->SkipToTestsEnabled);
  EXPECT_FALSE(step->NextEnabled) << "no step 2 in this build";
  EXPECT_EQ(step->Link.LinkBaudRate, 57600);
  EXPECT_EQ(step->ProductFileBaud, "57600");
  EXPECT_EQ(state.ProductUpdateList, "T800/T800.csv");
  EXPECT_EQ(state.ModuleCount, 7);
  EXPECT_EQ(state.SetupModeFlag, 1);
  EXPECT_FALSE(step->OnBnClickedNext()) << "Next does nothing without step 2";
  EXPECT_TRUE(step->went.empty());

  // A stack that does not answer; the way on stays open.
  testing_support::ScriptedUi ui;
  ui.Expect("Product not found");
  Stack().AddFault({sim::Fault::Kind::NoReply, 0, 0, -1});
  step->OnBnClickedCheckConnection();
  EXPECT_EQ(step->StatusText, "Not Connected");
  EXPECT_TRUE(step->SkipToTestsEnabled);
}

TEST_F(Step1Test, AProductFileThatDoesNotOpenLeavesNoValuesOfTheProductBefore) {
  auto step = Open("T800");
  step->OnBnClickedCheckConnection();
  ASSERT_EQ(state.ModuleCount, 7);
  // The second name would lead back to the existing T800.ini if it were simply joined to the
  // folder, yet it must be refused like a missing file. The empty name gives the path S28/.ini.
  for (const char* product : {"KR9B", "../S28/T800", "S28/T800", ""}) {
    SCOPED_TRACE(product);
    testing_support::ScriptedUi ui;
    ui.Expect("Error: Unable to open " + Folder() + "/S28/" + product + ".ini");
    step->ProductChoice = product;
    step->OnBnClickedCheckConnection();
    EXPECT_EQ(state.ModuleCount, 0);
    EXPECT_EQ(state.ProductUpdateList, "");
    EXPECT_EQ(step->ProductFileBaud, "");
    // With no baud value from a file, the rate set by the T800 check stays, which is why the stack
    // is still found.
    EXPECT_EQ(step->Link.LinkBaudRate, 57600) << "the link keeps its rate";
    EXPECT_EQ(step->StatusText, "Product Connected (COM5)") << "the check still runs";
  }
}

TEST_F(Step1Test, ARefusedUpdateListLineIsNamedAtCheckConnectionAndNext) {
  // Three ways out of the folder: parent steps with backslashes, an absolute path and a drive
  // letter. The box must repeat the line as it stands in the file.
  for (const char* line : {"..\\..\\T800_0100_0102.csv", "/etc/T800_0100_0102.csv", "C:\\S28\\T800_0100_0102.csv"}) {
    SCOPED_TRACE(line);
    WriteFile(Folder() + "/S28/T800.ini", ProductFile(line, "7", "57600", "0"));
    const std::string box =
        "Error: " + Folder() + "/S28/T800.ini line 2: update list path refused, it leaves the S28 folder: " + line;
    testing_support::ScriptedUi ui;
    ui.Expect(box);
    auto step = Open("T800");
    step->OnBnClickedCheckConnection();
    // Checked after each click, so one box cannot stand in for the other: Check Connection and
    // Next both have to name the line. Next still goes on, with the list path left empty.
    ui.Verify();
    EXPECT_EQ(step->StatusText, "Product Connected (COM5)") << "the check still runs";
    EXPECT_EQ(state.ProductUpdateList, "");
    ui.Expect(box);
    EXPECT_TRUE(step->OnBnClickedNext());
    ui.Verify();
  }
}

// With the rack box checked, the count entered is raised by 1 for rack flag 0 and by 3 for flag 1:
// 5 gives 6 for T800 and 8 for RACK. Unchecked, the file's own 7 is used. The last two rows change
// the product after the check, and nothing of the checked file may remain.
TEST_F(Step1Test, NextUsesTheProductChosenNowWholeAndTheRackRule) {
  struct Case {
    const char* checked;  // product at Check Connection
    const char* chosen;   // product at Next
    int rack;             // "# of modules" with the rack box checked, -1 unchecked
    int moduleCount;
    const char* baud;
  } cases[] = {
      {"T800", "T800", -1, 7, "57600"},
      {"T800", "T800", 5, 6, "57600"},   // rack flag 0: plus 1
      {"RACK", "RACK", 5, 8, "115200"},  // rack flag 1: plus 3
      {"T800", "RACK", 5, 8, "115200"},  // changed before Next: the new file's flag and baud
      {"RACK", "T800", -1, 7, "57600"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.checked) + " -> " + c.chosen + " rack " + std::to_string(c.rack));
    // A new profile per case keeps stored values of the case before from satisfying the checks.
    // The factory reads this member when it is called, so later openers get the new one.
    settings = std::make_shared<platform::MemoryProfile>();
    auto step = Open(c.checked);
    step->OnBnClickedCheckConnection();
    step->ProductChoice = c.chosen;
    step->RackChecked = c.rack >= 0;
    step->RackModuleCount = c.rack;
    ASSERT_TRUE(step->OnBnClickedNext());
    EXPECT_EQ(step->went, (std::vector<std::string> {"close", "step 2"}));
    EXPECT_EQ(state.ModuleCount, c.moduleCount);
    EXPECT_EQ(state.ProductCode, c.chosen);
    EXPECT_EQ(state.ProductUpdateList, std::string(c.chosen) + "/" + c.chosen + ".csv");
    EXPECT_EQ(state.ProductSerialNumber, "Q1000042");
    EXPECT_EQ(state.CurrentPort, "COM5");
    EXPECT_EQ(Setting("Addressing", "Baud"), c.baud);
    EXPECT_EQ(Setting("Product", "QRXProduct"), c.chosen);
    EXPECT_EQ(Setting("Product", "QRXProdSerNum"), "Q1000042");
    EXPECT_EQ(Setting("Addressing", "ProductizeClose"), "1");
  }
}

// The log is kept when product and serial number both match what the state holds, whichever way
// the operator goes on. A change in either one has to empty the path, so that two units do not
// share a log.
TEST_F(Step1Test, StepTwosLogGoesOnOnlyForTheSameProductAndSerialNumber) {
  // Step 2 has loaded T800 Q1000042 and handed on its log; the operator went Back.
  struct Case {
    const char* product;
    const char* serial;
    bool toTests;
    bool kept;
  } cases[] = {
      {"T800", "Q1000042", true, true},   {"T800", "Q1000042", false, true},
      {"RACK", "Q1000042", true, false},  {"T800", "Q1000043", true, false},
      {"RACK", "Q1000043", false, false},
  };
  const std::string log = "/program/T800_Q1000042_COM5_20240102030405.log";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.product) + " " + c.serial + (c.toTests ? " skip to tests" : " next"));
    // Set again for each case, because Next and Skip to Tests overwrite the product, the serial
    // number and possibly the log path.
    state.ProductCode = "T800";
    state.ProductSerialNumber = "Q1000042";
    state.ProductizeLogPath = log;
    auto step = Open(c.product);
    step->SerialNumberText = c.serial;
    step->OnBnClickedCheckConnection();
    ASSERT_TRUE(c.toTests ? step->OnBnClickedSkipToTests() : step->OnBnClickedNext());
    EXPECT_EQ(state.ProductizeLogPath, c.kept ? log : "");
  }
}

TEST_F(Step1Test, ZeroRackModulesOrAMissingFileKeepStepOneOpen) {
  // The second value is the module count expected afterwards, not the rack flag in the file: 0 + 1
  // for T800 and 0 + 3 for RACK. The sum is stored although the zero is refused.
  for (auto [product, flag] : {std::pair {"T800", 1}, std::pair {"RACK", 3}}) {
    auto step = Open(product);
    step->OnBnClickedCheckConnection();
    step->RackChecked = 1;
    step->RackModuleCount = 0;
    testing_support::ScriptedUi ui;
    ui.Expect("Error: # of Modules cannot be 0");
    EXPECT_FALSE(step->OnBnClickedSkipToTests());
    EXPECT_TRUE(step->went.empty());
    EXPECT_EQ(state.ModuleCount, flag);
    EXPECT_EQ(state.ProductCode, product) << "the values before the rule are stored";
  }
  auto step = Open("T800");
  step->OnBnClickedCheckConnection();
  // Removed after a good check, so this shows that Next reads the product file again instead of
  // relying on what the check loaded.
  std::filesystem::remove(Folder() + "/S28/T800.ini");
  testing_support::ScriptedUi ui;
  ui.Expect("Error: Unable to open " + Folder() + "/S28/T800.ini");
  EXPECT_FALSE(step->OnBnClickedNext());
  EXPECT_TRUE(step->went.empty());
}

TEST_F(Step1Test, NextRefusesASerialNumberThatCannotBeWritten) {
  // Lengths 0 and 11 lie just outside the accepted range of 1 to 10; the serial number with 10
  // characters below is the upper limit that passes.
  for (const char* serial : {"", "12345678901"}) {
    SCOPED_TRACE(serial);
    auto step = Open("T800");
    step->OnBnClickedCheckConnection();
    step->SerialNumberText = serial;
    testing_support::ScriptedUi ui;
    ui.Expect("Serial Number must be 1 to 10 characters");
    EXPECT_FALSE(step->OnBnClickedNext());
    EXPECT_TRUE(step->went.empty());
    EXPECT_EQ(Setting("Product", "QRXProduct"), "<none>") << "nothing stored";
  }
  auto step = Open("T800");
  step->SerialNumberText = "1234567890";
  // Next succeeds here without a connection check before it, since it loads the product file
  // itself.
  EXPECT_TRUE(step->OnBnClickedNext());
}

TEST_F(Step1Test, SkipToTestsOnAPortAboveTenUsesItsDeviceName) {
  Serve(sim::StackSim::ProductStack("T800"), "COM12");
  auto step = Open("T800", "COM12");
  step->OnBnClickedCheckConnection();
  EXPECT_EQ(step->Link.LinkPortName, "\\\\.\\COM12");
  EXPECT_EQ(step->StatusText, "Product Connected (COM12)");
  EXPECT_EQ(step->PortChoice, "COM12");
  // A path left by another product: it must be gone after Skip to Tests, or step 3 would write
  // this unit's results into that log.
  state.ProductizeLogPath = "/first/product.log";
  ASSERT_TRUE(step->OnBnClickedSkipToTests());
  EXPECT_EQ(step->went, (std::vector<std::string> {"close", "step 3"}));
  EXPECT_EQ(state.CurrentPort, "\\\\.\\COM12");
  EXPECT_EQ(state.ProductizeLogPath, "");
}

// Leaving needs no connection check and starts neither step 2 nor step 3. It stores the same
// ProductizeClose value that Next does.
TEST_F(Step1Test, ExitMarksTheRun) {
  auto step = Open("T800");
  step->OnBnClickedExitProductize();
  EXPECT_EQ(step->went, (std::vector<std::string> {"close"}));
  EXPECT_EQ(Setting("Addressing", "ProductizeClose"), "1");
}

}  // namespace
}  // namespace productize_test
