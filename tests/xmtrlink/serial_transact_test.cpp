// The communication object's exchange: the read rule, the failure texts, the baud
// rate, and the general-status texts.

#include <cerrno>
#include <chrono>
#include <cstring>

#include "sim/k9300_sim.h"
#include "sim/sim_port.h"
#include "tests/xmtrlink/xmtr_test_support.h"

namespace xmtr_test {
namespace {

using Clock = std::chrono::steady_clock;

// Runs a cXmtrComm against a simulated serial port whose device sends back the frame a test has
// set, then checks the returned bool, the stored byte count, GStatText and the caller's reply
// frame together. Expected failure texts are built from an errno value and strerror, so they
// follow the system's wording. The fixture wires device, port and comm, while app carries the port
// and baud text the exchange depends on, so a test changes app to change the line. The last test
// leaves the exchange aside and works on an XmtrAppState of its own.
std::string FailureText(int error) {
  return "SerialTransact failed with error " + std::to_string(error) + ": " + std::strerror(error);
}

class SerialTransactTest : public XmtrTest {
 protected:
  // Declared before port, which is built on it: members are constructed in this order and
  // destroyed in reverse, so the device outlives the port.
  CannedDevice device;
  sim::SimPort port {device, "COM5"};
  cXmtrComm comm;
  Frame request = BuildXmtrRequest(0x02, 0, 0, nullptr, 0, kBlock);

  void SetUp() override {
    ASSERT_TRUE(port.Ok());
    // This has to come after comm is built, since the cXmtrComm constructor sets app.PortText to
    // COM1. Members are constructed before SetUp runs, so COM5 stays.
    app.PortText = "COM5";
  }
};

// A reply counts once header and data, 12 + N bytes, are in; the 6-byte address block may be
// missing. With N 40 the line lies at 52: the reply cut to 52 bytes is taken, the one cut to 51 is
// dropped and ReplyLength is 0.
TEST_F(SerialTransactTest, ReadRule) {
  Bytes twelve = {0x80, 0x01, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  Bytes long200 = ReplyFrame(Bytes(60, 0x22));
  long200[kLength] = 200;  // as the device claims
  Bytes full = ReplyFrame(Bytes(120, 0x33));  // 138 bytes
  Bytes forty = ReplyFrame(Bytes(40, 0x44));  // 12 + 40 + 6
  Bytes block = ReplyFrame(Bytes(136, 0x66));  // 128 bytes from byte 20
  struct Case {
    const char* name;
    Bytes reply;
    size_t cutTo;  // bytes the device sends of it (0: all)
    uint8_t firstRead;
    size_t stored;
    bool result;
  } cases[] = {
      {"data length 0, a 12-byte reply in one read", twelve, 0, 18, 12, true},
      {"data length 200 that never comes: no reply", long200, 0, 18, 0, false},
      {"a first read of 228 takes at most 156", ReplyFrame(Bytes(138, 0x55)), 0, 228, 156, true},
      {"18 then the rest of a 138-byte reply", full, 0, 18, 138, true},
      {"a reply shorter than the first read", ReplyFrame({0, 7}), 0, 40, 20, true},
      {"14 bytes of an announced 12 + 40: no reply", forty, 14, 18, 0, false},
      {"a reply cut inside its data: no reply", forty, 30, 18, 0, false},
      {"12 + N without the address block", forty, 52, 18, 52, true},
      {"one data byte short: no reply", forty, 51, 18, 0, false},
      // N 136 gets no second read: the first read holds header and data.
      {"a 128-byte block read", block, 0, 148, 148, true},
      {"a 128-byte block cut inside its data: no reply", block, 140, 148, 0, false},
      {"a first read that already holds the whole reply", forty, 0, 58, 58, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    device.Set(c.reply);
    // Nothing clears the fault at the end of a case, so the rows after it count on this one
    // exchange using it up.
    if (c.cutTo) port.Server().AddFault({sim::Fault::Kind::ShortFrame, 0, c.cutTo});
    comm.GStatText.clear();
    Frame reply;
    // The 0x5A pattern shows that a failed exchange leaves the frame alone, and that a successful
    // one zeroes everything behind the stored bytes.
    reply.fill(0x5A);
    EXPECT_EQ(comm.SerialTransact(request, 18, reply, c.firstRead), c.result);
    EXPECT_EQ(comm.ReplyLength, c.stored);
    if (!c.result) {
      // As a missing reply: its text, and the caller's reply left as it was.
      EXPECT_EQ(comm.GStatText, FailureText(ETIMEDOUT));
      for (size_t i = 0; i < kFrameSize; ++i) ASSERT_EQ(reply[i], 0x5A) << "byte " << i;
      continue;
    }
    EXPECT_TRUE(comm.GStatText.empty());
    EXPECT_TRUE(std::equal(reply.begin(), reply.begin() + static_cast<long>(c.stored), c.reply.begin()));
    for (size_t i = c.stored; i < kFrameSize; ++i) ASSERT_EQ(reply[i], 0) << "byte " << i;
  }
}

// COM9 is mapped to a path that is not there, so the open fails with ENOENT. The 40 ms bound is
// below even the fixed 50 ms part of the read timeout, so passing means no read was waited for.
TEST_F(SerialTransactTest, MissingPortFailsAtOnceWithTheSystemText) {
  platform::WritePortMapEntry("COM9", env.Root() + "/missing");
  app.PortText = "COM9";
  Frame reply {};
  auto start = Clock::now();
  EXPECT_FALSE(comm.SerialTransact(request, 18, reply, 18));
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(40));
  EXPECT_EQ(comm.GStatText, FailureText(ENOENT));
}

TEST_F(SerialTransactTest, NoReplyFailsAfterTheReadTimeoutAndLeavesTheReply) {
  Frame reply;
  reply.fill(0x5A);
  // Eighteen bytes asked give 50 + 18 * 10 = 230 ms; the bound of 225 leaves 5 ms of tolerance.
  auto start = Clock::now();
  EXPECT_FALSE(comm.SerialTransact(request, 18, reply, 18));
  // 50 ms + 10 ms per byte asked.
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(225));
  EXPECT_EQ(comm.GStatText, FailureText(ETIMEDOUT));
  EXPECT_EQ(reply[0], 0x5A);
  EXPECT_EQ(comm.ReplyLength, 0u);
}

TEST_F(SerialTransactTest, BaudTextThatGivesNoRateFailsWithoutTouchingTheLine) {
  // A good reply is ready, so the baud text alone can make the exchanges fail, and the same reply
  // serves the successful one at the end.
  device.Set(ReplyFrame({0}));
  for (const char* baud : {"fast", "0", "", "-9600", "99999999999"}) {
    SCOPED_TRACE(baud);
    app.SetBaudText(baud);
    Frame reply {};
    EXPECT_FALSE(comm.SerialTransact(request, 18, reply, 18));
    EXPECT_EQ(comm.GStatText, FailureText(EINVAL));
  }
  EXPECT_EQ(port.Server().RequestCount(), 0u);
  app.SetBaudText("9600 baud");  // digits up to the first non-digit
  EXPECT_EQ(app.BaudValue, 9600u);
  Frame reply {};
  EXPECT_TRUE(comm.SerialTransact(request, 18, reply, 18));
}

TEST_F(SerialTransactTest, DelayedExchangeWritesTwentySixAndPausesFirst) {
  device.Set(ReplyFrame(Bytes(22, 0)));
  // Eight data bytes make a request of 12 + 8 + 6 = 26 bytes, and the 22 data bytes of the reply
  // make 40. The pointer into the temporary Bytes is valid only until this statement ends.
  Frame big = BuildXmtrRequest(0x06, 0x14, 0, Bytes(8, 1).data(), 8, kBlock);
  Frame reply {};
  EXPECT_TRUE(comm.SerialTransactDelayed(big, reply));
  EXPECT_EQ(comm.BytesWritten, 26u);
  EXPECT_EQ(comm.FirstReadCount, 40u);
  EXPECT_EQ(clock.SleptMs(), 200u);
}

TEST_F(SerialTransactTest, GeneralStatusTexts) {
  const std::pair<uint8_t, const char*> cases[] = {
      {0x00, "Good"},
      {0x03, "Message incomplete after timeout, message discarded"},
      {0x13, "Command 1 not supported in current mode"},
      {0xF4, "Memory map type / version unsupported"},
      {0x04, "Error unknown"},
      {0x05, "Error unknown"},
      {0x16, "Error unknown"},
      {0xFF, "Error unknown"},
  };
  for (auto [code, text] : cases) {
    comm.SetStatusText(code);
    // Without the cast the uint8_t code would be printed as a character.
    EXPECT_EQ(comm.GStatText, text) << int(code);
  }
  // A command that fails on the general status leaves its text.
  device.Set(ReplyFrame({0}, 0x13));
  EXPECT_FALSE(comm.ResetDevice(kBlock));
  EXPECT_EQ(comm.GStatText, "Command 1 not supported in current mode");
}

TEST_F(SerialTransactTest, ConstructionSelectsComOne) {
  app.PortText = "COM7";
  // The constructor writes to the shared app state, so building a second object also moves the
  // port chosen for the first.
  cXmtrComm other;
  EXPECT_EQ(app.PortText, "COM1");
  EXPECT_EQ(other.PortNumberIndex, 1);
  EXPECT_EQ(other.RecalChannel, 1);
}

TEST(XmtrAppStateTest, ConnectionSettingsAndBaudValue) {
  testing_support::TempEnv env;
  platform::SetProfileFactory({});
  XmtrAppState state;
  state.LoadConnectionSettings();
  EXPECT_EQ(state.PortText, "COM1");
  EXPECT_EQ(state.BaudText, "115200");
  EXPECT_EQ(state.BaudValue, 115200u);
  // Unescaped this is \\.\COM12, the device path form that Windows needs for ports above COM9.
  state.WriteSetting(state.PortEntry, "\\\\.\\COM12");
  state.WriteSetting(state.BaudRateEntry, "fast");
  state.LoadConnectionSettings();
  EXPECT_EQ(state.PortText, "\\\\.\\COM12");
  EXPECT_EQ(state.BaudText, "fast");
  EXPECT_EQ(state.BaudValue, 0u);
  EXPECT_EQ(platform::OpenProfile("Tamsel")->GetString("Settings", "BaudRate", ""), "fast");
  platform::SetProfileFactory({});
}

}  // namespace
}  // namespace xmtr_test
