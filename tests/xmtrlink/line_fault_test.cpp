// A line that goes away, or a reply too short to be one: the exchange fails at once
// with its reason, without spinning, and the command that ran it fails.

#include <sys/resource.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>

#include "sim/sim_port.h"
#include "tests/xmtrlink/xmtr_test_support.h"

namespace xmtr_test {
namespace {

double ThreadCpuMs() {
  rusage usage {};
  getrusage(RUSAGE_THREAD, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

std::string FailureText(int error) {
  return "SerialTransact failed with error " + std::to_string(error) + ": " + std::strerror(error);
}

TEST_F(XmtrTest, LineFaultsFailTheExchangeAtOnce) {
  CannedDevice device;
  Bytes data(9, 0);  // IStat, then a float at reply byte 20
  PutFloatAt(data, 8, 1.5f);
  device.Set(ReplyFrame(data));  // 27 bytes
  struct Case {
    const char* name;
    sim::Fault fault;
    int error;
  } cases[] = {
      {"peer closes before replying", {sim::Fault::Kind::HangUp, 0, 0}, EIO},
      {"peer closes mid-reply", {sim::Fault::Kind::HangUp, 0, 22}, EIO},
      {"peer closes inside the header", {sim::Fault::Kind::HangUp, 0, 6}, EIO},
      {"a 5-byte reply", {sim::Fault::Kind::ShortFrame, 0, 5}, ETIMEDOUT},
      // The float would otherwise read as 0 from bytes that never came.
      {"14 bytes of an announced 12 + 9", {sim::Fault::Kind::ShortFrame, 0, 14}, ETIMEDOUT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sim::SimPort port(device, "COM5");
    ASSERT_TRUE(port.Ok());
    app.PortText = "COM5";
    port.Server().AddFault(c.fault);
    cXmtrComm comm;
    app.PortText = "COM5";
    comm.FloatResult = -7.0f;
    const auto start = std::chrono::steady_clock::now();
    const double cpu = ThreadCpuMs();
    EXPECT_FALSE(comm.ReadParamFloat(0x100, kBlock));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_LT(ThreadCpuMs() - cpu, 150);
    EXPECT_EQ(comm.GStatText, FailureText(c.error));
    EXPECT_EQ(comm.FloatResult, -7.0f) << "nothing decoded from a fragment";
    EXPECT_EQ(comm.ReplyLength, 0u);
  }
  sim::SimPort port(device, "COM5");
  cXmtrComm comm;
  app.PortText = "COM5";
  EXPECT_TRUE(comm.ReadParamFloat(0x100, kBlock));
  EXPECT_EQ(comm.FloatResult, 1.5f);
}

// What a loop of exchanges stops at: a port that would not open or a line that went
// away, not a request that got no reply or too short a one.
TEST_F(XmtrTest, ALostLineIsToldFromAMissingReply) {
  CannedDevice device;
  device.Set(ReplyFrame(Bytes(9, 0)));
  struct Case {
    const char* name;
    std::optional<sim::Fault> fault;
    bool lineGone;
  } cases[] = {
      {"a reply", std::nullopt, false},
      {"no reply", sim::Fault {sim::Fault::Kind::NoReply}, false},
      {"a 5-byte reply", sim::Fault {sim::Fault::Kind::ShortFrame, 0, 5}, false},
      {"a general status error", sim::Fault {sim::Fault::Kind::GStat, 0x13}, false},
      {"peer closes before replying", sim::Fault {sim::Fault::Kind::HangUp, 0, 0}, true},
      {"peer closes mid-reply", sim::Fault {sim::Fault::Kind::HangUp, 0, 22}, true},
  };
  cXmtrComm comm;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sim::SimPort port(device, "COM5");
    ASSERT_TRUE(port.Ok());
    app.PortText = "COM5";
    if (c.fault) port.Server().AddFault(*c.fault);
    comm.LineGone = !c.lineGone;
    comm.ReadParamFloat(0x100, kBlock);
    EXPECT_EQ(comm.LineGone, c.lineGone);
    if (c.lineGone) {
      // The port of a hung-up line is gone with it.
      comm.LineGone = false;
      EXPECT_FALSE(comm.ReadParamFloat(0x100, kBlock));
      EXPECT_TRUE(comm.LineGone) << "the port would not open";
    }
  }
}

}  // namespace
}  // namespace xmtr_test
