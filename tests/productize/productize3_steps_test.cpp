// Productization step 3's bench tests against the simulated stack and the
// reference instrument on "COM1": what each sends, in which order, to which port,
// and that only a real answer passes.

#include <cmath>
#include <cstring>

#include "modulelink/frame.h"
#include "productize/productize3_steps.h"
#include "tests/productize/productize_fixture.h"

namespace productize_test {
namespace {

using Request = std::pair<int, int>;  // Cmd1, destination module

// Reduces the server's recorded requests to Cmd1 and destination module, in the order they
// arrived, so a whole sequence can be compared with one EXPECT_EQ. Payload bytes are left out: two
// requests that differ in their data alone look the same here.
std::vector<Request> Sent(const sim::PtyServer& server) {
  std::vector<Request> sent;
  for (const Bytes& r : server.Requests()) sent.push_back({r[kCmd1], sim::RequestDestinationModule(r)});
  return sent;
}

// The offset block a module works out from a written value: the value and its complement.
Bytes OffsetBlock(float value) {
  // Copies the float in the host's byte order. On a little-endian host -1.25f (0xBFA00000) gives
  // 00 00 A0 BF, followed by the complement FF FF 5F 40, eight bytes in all.
  uint8_t raw[4];
  std::memcpy(raw, &value, 4);
  Bytes block(raw, raw + 4);
  // Walks a second copy of the bytes, because push_back on block may move its storage and
  // invalidate iterators into it. The cast is needed because ~ works on int.
  for (uint8_t b : Bytes(raw, raw + 4)) block.push_back(static_cast<uint8_t>(~b));
  return block;
}

// Fixture for step 3: Open serves a stack, fills the state as the earlier steps would and builds
// the step on it. The step is a member of the derived class, so it is destroyed before the base's
// state it was built from.
class Step3Test : public BenchTest {
 protected:
  std::unique_ptr<Productize3Steps> step;
  std::string logPath;

  // An empty module list means the product's own simulated stack; tests that need a defective
  // module pass a changed list. It may be called again within a test, which replaces both stack
  // and step, while the reference on COM1 lives on with its requests, faults and value.
  void Open(const std::string& product, std::vector<sim::SimModule> modules = {}) {
    Serve(modules.empty() ? sim::StackSim::ProductStack(product) : std::move(modules));
    state.ProductCode = product;
    state.ProductSerialNumber = "Q1000042";
    logPath = env.Root() + "/step2.log";
    state.ProductizeLogPath = logPath;
    // Has to be stored before OnInitDialog, since the opening test expects the baud rate to be
    // there once the dialog is initialised.
    settings->WriteString("Addressing", "Baud", "115200");
    step = std::make_unique<Productize3Steps>(state);
    step->OnInitDialog();
    step->Link.LongTimeout = 100;
  }
  std::string Log() { return ReadAll(logPath); }
};

// The expected values come from three places: product, serial number and log path from the state
// Open fills, the port from Serve's CurrentPort, and the baud rate from the settings.
TEST_F(Step3Test, OpeningTakesWhatTheStepsBeforeLeft) {
  Open("T800");
  EXPECT_EQ(step->ProductLine, "Product ID: T800");
  EXPECT_EQ(step->SerialLine, "S/N: Q1000042");
  EXPECT_EQ(step->PortLine, "Port: COM5");
  EXPECT_EQ(step->StepBaudText, "115200");
  EXPECT_EQ(step->Link.LinkPortName, "COM5");
  EXPECT_EQ(step->GroupCaption, (std::array<std::string, 5> {"1:", "2:", "3:", "4:", "5:"}));
  EXPECT_EQ(step->Log.LogFilePath, logPath) << "step 2's log goes on";
}

// Each row lists the requests expected on COM5, those expected on COM1, and the modules in the
// order their offset is written. For T800 the reads (Cmd1 3) come first, then for 64, 32 and 40 in
// turn one write (Cmd1 6) followed by two 0x62 requests. The reference gets a single Cmd1 4 for
// T800, but a 3 before it for the other two products.
TEST_F(Step3Test, TempOffsetRunsEachProductsSequenceAgainstTheReference) {
  struct Case {
    const char* product;
    std::vector<Request> stack;
    std::vector<Request> reference;
    std::vector<int> written;
  } cases[] = {
      {"T800",
       {{3, 40}, {3, 40}, {3, 32}, {3, 64}, {3, 64}, {6, 64}, {0x62, 64}, {0x62, 64}, {6, 32}, {0x62, 32},
        {0x62, 32}, {6, 40}, {0x62, 40}, {0x62, 40}},
       {{4, 64}},
       {64, 32, 40}},
      {"930A",
       {{3, 40}, {3, 40}, {3, 64}, {6, 40}, {0x62, 40}, {0x62, 40}, {6, 64}, {0x62, 64}, {0x62, 64}},
       {{3, 64}, {4, 64}},
       {40, 64}},
      {"KR9B",
       {{3, 40}, {3, 40}, {3, 68}, {3, 64}, {6, 40}, {0x62, 40}, {0x62, 40}, {6, 68}, {0x62, 68}, {0x62, 68},
        {6, 64}, {0x62, 64}, {0x62, 64}},
       {{3, 64}, {4, 64}},
       {40, 68, 64}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.product);
    Open(c.product);
    // The COM1 server is kept from one case to the next, so requests of the product before would
    // otherwise be counted. The stack's server is new after Open and needs no clearing.
    Reference().ClearRequests();
    reference.SetValue(-1.25f);
    testing_support::ScriptedUi ui;
    ui.Expect("Click OK when K9300 on COM1 is available", platform::IDOK, std::string("COM5"));
    // Runs while the box is on screen and proves the order: the reference must not be addressed
    // before the operator has confirmed that it is available.
    ui.WhileBoxShows([&](const std::string&) { EXPECT_TRUE(Reference().Requests().empty()) << "box first"; });
    step->OnBnClickedTempOffset();
    EXPECT_EQ(step->StatusText, "Temp offset complete");
    EXPECT_EQ(step->GroupCaption[0], "1: Done");
    EXPECT_EQ(Sent(Stack()), c.stack);
    EXPECT_EQ(Sent(Reference()), c.reference);
    // Reads back the eight bytes at 0x410 in the EEPROM of the modules written to. They must hold
    // the reference's value and its complement, so a write that was sent but not taken up fails
    // here.
    for (int module : c.written) {
      EXPECT_EQ(Slice(stack->Eeprom(static_cast<uint8_t>(module)), 0x410, 8), OffsetBlock(-1.25f)) << module;
    }
    // The run talks to COM1 in between, so the link has to be put back on the product's port for
    // the tests that follow.
    EXPECT_EQ(step->Link.LinkPortName, "COM5");
    EXPECT_NE(Log().find(" Temp offset complete\r\n"), std::string::npos);
  }
}

// In the first four cases no usable value comes from the reference, so no write may go out. In the
// last the value is good and the write to module 64 goes out, but the 0x62 answer is cut short, so
// the run ends after that one write.
TEST_F(Step3Test, TempOffsetFailsWithoutAGoodReferenceOrAWholeBlock) {
  struct Case {
    const char* name;
    std::function<void(Step3Test&)> fault;
    size_t writes;  // temperature-offset writes that went out
  } cases[] = {
      {"silent reference", [](Step3Test& t) { t.Reference().AddFault({sim::Fault::Kind::NoReply, 0, 0, -1}); }, 0},
      {"reference with a status",
       [](Step3Test& t) { t.Reference().AddFault({sim::Fault::Kind::GStat, 0x01, 0, -1}); }, 0},
      {"reference not a number", [](Step3Test& t) { t.reference.SetValue(std::nanf("")); }, 0},
      {"reference infinite", [](Step3Test& t) { t.reference.SetValue(INFINITY); }, 0},
      {"short offset block", [](Step3Test& t) { t.Stack().AddFault({sim::Fault::Kind::ShortFrame, 0, 24, 1, 0x62}); },
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Open("T800");
    // Taken from the new stack before the run. Module 64 is the one to watch because it is the
    // first that T800 writes to.
    const Bytes before = Slice(stack->Eeprom(64), 0x410, 8);
    // Must come before the fault: the reference is shared by the cases, and a NaN or infinity from
    // the case before would still be set. The two cases that change the value then override this
    // one.
    reference.SetValue(2.0f);
    c.fault(*this);
    testing_support::ScriptedUi ui;
    ui.Expect("Click OK when K9300 on COM1 is available");
    step->OnBnClickedTempOffset();
    // The reference's server outlives the case, so its faults have to be removed before the next
    // one runs.
    Reference().ClearFaults();
    EXPECT_EQ(step->StatusText, "Temp offset failed");
    EXPECT_EQ(step->GroupCaption[0], "1: Failed");
    size_t writes = 0;
    // The comparison adds 1 for a Cmd1 of 6 and 0 for other requests, which counts the offset
    // writes whatever module they went to.
    for (auto [cmd1, module] : Sent(Stack())) writes += cmd1 == 6;
    EXPECT_EQ(writes, c.writes);
    EXPECT_EQ(Slice(stack->Eeprom(64), 0x410, 8), before) << "the offsets in use are kept";
    EXPECT_EQ(step->Link.LinkPortName, "COM5");
    EXPECT_NE(Log().find(" Temp offset failed\r\n"), std::string::npos);
  }
}

TEST_F(Step3Test, TempOffsetLooksOnlyAtTheTestedSteps) {
  // 930A: the read of module 64 before the box is not looked at...
  Open("930A");
  // Drops one answer to Cmd1 3 from module 64. For 930A that is the third request, after the two
  // reads of module 40.
  Stack().AddFault({sim::Fault::Kind::NoReply, 0, 0, 1, 0x03, 64});
  {
    testing_support::ScriptedUi ui;
    ui.Expect("Click OK when K9300 on COM1 is available");
    step->OnBnClickedTempOffset();
  }
  EXPECT_EQ(step->StatusText, "Temp offset complete");
  // ...the second read of module 40 is, and ends the run before the box.
  Stack().ClearRequests();
  // The last 1 lets the first matching read through, so the fault hits the second read of module
  // 40.
  Stack().AddFault({sim::Fault::Kind::NoReply, 0, 0, 1, 0x03, 40, 1});
  step->OnBnClickedTempOffset();
  EXPECT_EQ(step->StatusText, "Temp offset failed");
  // Two requests are the two reads of module 40; the read of module 64 that would follow was not
  // sent.
  EXPECT_EQ(Stack().RequestCount(), 2u);

  // A product without a temperature offset: nothing is sent and group 1 keeps its caption.
  Open("RACK");
  Stack().ClearRequests();
  step->OnBnClickedTempOffset();
  EXPECT_EQ(step->StatusText, "Temp offset not performed (product not compatible, e.g. QRX VLT Rack)");
  EXPECT_EQ(step->GroupCaption[0], "1:");
  EXPECT_EQ(Stack().RequestCount(), 0u);
}

// How a module answers in the tables below.
enum class Answer { Good, Failing, Silent, GeneralStatus };

const char* Name(Answer a) {
  switch (a) {
    case Answer::Good: return "good";
    case Answer::Failing: return "failing";
    case Answer::Silent: return "silent";
    default: return "general status";
  }
}

// Failing is built into the simulated modules before Open, while Silent and GeneralStatus are
// faults added to the running server. Only Good may pass; the other three have to give the same
// failed texts and captions.
TEST_F(Step3Test, NoAnswerNeverPassesTheSdCardOrUsbIsolation) {
  for (Answer a : {Answer::Good, Answer::Failing, Answer::Silent, Answer::GeneralStatus}) {
    SCOPED_TRACE(Name(a));
    auto modules = sim::StackSim::ProductStack("T800");
    for (auto& m : modules) {
      if (m.address == 32 && a == Answer::Failing) m.sdCardStatus = 0x50;
      if (m.address == 24 && a == Answer::Failing) m.usbIsolationBroken = true;
    }
    Open("T800", modules);
    if (a == Answer::Silent) {
      // The first fault is keyed to Cmd1 0x51 and hits the SD card check. The second is limited to
      // Cmd1 4 at module 24, the read of the USB test, so the setup requests to module 40 are
      // still answered.
      Stack().AddFault({sim::Fault::Kind::NoReply, 0, 0, -1, 0x51});
      Stack().AddFault({sim::Fault::Kind::NoReply, 0, 0, -1, 0x04, 24});
    } else if (a == Answer::GeneralStatus) {
      Stack().AddFault({sim::Fault::Kind::GStat, 0x01, 0, -1, 0x51});
      Stack().AddFault({sim::Fault::Kind::GStat, 0x01, 0, -1, 0x04, 24});
    }
    const bool pass = a == Answer::Good;
    testing_support::ScriptedUi ui;
    ui.Expect("Insert SD Card, then click OK (COM5)");
    step->OnBnClickedSdCardCheck();
    EXPECT_EQ(step->StatusText, pass ? "SD Card cabling test passed" : "SD Card cabling test failed");
    EXPECT_EQ(step->GroupCaption[2], pass ? "3: Done" : "3: Failed");

    // Drops the SD card check's requests, so that the sequence compared below is the USB test's
    // alone.
    Stack().ClearRequests();
    step->OnBnClickedUsbIsolationTest();
    EXPECT_EQ(step->StatusText, pass ? "USB Isolation Test Passed" : "USB Isolation Test Failed");
    EXPECT_EQ(step->GroupCaption[1], pass ? "2: Done" : "2: Failed");
    // Setup 4, a read, and only after a read that found the USB isolated: setup 3 and a read.
    const std::vector<Request> full = {{0x40, 40}, {4, 24}, {0x40, 40}, {4, 24}};
    // Both setups use Cmd1 0x40 to module 40, so the two halves of the full sequence look alike. A
    // run that does not pass must stop after the first half, with the second setup not sent.
    EXPECT_EQ(Sent(Stack()), pass ? full : std::vector<Request>(full.begin(), full.begin() + 2));
    const std::string log = Log();
    EXPECT_NE(log.find(pass ? " SD Card cabling test passed\r\n" : " SD Card cabling test failed\r\n"),
              std::string::npos);
    EXPECT_NE(log.find(pass ? " USB Isolation Test Passed\r\n" : " USB Isolation Test Failed\r\n"), std::string::npos);
  }
  // A communication module that does not take the USB setup is reported and the test goes on.
  Open("T800");
  // Loses one answer to Cmd1 0x40, the first setup. The box reports it, and the reads, which are
  // still answered, decide the result.
  Stack().AddFault({sim::Fault::Kind::NoReply, 0, 0, 1, 0x40});
  testing_support::ScriptedUi ui;
  ui.Expect("ERROR selecting USB Setup COM5");
  step->OnBnClickedUsbIsolationTest();
  EXPECT_EQ(step->StatusText, "USB Isolation Test Passed");
}

// Seven runs: Good, Silent and GeneralStatus for both commands, Failing once. In the Failing run
// all requests are answered and just the battery is missing, so the power cycle between setting
// and reading is what must reveal it.
TEST_F(Step3Test, NoAnswerNeverPassesTheClock) {
  for (Answer a : {Answer::Good, Answer::Failing, Answer::Silent, Answer::GeneralStatus}) {
    for (int command : {0, 1}) {  // the setting of the test date, the read after the power cycle
      // The missing battery does not depend on which request is hit, so a second run would repeat
      // the first.
      if (command == 1 && a == Answer::Failing) continue;
      SCOPED_TRACE(std::string(Name(a)) + (command ? " read" : " set"));
      auto modules = sim::StackSim::ProductStack("T800");
      for (auto& m : modules) {
        if (m.address == 32) m.rtcBattery = a != Answer::Failing;
      }
      Open("T800", modules);
      testing_support::ScriptedUi ui;
      // A test that passed before must not stay on screen.
      step->StatusText = "RTC programming and battery backup test passed";
      step->GroupCaption[3] = "4: Done";
      // The last argument picks which Cmd1 7 request is hit: 0 is the setting of the date, 1 the
      // read after the power cycle.
      if (a == Answer::Silent) Stack().AddFault({sim::Fault::Kind::NoReply, 0, 0, 1, 0x07, -1, command});
      if (a == Answer::GeneralStatus) Stack().AddFault({sim::Fault::Kind::GStat, 0x01, 0, 1, 0x07, -1, command});
      // When the setting itself gets no good answer, the test must end before asking the operator
      // to remove power, so no boxes are scripted for it.
      const bool boxes = !(command == 0 && (a == Answer::Silent || a == Answer::GeneralStatus));
      if (boxes) {
        ui.Expect("Remove all power (batteries and disconnect USB)\nfrom T8.  Wait 30 seconds, then click OK.\nCOM5");
        ui.Expect("Apply power to T8 COM5");
        ui.WhileBoxShows([&](const std::string& text) {
          // Matches the start of the text, so the stack is cycled at the second box, after the
          // setting and before the read.
          if (text.rfind("Apply", 0) == 0) stack->PowerCycle();
        });
      }
      step->OnBnClickedRtcBatteryBackup();
      const bool pass = a == Answer::Good;
      EXPECT_EQ(step->StatusText, pass ? "RTC programming and battery backup test passed"
                                       : "RTC programming and battery backup test failed");
      EXPECT_EQ(step->GroupCaption[3], pass ? "4: Done" : "4: Failed");
      EXPECT_NE(Log().find(pass ? " RTC programming and battery backup test passed\r\n"
                                : " RTC programming and battery backup test failed\r\n"),
                std::string::npos);
    }
  }
}

// The counts show where the run ends: the comm board fails at request 4, graphics at 7, QVI at 9,
// and a full run takes 15. The fault for Cmd1 0x7F in the first row leaves the run whole.
TEST_F(Step3Test, QuickTestStopsAtTheFirstModuleWithoutAGoodAnswer) {
  struct Case {
    const char* name;
    sim::Fault fault;
    const char* status;
    size_t sent;
  } cases[] = {
      {"all good", {sim::Fault::Kind::NoReply, 0, 0, 1, 0x7F}, "Quick test passed for all modules", 15},
      {"graphics silent", {sim::Fault::Kind::NoReply, 0, 0, 1, 0x04, 17}, "Graphics quick test failed", 7},
      {"QVI identify with a status", {sim::Fault::Kind::GStat, 0x01, 0, 1, 0x02, 65}, "QVI quick test failed", 9},
      {"comm board failing", {sim::Fault::Kind::IStat, 0x05, 0, 1, 0x04, 40}, "Comm Board quick test failed", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Open("T802");
    Stack().AddFault(c.fault);
    step->OnBnClickedQuickTest();
    EXPECT_EQ(step->StatusText, c.status);
    EXPECT_EQ(Stack().RequestCount(), c.sent);
    // Unlike groups 1 to 4, a failure here leaves the caption as it was; the status line and the
    // log carry the result.
    EXPECT_EQ(step->GroupCaption[4], c.sent == 15 ? "5: Done" : "5:");
    EXPECT_EQ(step->Link.LinkBaudRate, 115200);
    EXPECT_NE(Log().find(std::string(" ") + c.status + "\r\n"), std::string::npos);
  }
  // Not a T8: nothing is sent and the status line stays.
  Open("930A");
  step->StatusText = "Temp offset complete";
  step->OnBnClickedQuickTest();
  EXPECT_EQ(Stack().RequestCount(), 0u);
  EXPECT_EQ(step->StatusText, "Temp offset complete");
}

TEST_F(Step3Test, WithoutAStepTwoLogStepThreeStartsItsOwn) {
  Open("T800");
  step->Log.LogFilePath.clear();  // reached by Skip to Tests: nothing handed over
  // The space and the slash must both become underscores in the log's name, giving a_b_c; a slash
  // left in would be taken as a folder.
  state.ProductSerialNumber = "a b/c";
  step = std::make_unique<Productize3Steps>(state);
  // Cleared after the step is built but before OnInitDialog, so the test also requires that the
  // constructor does not take over the old path.
  state.ProductizeLogPath.clear();
  step->OnInitDialog();
  testing_support::ScriptedUi ui;
  ui.Expect("Insert SD Card, then click OK (COM5)");
  step->OnBnClickedSdCardCheck();
  const std::string path = step->Log.LogFilePath;
  EXPECT_EQ(std::filesystem::path(path).parent_path(), std::filesystem::path(platform::ProgramFolder()));
  // Compares the start of the name alone, because what follows the port is not fixed by this test.
  EXPECT_EQ(std::filesystem::path(path).filename().string().rfind("T800_a_b_c_COM5_", 0), 0u) << path;
  EXPECT_NE(ReadAll(path).find(" SD Card cabling test passed\r\n"), std::string::npos);
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace productize_test
