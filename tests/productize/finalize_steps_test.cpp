// The finalization form's steps against finished products on the simulated stack.

#include "productize/finalize_steps.h"
#include "tests/productize/productize_fixture.h"

namespace productize_test {
namespace {

// Where the tests plant and look for the shipping mark in a module's EEPROM: 0xA5 is a marked
// module, 0 a cleared one.
constexpr uint32_t kDnsAt = 0x50;

// Drives the form's steps without a window: tests set the public text fields, call the button
// handlers and read the fields back. One form object lasts through a test, so what an earlier
// stack left in it is part of what is tested.
class FinalizeTest : public BenchTest {
 protected:
  std::unique_ptr<FinalizeSteps> form = std::make_unique<FinalizeSteps>(state);

  // Puts a new simulated stack on the line and runs the connection check on it. It can be called
  // again within a test to change stacks under the same form.
  void Connect(std::vector<sim::SimModule> modules) {
    Serve(std::move(modules));
    form->PortText = "COM5";
    form->BaudText = "115200";
    form->OnBnClickedCheckConnection();
  }
  std::vector<int> Modules() {
    std::vector<int> addresses;
    for (const auto& m : stack->Modules()) addresses.push_back(m.address);
    return addresses;
  }
  // Marks every module not to be shipped.
  void MarkAll() {
    for (int module : Modules()) stack->SetEeprom(static_cast<uint8_t>(module), 8, kDnsAt, {0xA5});
  }
  uint8_t Dns(int module) { return stack->Eeprom(static_cast<uint8_t>(module))[kDnsAt]; }
};

TEST_F(FinalizeTest, CheckConnectionDecidesProductAndGroupsAnewForEveryStack) {
  Connect(sim::StackSim::ProductStack("T800"));
  EXPECT_EQ(form->Link.ProductIdText, "T800");
  EXPECT_EQ(form->ConnectText, "Product Connected (COM5)");
  EXPECT_EQ(form->Link.StackSerialText, "Q1234567") << "module 64's serial is shown";
  EXPECT_TRUE(form->SerialGroupEnabled) << "module 40 reported the placeholder";
  EXPECT_TRUE(form->DisplayGroupEnabled);
  EXPECT_TRUE(form->ShippingGroupEnabled);

  // The next stack: a transmitter with its serial number written and no product
  // block of its own. Nothing of the T800 carries over.
  auto modules = sim::StackSim::ProductStack("930A");
  // This stack differs from the first in both respects: the serial number is a real one, so the
  // serial group must go off, and the empty product block must blank the product text instead of
  // leaving T800.
  modules[0].ownerSerial = "Q7654321";
  modules[0].productId.clear();
  Connect(modules);
  EXPECT_EQ(form->Link.ProductIdText, "");
  EXPECT_FALSE(form->SerialGroupEnabled);
  EXPECT_FALSE(form->DisplayGroupEnabled);
  EXPECT_TRUE(form->ShippingGroupEnabled);

  testing_support::ScriptedUi ui;
  ui.Expect("Device not found");
  Stack().AddFault({sim::Fault::Kind::NoReply, 0, 0, -1});
  // A failed check also has to undo the good one before it: product and serial texts are emptied
  // and the shipping group goes off.
  form->OnBnClickedCheckConnection();
  EXPECT_EQ(form->Link.ProductIdText, "");
  EXPECT_EQ(form->Link.StackSerialText, "");
  EXPECT_FALSE(form->ShippingGroupEnabled);
  ui.Verify();

  ui.Expect("Device not found");
  form->PortText.clear();
  // The fault is lifted first, so the box can only come from the empty port name. With no port
  // chosen the check must stop before it sends a request.
  Stack().ClearFaults();
  Stack().ClearRequests();
  form->OnBnClickedCheckConnection();
  EXPECT_EQ(Stack().RequestCount(), 0u);
}

TEST_F(FinalizeTest, ClearDoNotShipFollowsTheProductRow) {
  // The lists are in the order the modules are written, not sorted. A product with an empty list
  // gets no write and no result text.
  struct Case {
    const char* product;
    std::vector<int> cleared;
  } cases[] = {
      {"T800", {40, 64, 16, 17, 24, 32, 65}}, {"T802", {40, 64, 16, 17, 24, 32, 65}}, {"930A", {64, 40}},
      {"932C", {64, 40}}, {"930D", {64, 40, 67}}, {"932D", {64, 40, 67}}, {"KR9B", {64, 40, 68}}, {"9300", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.product);
    Connect(sim::StackSim::ProductStack(c.product));
    MarkAll();
    form->DnsText.clear();
    // Connecting and marking come before this, so the recorded requests belong to the clear step
    // alone.
    Stack().ClearRequests();
    form->OnBnClickedClearDoNotShip();
    EXPECT_EQ(form->DnsText, c.cleared.empty() ? "" : "DO NOT SHIP: 0");
    std::vector<int> order;
    for (const Bytes& r : Stack().Requests()) {
      if (r[kCmd2] & 0x80) order.push_back(sim::RequestDestinationModule(r));  // the writes
    }
    // Compares the sequence as well as the set: a module written twice, left out or out of turn
    // fails here.
    EXPECT_EQ(order, c.cleared);
    for (int module : Modules()) {
      const bool cleared = std::find(c.cleared.begin(), c.cleared.end(), module) != c.cleared.end();
      EXPECT_EQ(Dns(module), cleared ? 0 : 0xA5) << module;
    }
  }
}

TEST_F(FinalizeTest, AStuckDoNotShipByteStopsWhereItIsTested) {
  // T800: module 24's byte is tested; 64's is not.
  for (int stuck : {24, 64}) {
    SCOPED_TRACE(stuck);
    auto modules = sim::StackSim::ProductStack("T800");
    for (auto& m : modules) {
      // The simulated byte ignores writes, so the write is acknowledged while the mark stays at
      // 0xA5. Only reading it back can reveal that.
      if (m.address == stuck) m.stuckEeprom.insert(kDnsAt);
    }
    Connect(modules);
    MarkAll();
    testing_support::ScriptedUi ui;
    if (stuck == 24) ui.Expect("ERROR did not clear DNS");
    form->OnBnClickedClearDoNotShip();
    EXPECT_EQ(form->DnsText, stuck == 24 ? "ERROR" : "DO NOT SHIP: 0");
    EXPECT_EQ(Dns(stuck), 0xA5);
    // The T800 order is 40, 64, 16, 17, 24, 32, 65. A stop at 24 leaves 32 and 65 marked, while a
    // stuck 64 goes unnoticed and the run continues to 32.
    EXPECT_EQ(Dns(32), stuck == 24 ? 0xA5 : 0) << "modules after the failure stay untouched";
    EXPECT_EQ(Dns(40), 0) << "modules already cleared stay cleared";
  }
  Connect(sim::StackSim::ProductStack("KR9B"));
  testing_support::ScriptedUi ui;
  ui.Expect("ERROR writing DNS = 0");
  // KR9B is written in the order 64, 40, 68, so a fault on module 40 strikes after the first
  // module is done.
  Stack().AddFault({sim::Fault::Kind::NoReply, 0, 0, 1, 0x62, 40});
  form->OnBnClickedClearDoNotShip();
  ui.Verify();
  ui.Expect("ERROR reading EE");
  Stack().AddFault({sim::Fault::Kind::GStat, 0x01, 0, 1, 0x62, 64, 1});
  form->OnBnClickedClearDoNotShip();
  EXPECT_EQ(form->DnsText, "ERROR");
}

TEST_F(FinalizeTest, DisplayDefaultsOnlyForAT8) {
  Connect(sim::StackSim::ProductStack("T802"));
  form->OnBnClickedSetDisplayDefaults();
  EXPECT_EQ(form->DisplayText, "Brightness: 90  Contrast: 55  Timer: 0");
  // The step leaves its last destination, module 16, in the form's address, and the loop below
  // checks that its EEPROM writes went nowhere else.
  EXPECT_EQ(form->Address, (stAddress {128, 128, 40, 40, 128, 16})) << "kept for the commands that follow";
  for (const Bytes& r : Stack().Requests()) {
    if (r[kCmd1] == 0x62 && (r[kCmd2] & 0x80)) {
      EXPECT_EQ(sim::RequestDestinationModule(r), 16);
    }
  }

  // Emptied by hand so that the text left from the T802 cannot be taken for a result of the 930B.
  form->DisplayText.clear();
  Connect(sim::StackSim::ProductStack("930B"));
  Stack().ClearRequests();
  form->OnBnClickedSetDisplayDefaults();
  EXPECT_EQ(Stack().RequestCount(), 0u);
  EXPECT_EQ(form->DisplayText, "");
}

TEST_F(FinalizeTest, TheSerialNumberWrittenMustFitItsField) {
  Connect(sim::StackSim::ProductStack("T800"));
  // One character too few and one too many for the field of 10. Both are refused before anything
  // is sent.
  for (const char* serial : {"", "12345678901"}) {
    SCOPED_TRACE(serial);
    testing_support::ScriptedUi ui;
    ui.Expect("Serial Number must be 1 to 10 characters");
    form->Link.StackSerialText = serial;
    Stack().ClearRequests();
    form->OnBnClickedWriteSerialNumber();
    EXPECT_EQ(Stack().RequestCount(), 0u);
  }
  // Exactly 10 characters, the longest that fits, so all ten bytes of the field are compared.
  form->Link.StackSerialText = "Q000000077";
  form->OnBnClickedWriteSerialNumber();
  const Bytes eeprom = stack->Eeprom(64);
  EXPECT_EQ(std::string(eeprom.begin(), eeprom.begin() + 10), "Q000000077") << "module 64's own serial";
  // The address ends on module 40 although the serial number went to module 64, so the EEPROM of
  // 40 is checked to still hold its own number.
  EXPECT_EQ(form->Address.DstMod, 40);
  const Bytes comm = stack->Eeprom(40);
  EXPECT_EQ(std::string(comm.begin(), comm.begin() + 8), "C1000001") << "no other module is written";

  testing_support::ScriptedUi ui;
  ui.Expect("ERROR Serial Number not written");
  Stack().AddFault({sim::Fault::Kind::NoReply});
  form->OnBnClickedWriteSerialNumber();
}

// No stack is served: choosing a port only copies the text into the shared state, from where other
// forms can take it.
TEST_F(FinalizeTest, ChoosingAPortMakesItTheCurrentPort) {
  form->PortText = "COM12";
  form->OnSelChangePort();
  EXPECT_EQ(state.CurrentPort, "COM12");
}

}  // namespace
}  // namespace productize_test
