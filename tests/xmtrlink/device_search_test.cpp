// Finding the transmitter over the ports and over RS485 addresses, and changing its
// network address. Every port from COM1 to COM100 is mapped first, so the walks
// never reach a real one.

#include <chrono>

#include "sim/k9300_sim.h"
#include "sim/sim_port.h"
#include "sim/stack_sim.h"
#include "tests/xmtrlink/xmtr_test_support.h"

namespace xmtr_test {
namespace {

using Clock = std::chrono::steady_clock;

// Only the network and module address are set; everything else about the module keeps the defaults
// of SimModule. With (7, 64) neither number is 40, which makes it a device that answers but is not
// taken for the transmitter.
sim::SimModule OtherDevice(uint8_t network, uint8_t module) {
  sim::SimModule m;
  m.net = network;
  m.address = module;
  return m;
}

// Only the network differs from the default configuration. The module stays at its default, which
// is why the tests that use this still expect module 40 in CommModule.
sim::K9300Config AtNetwork(uint8_t network) {
  sim::K9300Config config;
  config.network = network;
  return config;
}

// What the walk starts from: the main window's search clears these.
void StartSearch(cXmtrComm& comm) {
  // A 0 in FoundPorts stands for no port, so a test can read FoundPorts[0] == 0 as "nothing
  // answered". PortNumberIndex and PortText name the same port in two forms and must agree; a test
  // that starts elsewhere sets both again after this call.
  comm.FoundPortCount = 0;
  comm.FoundPorts.fill(0);
  comm.PortNumberIndex = 1;
  XmtrApp().PortText = "COM1";
}

class DeviceSearchTest : public XmtrTest {
 protected:
  // Runs before the test body, so a SimPort made there takes over just its own name and the other
  // ports stay dead.
  void SetUp() override { MapAllPortsToNothing(); }
};

// COM1 and COM2 do not open, COM3 answers as another device, COM4 opens but stays silent, and COM5
// is the transmitter, so one walk meets each kind of port before it succeeds.
TEST_F(DeviceSearchTest, PortWalkPassesOtherDevicesAndSilentPorts) {
  sim::StackSim other({OtherDevice(7, 64)});
  SilentDevice silent;
  sim::K9300Sim transmitter(AtNetwork(12));
  // Declared after the devices they serve, so the ports are destroyed before them.
  sim::SimPort com3(other, "COM3"), com4(silent, "COM4"), com5(transmitter, "COM5");
  ASSERT_TRUE(com3.Ok() && com4.Ok() && com5.Ok());
  cXmtrComm comm;
  StartSearch(comm);

  EXPECT_TRUE(comm.FindDeviceOnPorts(kBlock));
  EXPECT_EQ(app.PortText, "COM5");
  EXPECT_EQ(Setting("Port"), "COM5");
  EXPECT_EQ(Setting("CommBoardAddress"), "12");
  EXPECT_EQ(Setting("CommModule"), "40");
  EXPECT_EQ(comm.FoundAddress, 12);
  EXPECT_EQ(comm.ModuleAddress, 40);
  EXPECT_EQ(comm.FirmwareVersionText, "01.00");
  // The table holds the ports that answered, not just the transmitter's: COM3 is in it with the
  // wrong device, while silent COM4 is not.
  EXPECT_EQ(comm.FoundPortCount, 2);
  EXPECT_EQ(comm.FoundPorts[0], 3);
  EXPECT_EQ(comm.FoundPorts[1], 5);
  EXPECT_EQ(comm.PortNumberIndex, 5);
  // One identify is enough to pass over a device that answers. The second try seen on COM4 is made
  // only when the first gets no reply.
  EXPECT_EQ(com3.Server().RequestCount(), 1u);
  EXPECT_EQ(com4.Server().RequestCount(), 2u) << "the first exchange on a newly selected port is made twice";
  EXPECT_EQ(com5.Server().RequestCount(), 2u) << "identify, then the firmware read";
}

// A 40 in either place is enough: network 40 with module 64 counts, and so does network 9 with
// module 40. CommModule then takes the module that answered, 64 in the first row, not a fixed 40.
TEST_F(DeviceSearchTest, WhichRoutesCountAsTheTransmitter) {
  struct Case {
    const char* name;
    uint8_t network, module;
    bool found;
    const char* commModule;
  } cases[] = {
      {"network 40, module 64", 40, 64, true, "64"},
      {"network 9, module 40", 9, 40, true, "40"},
      {"network 9, module 64", 9, 64, false, "<missing>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The last row expects CommModule to be missing after the first two wrote it, so settings must
    // not carry over from row to row.
    platform::SetProfileFactory({});
    sim::StackSim device({OtherDevice(c.network, c.module)});
    sim::SimPort com5(device, "COM5");
    cXmtrComm comm;
    StartSearch(comm);
    app.PortText = "COM5";
    comm.PortNumberIndex = 5;
    EXPECT_EQ(comm.FindDeviceOnPorts(kBlock), c.found);
    EXPECT_EQ(Setting("CommModule"), c.commModule);
    EXPECT_EQ(Setting("Port"), "COM5") << "written when the port answered";
  }
}

// The walk goes once through all the ports, steps from 100 back to 1 and stops there with
// PortsWrapped at 1. The Port setting stays missing because it is written only for a port that
// answered.
TEST_F(DeviceSearchTest, NoAnswerOnAnyPort) {
  cXmtrComm comm;
  StartSearch(comm);
  auto start = Clock::now();
  EXPECT_FALSE(comm.FindDeviceOnPorts(kBlock));
  // For 100 ports this allows 10 ms each on average, so a wait for a reply on ports that never
  // opened would show.
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(1)) << "missing ports fail at once";
  EXPECT_EQ(app.PortText, "COM1");
  EXPECT_EQ(comm.PortNumberIndex, 1);
  EXPECT_EQ(comm.PortsWrapped, 1);
  EXPECT_EQ(Setting("Port"), "<missing>");
}

TEST_F(DeviceSearchTest, AnotherDeviceOnTheLastPortEndsTheWalk) {
  sim::StackSim other({OtherDevice(7, 64)});
  sim::SimPort com100(other, "COM100");
  ASSERT_TRUE(com100.Ok());
  cXmtrComm comm;
  StartSearch(comm);
  // COM99 does not open, so the walk takes a single step to COM100. The wrong device there must
  // end the search at the wrap to 1 instead of sending it round through COM1 again.
  comm.PortNumberIndex = 99;
  app.PortText = "COM99";
  EXPECT_FALSE(comm.FindDeviceOnPorts(kBlock));
  EXPECT_EQ(comm.FoundPortCount, 1);
  EXPECT_EQ(comm.FoundPorts[0], 100);
  EXPECT_EQ(comm.PortsWrapped, 1);
  EXPECT_EQ(comm.PortNumberIndex, 1);
  EXPECT_EQ(app.PortText, "COM1");
  // The setting keeps the last port that answered, in the prefixed form used from COM10 up,
  // although PortText has already gone back to COM1.
  EXPECT_EQ(Setting("Port"), "\\\\.\\COM100");
  EXPECT_EQ(com100.Server().RequestCount(), 1u);
}

TEST_F(DeviceSearchTest, AFullTableOfFoundPortsIsNeverWrittenPast) {
  sim::K9300Sim transmitter;
  sim::SimPort com5(transmitter, "COM5");
  cXmtrComm comm;
  // 7 is a port this test does not use: it cannot match COM5, and an overwritten slot would show.
  comm.FoundPorts.fill(7);
  comm.FoundPortCount = 100;
  comm.PortNumberIndex = 5;
  app.PortText = "COM5";
  // A full table does not stop the search from succeeding; the port is just not recorded. That is
  // why 5 has to be put into slot 0 by hand before the second search.
  EXPECT_TRUE(comm.FindDeviceOnPorts(kBlock));
  EXPECT_EQ(comm.FoundPortCount, 100);
  EXPECT_EQ(comm.FoundPorts[99], 7);
  // A port this search already had its answer from is not taken twice.
  comm.FoundPorts[0] = 5;
  EXPECT_FALSE(comm.FindDeviceOnPorts(kBlock));
}

// Both replies carry 41 data bytes. The first is cut right behind them, the second claims 200, and
// in neither case may bytes outside the reply be taken as an address.
TEST_F(DeviceSearchTest, ReplyTooShortForItsRouteNamesNoDevice) {
  Bytes routeCut = ReplyFrame(Bytes(41, 0));
  routeCut.resize(kHeaderSize + 41);  // whole through its data, the route left off
  Bytes pastTheFrame = ReplyFrame(Bytes(41, 0));
  pastTheFrame[kLength] = 200;  // the route would lie far past the frame
  struct Case {
    const char* name;
    Bytes reply;
    uint8_t foundPort;  // the port counted as having answered (0: none)
  } cases[] = {
      {"a reply without its route", routeCut, 5},
      {"a length past the bytes that came: no reply", pastTheFrame, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CannedDevice liar;
    liar.Set(c.reply);
    sim::SimPort com5(liar, "COM5");
    cXmtrComm comm;
    StartSearch(comm);
    comm.PortNumberIndex = 5;
    app.PortText = "COM5";
    // A marker: if it is still 3 after the search, no address was taken from the bad reply.
    comm.FoundAddress = 3;
    EXPECT_FALSE(comm.FindDeviceOnPorts(kBlock));
    EXPECT_EQ(comm.FoundAddress, 3);
    EXPECT_EQ(comm.FoundPorts[0], c.foundPort);
  }
}

// The Port setting shows that the identify was answered and the failure came after it. The two
// address settings are written only once the firmware read has succeeded, so a half-finished
// search leaves no address behind.
TEST_F(DeviceSearchTest, FirmwareReadFailureWritesNoAddresses) {
  sim::K9300Sim transmitter;
  sim::SimPort com5(transmitter, "COM5");
  com5.Server().AddFault({sim::Fault::Kind::NoReply, 0, 0, 1, 0x02, -1, 1});
  cXmtrComm comm;
  StartSearch(comm);
  comm.PortNumberIndex = 5;
  app.PortText = "COM5";
  EXPECT_FALSE(comm.FindDeviceOnPorts(kBlock));
  EXPECT_EQ(Setting("Port"), "COM5");
  EXPECT_EQ(Setting("CommBoardAddress"), "<missing>");
  EXPECT_EQ(Setting("CommModule"), "<missing>");
}

TEST_F(DeviceSearchTest, SelectPortByNumber) {
  cXmtrComm comm;
  const std::pair<int, const char*> cases[] = {
      {1, "COM1"}, {9, "COM9"}, {10, "\\\\.\\COM10"}, {100, "\\\\.\\COM100"}, {0, "kept"}, {101, "kept"},
  };
  for (auto [number, name] : cases) {
    app.PortText = "kept";
    comm.PortNumberIndex = static_cast<uint8_t>(number);
    comm.SelectPortByNumber();
    EXPECT_EQ(app.PortText, name) << number;
  }
}

// A scan runs from its start address up to 254 in one call and returns 0 when nothing answers.
// From 250 it probes five addresses and leaves NextScanAddress at 255; a start at 255 probes that
// one address and stays there.
TEST_F(DeviceSearchTest, Rs485ProbesWithoutADevice) {
  SilentDevice silent;
  sim::SimPort com2(silent, "COM2");
  ASSERT_TRUE(com2.Ok());
  struct Case {
    uint8_t start;
    std::vector<uint8_t> probed;
    uint8_t next;
  } cases[] = {
      {250, {250, 251, 252, 253, 254}, 255},
      // 255 is probed once; there is no address after it to go on with.
      {255, {255}, 255},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.start));
    // Both rows share COM2, so the requests of the first must go before the second is counted.
    com2.Server().ClearRequests();
    cXmtrComm comm;
    StartSearch(comm);
    EXPECT_EQ(comm.FindRs485Address(c.start), 0);
    EXPECT_EQ(comm.NextScanAddress, c.next);
    EXPECT_EQ(comm.PortsWrapped, 0);
    std::vector<uint8_t> probed;
    for (const Bytes& request : com2.Server().Requests()) probed.push_back(sim::RequestDestinationNetwork(request));
    EXPECT_EQ(probed, c.probed) << "one whole walk, COM2 once, per address";
    EXPECT_EQ(Setting("CommBoardAddress"), "<missing>");
  }
}

// The probes to 250 and 251 reach the port but get no answer from a device at 252; the third one
// does. NextScanAddress moves on to 253, past the hit, so a later scan would not find the same
// device again.
TEST_F(DeviceSearchTest, Rs485FindsTheTransmitterAtItsAddress) {
  sim::K9300Sim transmitter(AtNetwork(252));
  sim::SimPort com5(transmitter, "COM5");
  cXmtrComm comm;
  StartSearch(comm);
  EXPECT_EQ(comm.FindRs485Address(250), 252);
  EXPECT_EQ(comm.FoundAddress, 252);
  EXPECT_EQ(comm.CommModuleValue, 40);
  EXPECT_EQ(comm.NextScanAddress, 253);
  EXPECT_EQ(app.PortText, "COM5");
  EXPECT_EQ(Setting("Port"), "COM5");
  EXPECT_EQ(Setting("CommBoardAddress"), "252");
  EXPECT_EQ(Setting("CommModule"), "40");
  std::vector<uint8_t> probed;
  for (const Bytes& request : com5.Server().Requests()) probed.push_back(sim::RequestDestinationNetwork(request));
  EXPECT_EQ(probed, (std::vector<uint8_t> {250, 251, 252}));
}

// An address outside 1 to 254 is refused before anything is sent, hence 0 requests. A good change
// takes two, the write and then the reset; when the write is refused the count stays at 1, because
// the reset must not follow.
TEST_F(DeviceSearchTest, SetNetworkAddress) {
  struct Case {
    const char* name;
    uint8_t address;
    std::optional<sim::Fault> fault;
    const char* port;
    const char* box;
    bool result;
    const char* setting;
    size_t requests;
    uint8_t networkAfter;
  } cases[] = {
      {"0 is refused", 0, std::nullopt, "COM5", "Valid Network Address range is 1 - 254", false, "40", 0, 40},
      {"255 is refused", 255, std::nullopt, "COM5", "Valid Network Address range is 1 - 254", false, "40", 0, 40},
      {"202 is taken", 202, std::nullopt, "COM5", nullptr, true, "202", 2, 202},
      {"the device refuses the write", 202, sim::Fault {sim::Fault::Kind::GStat, 0x13, 0, 1, 0x62}, "COM5",
       nullptr, false, "40", 1, 40},
      {"no line to the device", 202, std::nullopt, "COM9", nullptr, false, "40", 0, 40},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sim::K9300Sim transmitter;
    sim::SimPort com5(transmitter, "COM5");
    if (c.fault) com5.Server().AddFault(*c.fault);
    // A known old value, so that 40 afterwards means the setting was left alone and 202 means it
    // was saved.
    app.WriteSetting("CommBoardAddress", "40");
    cXmtrComm comm;
    app.PortText = c.port;
    comm.OldAddress = 40;
    comm.ModuleAddress = 40;
    if (c.box) ui.Expect(c.box);
    EXPECT_EQ(comm.SetNetworkAddress(c.address, kBlock, 40), c.result);
    EXPECT_EQ(Setting("CommBoardAddress"), c.setting);
    EXPECT_EQ(com5.Server().RequestCount(), c.requests);
    EXPECT_EQ(transmitter.Network(), c.networkAfter);
    ui.Verify();
  }
  // A refused write leaves the reason.
  sim::K9300Sim transmitter;
  sim::SimPort com5(transmitter, "COM5");
  com5.Server().AddFault({sim::Fault::Kind::GStat, 0x13, 0, 1, 0x62});
  cXmtrComm comm;
  app.PortText = "COM5";
  // The row above showed the failure without a message box; here the reason is looked for in
  // GStatText, where a caller can pick it up.
  EXPECT_FALSE(comm.SetNetworkAddress(7, kBlock, 40));
  EXPECT_EQ(comm.GStatText, "Command 1 not supported in current mode");
}

}  // namespace
}  // namespace xmtr_test
