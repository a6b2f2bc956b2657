/*
 * Runs a serial line with its own timing: the descriptor is non-blocking and the waiting is done
 * in poll against steady-clock deadlines. Open resolves the name, checks and locks the device and
 * stores the descriptor; Configure and SetTimeouts then set what Read, Write and Drain work with.
 * Read and Drain share ReadWaiting, which takes what is there, and WaitForBytes, which sleeps
 * until more comes or a limit nears. LoseLine marks the line as gone, after which reads, writes
 * and drains fail at once until the next Open. An installed LineDouble replaces the terminal, and
 * its paths never wait.
 */
#include "platform/serial/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include "platform/clock.h"
#include "platform/serial/port_map.h"

namespace platform {
namespace {

using SteadyClock = std::chrono::steady_clock;

// Looked at only in Open; a port then keeps its own pointer, so a change here reaches a port at
// its next Open. The double must outlive its use by the ports that opened it.
LineDouble* g_lineDouble = nullptr;

// speed is set only when true is returned. 0 is refused like other unlisted rates, since B0 would
// ask the terminal to hang up.
bool BaudConstant(int baud, speed_t& speed) {
  switch (baud) {
    case 1200: speed = B1200; return true;
    case 2400: speed = B2400; return true;
    case 4800: speed = B4800; return true;
    case 9600: speed = B9600; return true;
    case 19200: speed = B19200; return true;
    case 38400: speed = B38400; return true;
    case 57600: speed = B57600; return true;
    case 115200: speed = B115200; return true;
    case 230400: speed = B230400; return true;
    case 460800: speed = B460800; return true;
    case 921600: speed = B921600; return true;
    default: return false;
  }
}

// 12.7 ms left gives 13. Less than a whole millisecond gives 0, which Read and Write take as time
// run out.
int MsUntil(SteadyClock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
  if (left.count() <= 0) return 0;
  // Round up so that poll never wakes a hair early and spins.
  return static_cast<int>(left.count()) + 1;
}

}  // namespace

void SetLineDouble(LineDouble* line) { g_lineDouble = line; }

SerialPort::~SerialPort() { Close(); }

SerialPort::SerialPort(SerialPort&& other) noexcept { *this = std::move(other); }

SerialPort& SerialPort::operator=(SerialPort&& other) noexcept {
  if (this != &other) {
    Close();
    // The source is left closed, so its destructor cannot close the descriptor that now belongs
    // here.
    fd_ = std::exchange(other.fd_, -1);
    double_ = std::exchange(other.double_, nullptr);
    timeouts_ = other.timeouts_;
    baudRate_ = other.baudRate_;
    lastError_ = std::move(other.lastError_);
    lastErrno_ = other.lastErrno_;
    lineLost_ = other.lineLost_;
    devicePath_ = std::move(other.devicePath_);
  }
  return *this;
}

void SerialPort::Fail(const std::string& what, int err) {
  lastError_ = what + ": " + std::strerror(err);
  lastErrno_ = err;
}

bool SerialPort::Open(const std::string& portName, Share share) {
  Close();
  lastError_.clear();
  lastErrno_ = 0;
  lineLost_ = false;
  std::string mapError;
  std::optional<std::string> path = ResolvePortName(portName, &mapError);
  if (!path) {
    lastError_ = mapError.empty() ? portName + ": not a serial port name" : mapError;
    lastErrno_ = ENOENT;
    return false;
  }
  devicePath_ = *path;
  if (g_lineDouble) {
    if (!g_lineDouble->Open(*path)) {
      Fail(*path, ENOENT);
      return false;
    }
    double_ = g_lineDouble;
    return true;
  }
  // O_NONBLOCK keeps open from waiting for a carrier and lets reads and writes return at once.
  // O_NOCTTY keeps the port from becoming the controlling terminal, and O_CLOEXEC keeps the
  // descriptor, and with it the lock, out of programs started later.
  int fd = ::open(path->c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    Fail(*path, errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode) || !::isatty(fd)) {
    ::close(fd);
    lastError_ = *path + ": not a terminal device";
    lastErrno_ = ENOTTY;
    return false;
  }
  // flock binds only programs that also use it. LOCK_NB makes a held port fail at once instead of
  // waiting for its holder.
  int lock = (share == Share::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
  if (::flock(fd, lock) != 0) {
    // Saved first, because close may change errno.
    int err = errno;
    ::close(fd);
    Fail(*path, err == EWOULDBLOCK ? EBUSY : err);
    return false;
  }
  // Windows drops what is queued when a port closes; here the queues outlive the
  // descriptor, so bytes an earlier exchange left unread are discarded now.
  ::tcflush(fd, TCIOFLUSH);
  fd_ = fd;
  return true;
}

void SerialPort::Close() {
  double_ = nullptr;
  if (fd_ >= 0) {
    ::close(fd_);  // releases the flock too
    fd_ = -1;
  }
}

bool SerialPort::SetQueueSizes(size_t, size_t) {
  if (!IsOpen()) {
    lastError_ = "port not open";
    lastErrno_ = EBADF;
    return false;
  }
  return true;
}

bool SerialPort::QueryLine() {
  termios tio {};
  if (double_) return true;
  if (fd_ < 0 || ::tcgetattr(fd_, &tio) != 0) {
    Fail("tcgetattr", fd_ < 0 ? EBADF : errno);
    return false;
  }
  return true;
}

bool SerialPort::Configure(const SerialLine& line) {
  termios tio {};
  if (!double_ && ::tcgetattr(fd_, &tio) != 0) {
    Fail("tcgetattr", errno);
    return false;
  }
  speed_t speed;
  if (!BaudConstant(line.baudRate, speed)) {
    lastError_ = "unsupported baud rate " + std::to_string(line.baudRate);
    lastErrno_ = EINVAL;
    return false;
  }
  ::cfmakeraw(&tio);
  tio.c_cflag |= CLOCAL | CREAD;
  // CSIZE is a mask of several bits, so the old size must be cleared before CS5 to CS8 is added.
  tio.c_cflag &= ~(CRTSCTS | CSIZE | PARENB | PARODD | CSTOPB);
  // With software flow control on, data bytes 0x11 and 0x13 would be taken as start and stop
  // signals.
  tio.c_iflag &= ~(IXON | IXOFF | IXANY);
  switch (line.byteSize) {
    case 5: tio.c_cflag |= CS5; break;
    case 6: tio.c_cflag |= CS6; break;
    case 7: tio.c_cflag |= CS7; break;
    case 8: tio.c_cflag |= CS8; break;
    default:
      lastError_ = "unsupported byte size " + std::to_string(line.byteSize);
      lastErrno_ = EINVAL;
      return false;
  }
  switch (line.parity) {
    case 0: break;
    // PARENB switches parity on and PARODD selects odd, so even parity is PARENB alone.
    case 1: tio.c_cflag |= PARENB | PARODD; break;
    case 2: tio.c_cflag |= PARENB; break;
    default:
      lastError_ = "unsupported parity " + std::to_string(line.parity);
      lastErrno_ = EINVAL;
      return false;
  }
  if (double_) {
    baudRate_ = line.baudRate;
    return true;
  }
  if (line.stopBits == 2) tio.c_cflag |= CSTOPB;
  // With both at 0 a read returns at once, even with no bytes; the timing is left to poll.
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  if (::cfsetispeed(&tio, speed) != 0 || ::cfsetospeed(&tio, speed) != 0 ||
      ::tcsetattr(fd_, TCSANOW, &tio) != 0) {
    Fail("tcsetattr", errno);
    return false;
  }
  baudRate_ = line.baudRate;
  return true;
}

bool SerialPort::SetTimeouts(const SerialTimeouts& timeouts) {
  if (!IsOpen()) {
    lastError_ = "port not open";
    lastErrno_ = EBADF;
    return false;
  }
  timeouts_ = timeouts;
  return true;
}

size_t SerialPort::Write(const uint8_t* data, size_t count) {
  if (!IsOpen() || lineLost_) return 0;
  if (double_) {
    double_->Written(data, count);
    return count;
  }
  auto deadline = SteadyClock::now() +
                  std::chrono::milliseconds(timeouts_.writeTotalMultiplierMs * count +
                                            timeouts_.writeTotalConstantMs);
  // With both write times 0 there is no limit and poll waits without end. Otherwise, say, 10 bytes
  // at 2 ms each plus 50 ms have 70 ms to go out.
  bool bounded = timeouts_.writeTotalMultiplierMs || timeouts_.writeTotalConstantMs;
  size_t done = 0;
  while (done < count) {
    ssize_t n = ::write(fd_, data + done, count - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) {
      // These errors mean the device itself is gone, so the port is marked lost; others are only
      // recorded.
      if (errno == EIO || errno == ENXIO || errno == ENODEV) {
        LoseLine(errno);
      } else {
        Fail("write", errno);
      }
      break;
    }
    pollfd p {fd_, POLLOUT, 0};
    int wait = bounded ? MsUntil(deadline) : -1;
    if (bounded && wait == 0) break;
    int r = ::poll(&p, 1, wait);
    if (r < 0 && errno != EINTR) break;
    if (r > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) {
      LoseLine(EIO);
      break;
    }
  }
  return done;
}

size_t SerialPort::ReadDouble(uint8_t* buffer, size_t count, const CompleteFn& complete, bool* ok) {
  size_t got = 0;
  while (got < count) {
    long n = double_->Arrived(buffer + got, count - got);
    if (n < 0) {
      LoseLine(EIO);
      if (ok) *ok = false;
      break;
    }
    if (n == 0) break;
    got += std::min(static_cast<size_t>(n), count - got);
    // Asked as a terminal read asks it; everything offered has already arrived.
    if (complete) complete(buffer, got);
  }
  return got;
}

namespace {

// Keeps the bytes of a drain that fall among its first expected ones.
void KeepDropped(const uint8_t* bytes, size_t count, size_t droppedBefore, size_t expected, uint8_t* kept) {
  // Without a known length there is no bound for kept, so nothing is stored.
  if (!kept || expected == SerialPort::kUntilQuiet) return;
  // With 3 bytes dropped before, 5 expected and 4 new, the first two go to kept[3] and kept[4] and
  // the rest are left out.
  for (size_t i = 0; i < count && droppedBefore + i < expected; ++i) kept[droppedBefore + i] = bytes[i];
}

}  // namespace

bool SerialPort::DrainDouble(size_t expected, size_t* dropped, uint8_t* kept) {
  // Everything the double offers has already arrived: the line is quiet once it has
  // nothing more to give.
  uint8_t scratch[256];
  while (true) {
    long n = double_->Arrived(scratch, sizeof scratch);
    if (n < 0) {
      LoseLine(EIO);
      return false;
    }
    if (n == 0) return true;
    // Must come before the count is raised, since *dropped is the offset into kept.
    KeepDropped(scratch, static_cast<size_t>(n), *dropped, expected, kept);
    *dropped += static_cast<size_t>(n);
  }
}

bool SerialPort::Drain(size_t expected, unsigned boundMs, size_t* droppedOut, uint8_t* kept) {
  size_t dropped = 0;
  auto done = [&](bool settled) {
    if (droppedOut) *droppedOut = dropped;
    return settled;
  };
  if (!IsOpen() || lineLost_) return done(false);
  if (double_) return done(DrainDouble(expected, &dropped, kept));
  const auto gap = std::chrono::milliseconds(GetClock().SerialTimeoutMs(timeouts_.readIntervalMs));
  const auto start = SteadyClock::now();
  // With a 200 ms bound and a 20 ms gap, giving up comes 220 ms after the start, while quietAt
  // moves on with each arrival.
  const auto giveUp = start + std::chrono::milliseconds(boundMs) + gap;
  auto quietAt = start + gap;
  bool saidReadable = false;
  uint8_t scratch[256];
  while (true) {
    const ssize_t n = ReadWaiting(scratch, sizeof scratch, saidReadable);
    if (n < 0) return done(false);
    if (n > 0) {
      saidReadable = false;
      KeepDropped(scratch, static_cast<size_t>(n), dropped, expected, kept);
      dropped += static_cast<size_t>(n);
      const auto now = SteadyClock::now();
      quietAt = now + gap;
      if (now >= giveUp) return done(false);  // a line that never falls quiet
      continue;
    }
    // Nothing waiting now.
    if (dropped == expected) return done(true);
    // The count is short of expected or beyond it here, so only a full gap of silence counts as
    // settled.
    const auto now = SteadyClock::now();
    if (now >= quietAt) return done(true);
    if (now >= giveUp) return done(false);
    const Wait wait = WaitForBytes(MsUntil(std::min(quietAt, giveUp)));
    if (wait == Wait::Failed) return done(false);
    if (wait == Wait::HungUp) {
      LoseLine(EIO);
      return done(false);
    }
    saidReadable = wait == Wait::Readable;
  }
}

bool SerialPort::DropWaiting() {
  if (!IsOpen() || lineLost_) return false;
  uint8_t scratch[256];
  if (double_) {
    size_t dropped = 0;
    return DrainDouble(kUntilQuiet, &dropped, nullptr);
  }
  while (true) {
    // false, because no poll came before: an empty read here means nothing is waiting and ends the
    // loop.
    const ssize_t n = ReadWaiting(scratch, sizeof scratch, false);
    if (n < 0) return false;
    if (n == 0) return true;
  }
}

ssize_t SerialPort::ReadWaiting(uint8_t* buffer, size_t count, bool saidReadable) {
  const ssize_t n = ::read(fd_, buffer, count);
  if (n > 0) return n;
  if (n < 0 && errno != EAGAIN && errno != EINTR) {
    // A device error, or a pseudo-terminal whose other side has gone (EIO).
    LoseLine(errno);
    return -1;
  }
  // A raw terminal with no minimum count reads 0 when nothing is waiting, and also
  // once it has been hung up; poll tells the two apart.
  if (n == 0 && saidReadable) {
    LoseLine(EIO);
    return -1;
  }
  return 0;
}

size_t SerialPort::TakeWaiting(uint8_t* buffer, size_t count) {
  size_t got = 0;
  while (got < count) {
    // Reads directly rather than through ReadWaiting, so an error only ends the take and the bytes
    // already stored still count.
    const ssize_t more = ::read(fd_, buffer + got, count - got);
    if (more <= 0) break;  // nothing more waiting
    got += static_cast<size_t>(more);
  }
  return got;
}

SerialPort::Wait SerialPort::WaitForBytes(int waitMs) {
  pollfd p {fd_, POLLIN, 0};
  const int r = ::poll(&p, 1, waitMs);
  if (r < 0 && errno != EINTR) {
    Fail("poll", errno);
    return Wait::Failed;
  }
  // Tested before POLLIN, as both can be set at once; Read therefore empties the driver itself
  // when it sees HungUp.
  if (r > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) return Wait::HungUp;
  // An interrupted poll also ends up as Timeout; the callers then check their own deadlines again.
  return r > 0 && (p.revents & POLLIN) ? Wait::Readable : Wait::Timeout;
}

void SerialPort::LoseLine(int err) {
  lineLost_ = true;
  lastErrno_ = err;
  lastError_ = devicePath_ + ": the line hung up (" + std::strerror(err) + ")";
}

// complete is also asked before any byte has come, with got 0; an answer of 0 then ends the read
// at once.
size_t SerialPort::Read(uint8_t* buffer, size_t count, const CompleteFn& complete, bool* ok) {
  // Set before the early return: an open, working port asked for 0 bytes gives true, a closed or
  // lost one false.
  if (ok) *ok = IsOpen() && !lineLost_;
  if (!IsOpen() || count == 0 || lineLost_) return 0;
  if (double_) return ReadDouble(buffer, count, complete, ok);
  const auto start = SteadyClock::now();
  const bool totalBounded = timeouts_.readTotalMultiplierMs || timeouts_.readTotalConstantMs;
  Clock& clock = GetClock();
  const auto totalDeadline =
      start + std::chrono::milliseconds(clock.SerialTimeoutMs(static_cast<unsigned>(
                  timeouts_.readTotalMultiplierMs * count + timeouts_.readTotalConstantMs)));
  const auto interval = std::chrono::milliseconds(clock.SerialTimeoutMs(timeouts_.readIntervalMs));
  size_t got = 0;
  SteadyClock::time_point intervalDeadline {};
  // Set when poll last said bytes were waiting: a read that then finds none means
  // the terminal was hung up, and polling again would only spin.
  bool saidReadable = false;
  while (got < count) {
    const ssize_t n = ReadWaiting(buffer + got, count - got, saidReadable);
    if (n < 0) {
      if (ok) *ok = false;
      break;
    }
    if (n > 0) {
      saidReadable = false;
      got += static_cast<size_t>(n);
      intervalDeadline = SteadyClock::now() + interval;
      if (complete && got >= complete(buffer, got)) {
        // Complete: take what has already arrived (up to count) without waiting.
        got += TakeWaiting(buffer + got, count - got);
        break;
      }
      continue;
    }
    // Nothing waiting: stop here when what has come is already complete.
    if (complete && got >= complete(buffer, got)) break;
    // -1 waits without end, which happens when the total is unlimited and no byte has come yet or
    // no interval is set.
    int wait = -1;
    if (totalBounded) wait = MsUntil(totalDeadline);
    // The interval counts only after the first byte. With 80 ms of total and 20 ms of interval
    // left, the wait is 20 ms.
    if (got > 0 && timeouts_.readIntervalMs) {
      int interval = MsUntil(intervalDeadline);
      wait = wait < 0 ? interval : std::min(wait, interval);
    }
    // A timeout leaves ok true; the short count tells it. The read above ran first, so bytes
    // already waiting are taken even at the deadline.
    if (wait == 0) break;
    const Wait waited = WaitForBytes(wait);
    if (waited == Wait::Failed) {
      if (ok) *ok = false;
      break;
    }
    if (waited == Wait::HungUp) {
      // The line is gone: take what the driver still holds, then end the exchange.
      got += TakeWaiting(buffer + got, count - got);
      LoseLine(EIO);
      if (ok) *ok = false;
      break;
    }
    saidReadable = waited == Wait::Readable;
  }
  return got;
}

}  // namespace platform
