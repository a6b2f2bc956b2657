// The read model of the serial port, measured on a raw pseudo-terminal pair.

#include "platform/serial/serial_port.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/serial/port_map.h"
#include "tests/support/temp_env.h"

namespace {

using Clock = std::chrono::steady_clock;

// Owns the master end, which plays the remote device, while the port under test opens the slave
// end by path. A test that closes master itself must set it to -1, or the destructor would close
// the descriptor number a second time.
class PtyPair {
 public:
  PtyPair() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    // The slave cannot be opened until it has been granted and unlocked. ptsname returns a static
    // buffer, so the name is copied into path.
    grantpt(master);
    unlockpt(master);
    path = ptsname(master);
  }
  ~PtyPair() {
    if (master >= 0) close(master);
  }
  // An ASSERT leaves only the function it stands in: a failed send is recorded, but the calling
  // test goes on.
  void Send(const std::string& bytes) { ASSERT_EQ(write(master, bytes.data(), bytes.size()), (ssize_t)bytes.size()); }
  int master;
  std::string path;
};

// Gives each test an open, configured port on a fresh terminal pair. Members are destroyed in
// reverse order, so the port closes before the master end does, and the temporary environment with
// its port map goes last.
class SerialPortTest : public ::testing::Test {
 protected:
  testing_support::TempEnv env;
  PtyPair pty;
  platform::SerialPort port;
  void SetUp() override {
    platform::WritePortMapEntry("COM4", pty.path);
    ASSERT_TRUE(port.Open("COM4", platform::SerialPort::Share::Shared)) << port.LastError();
    ASSERT_TRUE(port.Configure({115200, 8, 0, 0}));
    // The first three numbers rule reading: 50 ms between bytes, then 10 ms for each byte asked
    // for plus 50 ms. A read of 10 bytes may thus take 150 ms in total.
    ASSERT_TRUE(port.SetTimeouts({50, 10, 50, 10, 50}));
  }
  // Times a single Read with the steady clock, so a change of the system time cannot disturb the
  // limits the tests check.
  double ReadMs(size_t count, size_t& got, uint8_t* buffer) {
    auto start = Clock::now();
    got = port.Read(buffer, count);
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  }
};

TEST_F(SerialPortTest, ReturnsAtOnceWhenAllBytesHaveCome) {
  pty.Send("0123456789");
  uint8_t buffer[16];
  size_t got = 0;
  double ms = ReadMs(10, got, buffer);
  EXPECT_EQ(got, 10u);
  // Below the 50 ms interval as well as the 150 ms total, so neither timeout can have ended the
  // read.
  EXPECT_LT(ms, 40);
}

TEST_F(SerialPortTest, IntervalTimeoutEndsAPartialRead) {
  pty.Send("abc");
  uint8_t buffer[64];
  size_t got = 0;
  double ms = ReadMs(60, got, buffer);  // total would be 650 ms
  EXPECT_EQ(got, 3u);
  // The read ends about 50 ms after the last byte. The lower limit leaves a little for timer
  // rounding, and the upper one stays well under the 650 ms total.
  EXPECT_GE(ms, 45);
  EXPECT_LT(ms, 300);
}

TEST_F(SerialPortTest, TotalTimeoutWithNothing) {
  uint8_t buffer[8];
  size_t got = 0;
  double ms = ReadMs(5, got, buffer);  // 10 x 5 + 50
  EXPECT_EQ(got, 0u);
  // With no byte received the interval never starts, so the read lasts the full 100 ms instead of
  // ending at 50.
  EXPECT_GE(ms, 98);
  EXPECT_LT(ms, 250);
}

TEST_F(SerialPortTest, BytesTricklingInKeepTheReadGoingUntilTheTotal) {
  // The bytes leave at about 0, 30, 60, 90, 120 and 150 ms, so around five have come when the
  // total runs out; four to six allow for scheduling. Only eight are sent, so the read can never
  // be ended by reaching its count of 10.
  std::thread sender([this] {
    for (int i = 0; i < 8; ++i) {
      pty.Send("x");
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
  });
  uint8_t buffer[64];
  size_t got = 0;
  double ms = ReadMs(10, got, buffer);  // total 150 ms; the gaps stay under the interval
  // The sender is still running when the read returns and uses pty, so it has to finish before the
  // test does.
  sender.join();
  EXPECT_GE(got, 4u);
  EXPECT_LE(got, 6u);
  EXPECT_GE(ms, 140);
  EXPECT_LT(ms, 260);
}

TEST_F(SerialPortTest, CompletionEndsTheWaitAndTakesOnlyWhatIsThere) {
  pty.Send("ABCDE");
  uint8_t buffer[32];
  auto start = Clock::now();
  // The callback names the count that is enough, here 4, and that ends the wait without limiting
  // the result: all 5 waiting bytes are returned. Without it this read would last at least until
  // the 50 ms interval.
  size_t got = port.Read(buffer, 30, [](const uint8_t*, size_t) { return size_t {4}; });
  double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  EXPECT_EQ(got, 5u);
  EXPECT_LT(ms, 30);
}

TEST_F(SerialPortTest, OpenFlushesWhatWasWaiting) {
  pty.Send("stale");
  // Gives the bytes time to arrive, so that they are really waiting when the port is opened again.
  usleep(10000);
  port.Close();
  ASSERT_TRUE(port.Open("COM4", platform::SerialPort::Share::Shared));
  // A shorter constant than in the fixture: 10 x 5 + 10 lets the read give up after 60 ms.
  ASSERT_TRUE(port.SetTimeouts({50, 10, 10, 10, 50}));
  uint8_t buffer[8];
  EXPECT_EQ(port.Read(buffer, 5), 0u);
}

// The peer closing its side hangs the line up: a read ends at once as a failure,
// even one with no timeouts at all, and every later read and write fails alike.
TEST_F(SerialPortTest, HangUpEndsTheReadAtOnce) {
  ASSERT_TRUE(port.SetTimeouts({0, 0, 0, 10, 50}));  // a read that would wait for ever
  std::thread peer([this] {
    pty.Send("abc");
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    close(pty.master);
    // Tells the destructor of pty that this descriptor is already closed.
    pty.master = -1;
  });
  uint8_t buffer[16];
  bool ok = true;
  auto start = Clock::now();
  // Ten bytes are asked for and three come, so with no timeouts only the hang-up can end the read.
  // The bytes received before it are still returned, together with the failure.
  size_t got = port.Read(buffer, 10, nullptr, &ok);
  double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  peer.join();
  EXPECT_FALSE(ok);
  EXPECT_EQ(got, 3u);
  EXPECT_LT(ms, 1000);
  EXPECT_TRUE(port.LineLost());
  EXPECT_NE(port.LastError().find("hung up"), std::string::npos) << port.LastError();
  EXPECT_EQ(port.Read(buffer, 4, nullptr, &ok), 0u);
  EXPECT_FALSE(ok);
  const uint8_t bytes[] = {1, 2};
  EXPECT_EQ(port.Write(bytes, 2), 0u);
}

TEST_F(SerialPortTest, ZeroBaudIsRefused) {
  EXPECT_FALSE(port.Configure({0, 8, 0, 0}));
  // Not one of the standard termios rates, so it is refused instead of being rounded to a near
  // one.
  EXPECT_FALSE(port.Configure({12345, 8, 0, 0}));
}

// The fixture's port already holds the line shared. A second shared open joins it, an exclusive
// one has to wait until the first is closed, and then in turn keeps shared opens out.
TEST_F(SerialPortTest, SharedAndExclusiveOpens) {
  platform::SerialPort second;
  EXPECT_TRUE(second.Open("COM4", platform::SerialPort::Share::Shared));
  second.Close();
  EXPECT_FALSE(second.Open("COM4", platform::SerialPort::Share::Exclusive));
  port.Close();
  EXPECT_TRUE(second.Open("COM4", platform::SerialPort::Share::Exclusive));
  EXPECT_FALSE(port.Open("COM4", platform::SerialPort::Share::Shared));
  EXPECT_NE(port.LastError().find("busy"), std::string::npos) << port.LastError();
}

TEST(SerialPortOpen, OnlyTerminalDevices) {
  testing_support::TempEnv env;
  // A character device that opens without error, so the refusal has to come from the terminal
  // check. PRN below fails earlier, as it is no COM name.
  platform::WritePortMapEntry("COM8", "/dev/null");
  platform::SerialPort port;
  EXPECT_FALSE(port.Open("COM8", platform::SerialPort::Share::Shared));
  EXPECT_NE(port.LastError().find("not a terminal"), std::string::npos);
  EXPECT_FALSE(port.Open("PRN", platform::SerialPort::Share::Shared));
}

}  // namespace
