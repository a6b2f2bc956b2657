// The exchange layer against devices served on pseudo-terminals.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "modulelink/module_link.h"
#include "platform/serial/port_map.h"
#include "sim/sim_port.h"
#include "sim/stack_sim.h"
#include "tests/support/guarded.h"
#include "tests/support/scripted_ui.h"
#include "tests/support/temp_env.h"

namespace {

using sim::Bytes;
using Clock = std::chrono::steady_clock;

// Answers every request with the bytes it was given.
class CannedDevice : public sim::FrameDevice {
 public:
  testing_support::Guarded<Bytes> reply;
  std::optional<Bytes> Answer(const Bytes&) override { return reply.Get(); }
};

Bytes MakeReply(uint8_t flags, std::vector<uint8_t> data, uint8_t gstat = 0) {
  Bytes r = {0x80, flags, static_cast<uint8_t>(data.size()), 0, 0, 0, 0, 0, gstat, 0, 0, 0};
  for (uint8_t b : data) r.push_back(b);
  if (flags & 1) {
    for (uint8_t b : {40, 128, 64, 128, 128, 128}) r.push_back(b);
  }
  sim::SealFrame(r);
  return r;
}

Frame Request(uint8_t flags, uint8_t cmd1 = 2) {
  Frame f {};
  f[kStart] = kStartByte;
  f[kFlags] = flags;
  f[kCmd1] = cmd1;
  SetFrameAddress(f, {0x80, 0x80, 0x80, 40, 128, 64});
  SetFrameCrc(f);
  return f;
}

// Answers each request with a reply whose data carries the request's Cmd3: a reply
// names the request it belongs to.
class EchoDevice : public sim::FrameDevice {
 public:
  std::optional<Bytes> Answer(const Bytes& request) override {
    return MakeReply(request[kFlags] & 1, {0, request[kCmd3], 0x5C, 0x5C});
  }
};

Frame Request(uint8_t flags, uint8_t cmd1, uint8_t cmd3) {
  Frame f = Request(flags, cmd1);
  f[kCmd3] = cmd3;
  SetFrameCrc(f);
  return f;
}

class TransactTest : public ::testing::Test {
 protected:
  testing_support::TempEnv env;
  CannedDevice device;
  sim::SimPort port {device, "COM5"};
  CModuleLink link;

  void SetUp() override {
    ASSERT_TRUE(port.Ok());
    link.LinkPortName = "COM5";
  }

  // One exchange; returns the reply and how long it took.
  bool Exchange(const Frame& request, uint8_t write, uint8_t firstRead, Frame& reply,
                double* ms = nullptr, bool longTimeout = false) {
    if (!link.OpenPort(longTimeout)) return false;
    auto start = Clock::now();
    bool ok = link.Transact(request, reply, write, firstRead);
    if (ms) *ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    link.ClosePort();
    return ok;
  }
};

TEST_F(TransactTest, ReplyShapes) {
  std::vector<uint8_t> data41(41, 0x11);
  std::vector<uint8_t> data2 = {0, 7};
  struct Case {
    const char* name;
    Bytes reply;
    uint8_t write, firstRead;
    size_t stored;  // bytes the read model stores
  } cases[] = {
      {"N=0 extended", MakeReply(1, {}), 18, 18, 18},
      {"plain 12 then N", MakeReply(0, data41), 12, 12, 53},
      {"extended 18 then the rest", MakeReply(1, data41), 18, 18, 59},
      {"extended read 12 leaves the block", MakeReply(1, data2), 18, 12, 14},
      {"plain reply shorter than the first read", MakeReply(0, data2), 12, 18, 14},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    device.reply = c.reply;
    Frame reply {};
    ASSERT_TRUE(Exchange(Request(c.write == 18 ? 1 : 0), c.write, c.firstRead, reply));
    EXPECT_EQ(link.ReplyLength, c.stored);
    Bytes got(reply.begin(), reply.begin() + static_cast<long>(c.stored));
    EXPECT_EQ(got, Bytes(c.reply.begin(), c.reply.begin() + static_cast<long>(c.stored)));
    for (size_t i = c.stored; i < kFrameSize; ++i) ASSERT_EQ(reply[i], 0) << "byte " << i;
  }
}

TEST_F(TransactTest, LengthOf128OrMoreGetsNoSecondRead) {
  // N 130 gets no second read: a first read of 18 stores only the header and six of
  // the data bytes, which is no reply. The frame is still taken off the line.
  port.Server().SetBaud(115200);
  device.reply = MakeReply(1, std::vector<uint8_t>(130, 0x22));
  Frame reply {};
  reply.fill(0x5A);
  EXPECT_FALSE(Exchange(Request(1), 18, 18, reply));
  EXPECT_EQ(link.ReplyLength, 0u);
  EXPECT_EQ(reply[0], 0x5A);
  EXPECT_EQ(port.Server().WaitingForProgram(), 0u);
  // A first read that holds the whole frame takes it.
  ASSERT_TRUE(Exchange(Request(1), 18, 148, reply));
  EXPECT_EQ(link.ReplyLength, 148u);
  EXPECT_EQ(reply[141], 0x22);
  // A length the bytes that came fall short of is no reply, however the reads ran.
  Bytes claimed = MakeReply(1, std::vector<uint8_t>(60, 0x22));
  claimed[2] = 200;  // as the peer claims
  device.reply = claimed;
  EXPECT_FALSE(Exchange(Request(1), 18, 18, reply));
  EXPECT_EQ(link.ReplyLength, 0u);
}

TEST_F(TransactTest, AReplyEndingBeforeItsAnnouncedDataIsNoReply) {
  const Bytes forty = MakeReply(1, std::vector<uint8_t>(40, 0x11));    // 12 + 40 + 6
  const Bytes eeprom = MakeReply(1, std::vector<uint8_t>(136, 0x22));  // 128 bytes from byte 20
  struct Case {
    const char* name;
    Bytes sent;
    size_t cutTo;  // bytes the device sends of it (0: all)
    uint8_t firstRead;
    size_t stored;  // 0: no reply
  } cases[] = {
      {"14 bytes of an announced 12 + 40", forty, 14, 18, 0},
      {"the whole reply", forty, 0, 18, 58},
      {"12 + N without the address block", forty, 52, 18, 52},
      {"one data byte short", forty, 51, 18, 0},
      // N 136 gets no second read; the block behind is taken off the line unstored.
      {"the 128-byte EEPROM read", eeprom, 0, 148, 148},
      {"the 128-byte EEPROM read cut inside its data", eeprom, 140, 148, 0},
      {"a first read that already holds the whole reply", forty, 0, 58, 58},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    device.reply = c.sent;
    if (c.cutTo) port.Server().AddFault({sim::Fault::Kind::ShortFrame, 0, c.cutTo});
    Frame reply;
    reply.fill(0x5A);
    EXPECT_EQ(Exchange(Request(1), 18, c.firstRead, reply), c.stored > 0);
    EXPECT_EQ(link.ReplyLength, c.stored);
    EXPECT_TRUE(link.GStatText.empty());
    EXPECT_TRUE(link.IStatText.empty());
    if (c.stored == 0) {
      // As a missing reply: the caller's reply is left as it was.
      for (size_t i = 0; i < kFrameSize; ++i) ASSERT_EQ(reply[i], 0x5A) << "byte " << i;
      continue;
    }
    EXPECT_EQ(Bytes(reply.begin(), reply.begin() + static_cast<long>(c.stored)),
              Bytes(c.sent.begin(), c.sent.begin() + static_cast<long>(c.stored)));
    for (size_t i = c.stored; i < kFrameSize; ++i) ASSERT_EQ(reply[i], 0) << "byte " << i;
  }
}

TEST_F(TransactTest, OverlongReplyIsNeverStoredPastTheFrame) {
  CannedDevice& d = device;
  Bytes overlong = MakeReply(1, std::vector<uint8_t>(120, 0x33));
  overlong[2] = 127;
  overlong.resize(300, 0x44);  // far more than any frame holds
  d.reply = overlong;
  Frame reply {};
  ASSERT_TRUE(Exchange(Request(1), 18, 145, reply));
  // The second read would take 127 more; only what fits the frame is stored.
  EXPECT_EQ(link.ReplyLength, kFrameSize);
  EXPECT_EQ(reply[155], 0x44);
  Frame second {};
  overlong = MakeReply(0, std::vector<uint8_t>(127, 0x55));
  overlong.resize(400, 0x66);
  d.reply = overlong;
  ASSERT_TRUE(Exchange(Request(0), 12, 150, second));
  EXPECT_EQ(link.ReplyLength, kFrameSize);
}

TEST_F(TransactTest, StaleTailOfOneExchangeNeverReachesTheNext) {
  device.reply = MakeReply(1, {0, 1, 2, 3});
  port.Server().AddFault({sim::Fault::Kind::TrailingBytes, 0, 30});
  Frame reply {};
  ASSERT_TRUE(Exchange(Request(1), 18, 18, reply));
  // Let the tail land in the port's queue before the next open.
  usleep(20000);
  device.reply = MakeReply(1, {0, 9, 9});
  Frame next {};
  ASSERT_TRUE(Exchange(Request(1), 18, 18, next));
  EXPECT_EQ(next[0], 0x80);
  EXPECT_EQ(next[2], 3);
  EXPECT_EQ(next[13], 9);
  EXPECT_EQ(link.ReplyLength, 21u);
}

TEST_F(TransactTest, AFrameLongerThanTheReadsAskedForIsTakenOffTheLineWhole) {
  // A 128-byte memory read: N 135 is more than the second read covers, so the first
  // read's 148 bytes are all that is stored. On a wire the frame's last bytes are
  // still coming when the port closes; they must not open the next reply.
  port.Server().SetBaud(115200);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    device.reply = MakeReply(1, std::vector<uint8_t>(135, static_cast<uint8_t>(0x30 + i)));
    Frame reply {};
    ASSERT_TRUE(Exchange(Request(1), 18, 148, reply, nullptr, true));
    EXPECT_EQ(link.ReplyLength, 148u);
    EXPECT_EQ(reply[0], 0x80);
    EXPECT_EQ(reply[2], 135);
    EXPECT_EQ(reply[146], 0x30 + i);
  }
}

TEST_F(TransactTest, NoReplyEndsWithinTheReadModelBounds) {
  port.Server().AddFault({sim::Fault::Kind::NoReply, 0, 0, -1});
  link.LongTimeout = 100;
  Frame reply {};
  reply.fill(0x5A);
  double ms = 0;
  EXPECT_FALSE(Exchange(Request(1), 18, 18, reply, &ms, /*longTimeout=*/true));
  // 10 ms x 18 bytes + the 100 ms constant, and not much later.
  EXPECT_GE(ms, 270);
  EXPECT_LT(ms, 600);
  EXPECT_EQ(reply[0], 0x5A) << "a failed exchange leaves the reply as it was";
  EXPECT_TRUE(link.GStatText.empty());
}

// A header that announces more than a frame can hold, or a reply whose data the
// reads do not ask for (N of 128 or more) that stops early: the exchange fails
// without waiting out the long timeout for what cannot come, drops what does come
// and returns on a quiet line, so the next exchange gets its own reply.
TEST_F(TransactTest, AGarbledReplyFailsWithinItsBoundAndTheNextExchangeGetsItsOwnReply) {
  port.Server().SetBaud(115200);
  link.LongTimeout = 4000;
  const Bytes good = MakeReply(1, std::vector<uint8_t>(40, 0x11));
  struct Case {
    uint8_t n;
    size_t sent;  // bytes the device sends in all
  } cases[] = {{139, 18}, {200, 18}, {255, 18}, {200, 60}, {200, 138}, {255, 156},
               {128, 18}, {130, 60}, {138, 100}, {138, 138}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "N " << int(c.n) << ", " << c.sent << " bytes");
    port.Server().AddFault({sim::Fault::Kind::Overlong, c.n, c.sent});
    device.reply = good;
    Frame reply {};
    reply.fill(0x5A);
    double ms = 0;
    EXPECT_FALSE(Exchange(Request(1), 18, 18, reply, &ms, /*longTimeout=*/true));
    EXPECT_EQ(reply[0], 0x5A);
    // Waiting for the announced rest would take 10 ms a byte plus the 4 s constant.
    EXPECT_LT(ms, 400);
    EXPECT_EQ(port.Server().WaitingForProgram(), 0u);
    ASSERT_TRUE(Exchange(Request(1), 18, 18, reply, nullptr, true));
    EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 58), good);
  }
}

// A line that never falls quiet is given up at the bound: two frames' time at the
// line's baud rate plus the quiet gap.
TEST_F(TransactTest, ALineThatNeverFallsQuietFailsAtTheBound) {
  port.Server().SetBaud(115200);
  link.LongTimeout = 4000;
  // 4000 bytes take 350 ms at 115200.
  port.Server().AddFault({sim::Fault::Kind::Overlong, 200, 4000});
  device.reply = MakeReply(1, std::vector<uint8_t>(40, 0x11));
  Frame reply {};
  double ms = 0;
  EXPECT_FALSE(Exchange(Request(1), 18, 18, reply, &ms, /*longTimeout=*/true));
  // 18 bytes, then 27 ms for 312 bytes and the 50 ms gap.
  EXPECT_GE(ms, 75);
  EXPECT_LT(ms, 250);
}

// Bytes already waiting behind a frame taken whole, or noise before a reply that
// shifts its header: the frame goes to the command to judge, and the exchange
// returns only once the rest has been taken off the line.
TEST_F(TransactTest, BytesBehindAFrameAreTakenOffTheLineBeforeTheExchangeReturns) {
  port.Server().SetBaud(115200);
  const Bytes good = MakeReply(1, {0, 1, 2, 3});
  struct Case {
    const char* name;
    sim::Fault fault;
  } cases[] = {
      {"30 bytes behind", {sim::Fault::Kind::TrailingBytes, 0, 30}},
      {"a zero before", {sim::Fault::Kind::LeadingBytes, 0x00, 1}},
      {"five zeros before", {sim::Fault::Kind::LeadingBytes, 0x00, 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    port.Server().AddFault(c.fault);
    device.reply = good;
    Frame reply {};
    Exchange(Request(1), 18, 18, reply);
    EXPECT_EQ(port.Server().WaitingForProgram(), 0u);
    device.reply = MakeReply(1, {0, 9, 9});
    ASSERT_TRUE(Exchange(Request(1), 18, 18, reply));
    EXPECT_EQ(reply[2], 3);
    EXPECT_EQ(reply[13], 9);
  }
}

// Against a device that names each request in its reply.
class EchoLineTest : public TransactTest {
 protected:
  EchoDevice echo;
  sim::SimPort line {echo, "COM6"};

  void SetUp() override {
    ASSERT_TRUE(line.Ok());
    line.Server().SetBaud(115200);
    link.LinkPortName = "COM6";
  }
};

// Noise before a reply shifts its header: the frame the shifted header announces
// ends inside the reply, whose rest comes after a pause of the line (a UART hands
// its bytes over in groups). Its CRC does not hold, so the exchange returns only on
// a quiet line; the exchanges after it, back to back on the port kept open, each
// get their own reply.
TEST_F(EchoLineTest, NoiseBeforeAReplyLeavesNothingComingAndEveryLaterExchangeGetsItsOwnReply) {
  struct Case {
    uint8_t noise;
    size_t count;
  } cases[] = {{0x04, 3}, {0x04, 4}, {0x04, 5}, {0x0C, 3}, {0x0C, 4}, {0x0C, 5}, {0x00, 1}, {0x55, 1}};
  for (bool extended : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << (extended ? "extended, " : "plain, ") << c.count << " bytes of 0x"
                                      << std::hex << int(c.noise));
      const uint8_t flags = extended ? 1 : 0;
      const uint8_t length = extended ? 18 : 12;
      ASSERT_TRUE(link.OpenPort(false));
      line.Server().AddFault({sim::Fault::Kind::LeadingBytes, c.noise, c.count});
      Frame reply {};
      link.Transact(Request(flags, 2, 1), reply, length, length);
      // Whatever the noisy exchange gave, nothing of its reply is still coming.
      usleep(30000);
      EXPECT_EQ(line.Server().WaitingForProgram(), 0u);
      for (uint8_t k = 2; k < 8; ++k) {
        ASSERT_TRUE(link.Transact(Request(flags, 2, k), reply, length, length)) << int(k);
        EXPECT_EQ(reply[13], k) << "the reply of another request";
      }
      link.ClosePort();
    }
  }
}

// A reply that comes after its exchange gave up lands in the next exchange, just
// ahead of that one's own reply. The next exchange may take it, but then waits for
// a quiet line, so the exchanges after it each get their own reply.
TEST_F(EchoLineTest, ALateReplyMisleadsAtMostTheExchangeItLandsIn) {
  // A plain exchange of 12 bytes gives up after 10 x 12 + 50 = 170 ms.
  sim::Fault late {sim::Fault::Kind::Late, 0, 180};
  late.skip = 1;
  line.Server().AddFault(late);
  ASSERT_TRUE(link.OpenPort(false));
  Frame reply {};
  ASSERT_TRUE(link.Transact(Request(0, 2, 1), reply, 12, 12));
  EXPECT_FALSE(link.Transact(Request(0, 2, 2), reply, 12, 12));
  // The late reply may pass for this exchange's own ...
  if (link.Transact(Request(0, 2, 3), reply, 12, 12)) {
    EXPECT_TRUE(reply[13] == 2 || reply[13] == 3);
  }
  // ... but never for a later one's.
  for (uint8_t k = 4; k < 10; ++k) {
    ASSERT_TRUE(link.Transact(Request(0, 2, k), reply, 12, 12)) << int(k);
    EXPECT_EQ(reply[13], k);
  }
  link.ClosePort();
}

// Bytes that arrived before a request goes out are no reply to it.
TEST_F(EchoLineTest, BytesWaitingBeforeARequestAreNotTakenForItsReply) {
  ASSERT_TRUE(link.OpenPort(false));
  Frame reply {};
  ASSERT_TRUE(link.Transact(Request(1, 2, 1), reply, 18, 18));
  // A stray frame arrives while the port is open between two exchanges.
  const Bytes stray = MakeReply(1, {0, 0xEE, 0x5C, 0x5C});
  line.Server().Inject(stray);
  usleep(20000);
  ASSERT_TRUE(link.Transact(Request(1, 2, 2), reply, 18, 18));
  EXPECT_EQ(reply[13], 2);
  link.ClosePort();
}

TEST_F(TransactTest, ReplyShorterThanItsHeaderIsNoReply) {
  device.reply = MakeReply(1, std::vector<uint8_t>(41, 1));
  // A whole header is no reply either while the data it announces never comes.
  for (size_t length : {2u, 5u, 11u, 12u}) {
    SCOPED_TRACE(length);
    port.Server().AddFault({sim::Fault::Kind::ShortFrame, 0, length});
    Frame reply;
    reply.fill(0x5A);
    EXPECT_FALSE(Exchange(Request(1), 18, 18, reply));
    EXPECT_EQ(link.ReplyLength, 0u);
    EXPECT_EQ(reply[0], 0x5A) << "a failed exchange leaves the reply as it was";
  }
}

TEST_F(TransactTest, UnableToOpenShowsTheStoredName) {
  testing_support::ScriptedUi ui;
  ui.ExpectPrefix("Unable to open \\\\.\\COM10\n", platform::IDOK);
  // COM10 is unmapped: /dev/ttyS9 does not exist or is no usable terminal here.
  platform::WritePortMapEntry("COM10", env.Root() + "/missing");
  link.LinkPortName = "\\\\.\\COM10";
  EXPECT_FALSE(link.OpenPort(false));
  EXPECT_EQ(ui.LastFlags(), platform::MB_OK | platform::MB_ICONINFORMATION);
}

TEST_F(TransactTest, RegularFileIsNoPort) {
  testing_support::ScriptedUi ui;
  std::string file = env.Root() + "/plain.txt";
  { FILE* f = fopen(file.c_str(), "w"); fputs("x", f); fclose(f); }
  platform::WritePortMapEntry("COM11", file);
  link.LinkPortName = "COM11";
  ui.Expect("Unable to open COM11\n" + file + ": not a terminal device");
  EXPECT_FALSE(link.OpenPort(false));
}

TEST_F(TransactTest, BusyPort) {
  // Another program holds the port exclusively.
  int other = open(port.Server().SlavePath().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(other, 0);
  ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
  {
    testing_support::ScriptedUi ui;
    ui.ExpectPrefix("Unable to open COM5\n");
    EXPECT_FALSE(link.OpenPort(false));
  }
  close(other);

  // The connection check's exclusive open fails silently while anyone has the port.
  int shared = open(port.Server().SlavePath().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_EQ(flock(shared, LOCK_SH | LOCK_NB), 0);
  device.reply = MakeReply(1, {0});
  testing_support::ScriptedUi ui;  // no box expected
  Frame reply {};
  EXPECT_FALSE(link.OpenPortAndTransact(Request(1), reply));
  close(shared);
  EXPECT_TRUE(link.OpenPortAndTransact(Request(1), reply));
  EXPECT_EQ(reply[0], 0x80);
}

TEST_F(TransactTest, RequestBytesAreExactlyTheFrame) {
  device.reply = MakeReply(1, {0});
  Frame reply {};
  Frame request = Request(1);
  ASSERT_TRUE(Exchange(request, 18, 18, reply));
  auto requests = port.Server().Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0], Bytes(request.begin(), request.begin() + 18));
}

TEST(StackSimTest, IdentifyInPlainAndExtendedAddressing) {
  testing_support::TempEnv env;
  sim::StackSim stack(sim::StackSim::DefaultStack());
  sim::SimPort port(stack, "COM6");
  ASSERT_TRUE(port.Ok());
  CModuleLink link;
  link.LinkPortName = "COM6";

  Frame plain {};
  plain[kStart] = kStartByte;
  plain[kCmd1] = 2;
  SetFrameAddress(plain, {0x80, 0x80, 0x80, 0, 0, 0});
  SetFrameCrc(plain);
  Frame reply {};
  ASSERT_TRUE(link.OpenPort(false));
  ASSERT_TRUE(link.Transact(plain, reply, 12, 12));
  link.ClosePort();
  EXPECT_EQ(link.ReplyLength, 53u);
  EXPECT_EQ(reply[kLength], 41);
  EXPECT_EQ(reply[13], 'F');
  EXPECT_EQ(reply[52], 40);
  EXPECT_EQ(FrameText(reply, 42, 8, link.ReplyLength), "2.1.0");

  Frame extended {};
  extended[kStart] = kStartByte;
  extended[kFlags] = 1;
  extended[kCmd1] = 2;
  SetFrameAddress(extended, {0x80, 0x80, 0x80, 40, 128, 65});
  SetFrameCrc(extended);
  ASSERT_TRUE(link.OpenPort(false));
  ASSERT_TRUE(link.Transact(extended, reply, 18, 18));
  link.ClosePort();
  EXPECT_EQ(link.ReplyLength, 59u);
  EXPECT_EQ(reply[52], 65);
  EXPECT_EQ(reply[12 + 41 + 2], 65) << "reply block's source module";
  EXPECT_EQ(reply[12 + 41 + 3], 0x80) << "reply block's destination network";
  EXPECT_EQ(FrameText(reply, 26, 10, link.ReplyLength), "V3000001");
}

}  // namespace
