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
constexpr float kUrv = 87.5f;
const stAddress kCommBlock {0x01, 0x80, 0x80, 40, 0xF0, 40};
const stAddress kOutputBlock {0x01, 0x80, 0x80, 40, 0xF0, 0x43};

sim::K9300Config Device() {
  sim::K9300Config config;
  config.lrv = kLrv;
  config.urv = kUrv;
  return config;
}

class PacedLineTest : public PacedK9300Test {
 protected:
  PacedLineTest() : PacedK9300Test(Device()) {}

  void SetUp() override {
    PacedK9300Test::SetUp();
    comm.P1PrecisionDecimals = 7;
  }

  // Bytes still on their way to the program once the line has had time to bring them.
  size_t LeftOnTheLine() {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return port.Server().WaitingForProgram();
  }

  // Reads the URV and the LRV in turn, back to back, as a dialog does. A read may
  // fail, but one that succeeds gives its own value and never the other's. Returns
  // how many reads failed.
  int ReadRangeInTurn(int reads) {
    int failed = 0;
    for (int i = 0; i < reads; ++i) {
      const bool urv = i % 2 == 0;
      comm.UrvValue = comm.LrvValue = -1.0f;
      if (!(urv ? comm.ReadUrv(kBlock) : comm.ReadLrv(kBlock))) {
        ++failed;
        continue;
      }
      EXPECT_EQ(urv ? comm.UrvValue : comm.LrvValue, urv ? kUrv : kLrv) << "read " << i;
    }
    return failed;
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

// A device that pauses inside its reply for longer than the line's interval timeout
// gives the values of the same reply in one piece.
TEST_F(PacedLineTest, AReplyInPiecesReadsAsTheSameReplyInOne) {
  for (size_t pauseAfter : {2u, 3u, 5u, 9u, 12u}) {
    SCOPED_TRACE(pauseAfter);
    port.Server().AddFault({sim::Fault::Kind::Pause, 80, pauseAfter});
    comm.LrvValue = 0;
    ASSERT_TRUE(comm.ReadLrv(kBlock)) << comm.GStatText;
    EXPECT_EQ(comm.LrvValue, kLrv);
    EXPECT_EQ(LeftOnTheLine(), 0u);
  }
  // A pause inside the data, once the read of the data has begun, cuts the reply:
  // the exchange fails and never reads the missing value as zero.
  port.Server().AddFault({sim::Fault::Kind::Pause, 80, 20});
  comm.LrvValue = 1.5f;
  EXPECT_FALSE(comm.ReadLrv(kBlock));
  EXPECT_EQ(comm.LrvValue, 1.5f);
  // The cut reply's tail comes after the pause; the next open discards it.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ExpectTheDevicesValues();
}

// Stray bytes behind a good reply: the reply counts, the strays are taken off the
// line with it, and the reads after it each get their own reply.
TEST_F(PacedLineTest, StrayBytesBehindAReplyNeverPassForTheNextReply) {
  for (size_t strays : {1u, 3u, 12u}) {
    SCOPED_TRACE(strays);
    for (int round = 0; round < 8; ++round) {
      SCOPED_TRACE(round);
      port.Server().AddFault({sim::Fault::Kind::TrailingBytes, 0, strays});
      comm.LrvValue = -1.0f;
      if (comm.ReadLrv(kBlock)) {
        EXPECT_EQ(comm.LrvValue, kLrv);
      }
      const int failed = ReadRangeInTurn(6);
      EXPECT_LE(failed, 1) << "the line is back in step after the first read at the latest";
    }
  }
}

// Noise before a reply shifts its header, so the frame taken is not the reply and
// the reply is still coming: neither that read nor the ones after it give a value
// that is not their own.
TEST_F(PacedLineTest, NoiseBeforeAReplyGivesNoWrongValue) {
  struct Case {
    uint8_t noise;
    size_t count;
  } cases[] = {{0x00, 1}, {0x00, 5}, {0xFF, 1}, {0xFF, 5}, {0x80, 1}, {0x80, 5}, {0x04, 3},
               {0x04, 4}, {0x04, 5}, {0x0C, 3}, {0x0C, 4}, {0x0C, 5}, {0x55, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " x " << int(c.noise));
    for (int round = 0; round < 3; ++round) {
      port.Server().AddFault({sim::Fault::Kind::LeadingBytes, c.noise, c.count});
      comm.LrvValue = -1.0f;
      if (comm.ReadLrv(kBlock)) {
        EXPECT_EQ(comm.LrvValue, kLrv);
      }
      // The shifted frame ends where the line pauses; the reply's rest must not be
      // still coming when the exchange returns.
      EXPECT_EQ(LeftOnTheLine(), 0u);
      EXPECT_EQ(ReadRangeInTurn(6), 0);
    }
  }
}

// A reply that comes after its exchange gave up (a read of 12 bytes waits 170 ms)
// lands in the next exchange, ahead of that one's own. At most that read is wrong;
// every read after it gets its own reply.
TEST_F(PacedLineTest, ALateReplyMisleadsAtMostTheReadItLandsIn) {
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    port.Server().AddFault({sim::Fault::Kind::Late, 0, 180});
    comm.LrvValue = -1.0f;
    EXPECT_FALSE(comm.ReadLrv(kBlock));
    comm.UrvValue = -1.0f;
    if (comm.ReadUrv(kBlock)) {
      EXPECT_TRUE(comm.UrvValue == kUrv || comm.UrvValue == kLrv);
    }
    EXPECT_EQ(ReadRangeInTurn(8), 0);
  }
}

// A header that announces more than a frame holds, with a frame's worth of bytes or
// less behind it: that read fails within the bound, and the line is quiet again
// before the next exchange starts.
TEST_F(PacedLineTest, AGarbledLongHeaderFailsQuicklyAndTheReadsAfterItAreRight) {
  for (size_t sent : {60u, 100u, 138u}) {
    SCOPED_TRACE(sent);
    for (int round = 0; round < 4; ++round) {
      port.Server().AddFault({sim::Fault::Kind::Overlong, 200, sent});
      const auto start = std::chrono::steady_clock::now();
      EXPECT_FALSE(comm.ReadLrv(kBlock));
      const auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      EXPECT_LT(ms, 400);
      EXPECT_EQ(ReadRangeInTurn(4), 0);
    }
  }
}

// A header that announces more than a frame can hold is garbled: the exchange fails
// as soon as the first read is in, without waiting for a frame that cannot come.
TEST_F(PacedLineTest, AHeaderAnnouncingMoreThanAFrameHoldsFailsWithoutWaiting) {
  for (uint8_t n : {uint8_t {200}, uint8_t {255}}) {
    SCOPED_TRACE(int(n));
    // The device fills the first read of 12 and then goes quiet.
    port.Server().AddFault({sim::Fault::Kind::Overlong, n, 12});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(comm.ReadLrv(kBlock));
    const auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // Waiting for the announced rest would take 10 ms a byte, two seconds and more.
    EXPECT_LT(ms, 500);
    ExpectTheDevicesValues();
  }
}

}  // namespace
}  // namespace xmtr_test
