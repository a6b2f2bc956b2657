// The transmitter link at the wire's pace: each reply is taken off the line whole,
// so the tail of one reply can never start the next. The simulated K9300 sends
// its bytes at 115200 baud, as a real line does; unpaced, a reply's tail is
// already waiting when the read ends and the fault hides.

#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "sim/k9300_sim.h"
#include "sim/sim_port.h"
#include "tests/xmtrlink/xmtr_test_support.h"

namespace xmtr_test {
namespace {

constexpr float kLrv = 12.3456783f;
const stAddress kCommBlock {0x01, 0x80, 0x80, 40, 0xF0, 40};
const stAddress kOutputBlock {0x01, 0x80, 0x80, 40, 0xF0, 0x43};

sim::K9300Config Device() {
  sim::K9300Config config;
  config.lrv = kLrv;
  return config;
}

class PacedLineTest : public XmtrTest {
 protected:
  sim::K9300Sim device {Device()};
  sim::SimPort port {device, "COM6"};
  cXmtrComm comm;

  void SetUp() override {
    ASSERT_TRUE(port.Ok());
    port.Server().SetBaud(115200);
    app.PortText = "COM6";
    comm.P1PrecisionDecimals = 7;
  }

  // Bytes still on their way to the program once the line has had time to bring them.
  size_t LeftOnTheLine() {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return port.Server().WaitingForProgram();
  }

  // The values a misread reply got wrong, each read on its own exchange.
  void ExpectTheDevicesValues() {
    ASSERT_TRUE(comm.ReadParamByte(0x0801, kCommBlock));
    EXPECT_EQ(comm.ByteResult, 40);
    ASSERT_TRUE(comm.ReadParamWord(0x3016, kOutputBlock));
    EXPECT_EQ(comm.WordResult, 0x2100);
    ASSERT_TRUE(comm.ReadLrv(kBlock));
    EXPECT_EQ(comm.LrvValue, kLrv);
  }
};

TEST_F(PacedLineTest, EveryExchangeAfterAResetIsGoodAndReadsWhatTheDeviceHolds) {
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(comm.ResetDevice(kBlock)) << comm.GStatText;
    ASSERT_TRUE(comm.SetSetupMode(1, kBlock)) << comm.GStatText;
    ASSERT_TRUE(comm.ReadLrv(kBlock)) << comm.GStatText;
    EXPECT_EQ(comm.LrvValue, kLrv);
    EXPECT_EQ(comm.LrvText, "12.3456783");
    ASSERT_TRUE(comm.SetSetupMode(0, kBlock)) << comm.GStatText;
    for (int read = 0; read < 3; ++read) {
      ASSERT_TRUE(comm.ReadLrv(kBlock)) << comm.GStatText;
      EXPECT_EQ(comm.LrvValue, kLrv);
    }
    ExpectTheDevicesValues();
  }
}

// Each of these reads asks for less than its whole reply: the rest is taken off the
// line before the port closes.
TEST_F(PacedLineTest, CommandsWhoseReadsStopShortLeaveNothingOnTheLine) {
  struct Case {
    const char* name;
    std::function<bool()> command;
  } cases[] = {
      {"ResetDevice, first read 12", [&] { return comm.ResetDevice(kBlock); }},
      {"SetSetupMode, first read 15", [&] { return comm.SetSetupMode(0, kBlock); }},
      {"ReadLrv, first read 12", [&] { return comm.ReadLrv(kBlock); }},
      {"ReadUrv, first read 12", [&] { return comm.ReadUrv(kBlock); }},
      {"ReadParamByte, first read 18", [&] { return comm.ReadParamByte(0x0801, kCommBlock); }},
      {"the RS485 probe, first read 12", [&] {
         comm.PortNumberIndex = 6;
         comm.PortsWrapped = 0;
         return comm.FindRs485Address(40) == 40;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    port.Server().ClearRequests();
    ASSERT_TRUE(c.command()) << comm.GStatText;
    EXPECT_EQ(LeftOnTheLine(), 0u);
    ExpectTheDevicesValues();
  }
}

}  // namespace
}  // namespace xmtr_test
