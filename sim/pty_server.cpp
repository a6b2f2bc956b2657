#include "sim/pty_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdlib>

#include "modulelink/frame.h"

namespace sim {
namespace {

using SteadyClock = std::chrono::steady_clock;

// A partial frame older than this is discarded, as a device drops an incomplete message.
constexpr auto kFrameGap = std::chrono::milliseconds(200);

size_t ExpectedLength(const Bytes& bytes) {
  return FrameLengthFromHeader(bytes.data(), bytes.size());
}

void SleepUntil(SteadyClock::time_point t) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  timespec ts {static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
}

}  // namespace

uint8_t RequestDestinationModule(const Bytes& request) {
  if (request.size() < kHeaderSize) return 0;
  if (request[kFlags] & kFlagAddressBlock) {
    size_t at = kData + request[kLength] + 5;
    return at < request.size() ? request[at] : 0;
  }
  return request[kDestination];
}

uint8_t RequestDestinationNetwork(const Bytes& request) {
  if (request.size() < kHeaderSize || !(request[kFlags] & kFlagAddressBlock)) return 0;
  size_t at = kData + request[kLength] + 3;
  return at < request.size() ? request[at] : 0;
}

void SealFrame(Bytes& frame) {
  Frame f {};
  size_t n = frame.size() < kFrameSize ? frame.size() : kFrameSize;
  std::copy(frame.begin(), frame.begin() + static_cast<long>(n), f.begin());
  SetFrameCrc(f);
  if (frame.size() > kCrcHigh) {
    frame[kCrcLow] = f[kCrcLow];
    frame[kCrcHigh] = f[kCrcHigh];
  }
}

PtyServer::PtyServer(FrameDevice& device) : device_(device) {}

PtyServer::~PtyServer() { Stop(); }

bool PtyServer::Start() {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0) return false;
  if (grantpt(master_) != 0 || unlockpt(master_) != 0) {
    close(master_);
    master_ = -1;
    return false;
  }
  char name[128];
  if (ptsname_r(master_, name, sizeof name) != 0) {
    close(master_);
    master_ = -1;
    return false;
  }
  slavePath_ = name;
  // Hold the slave open so the line stays up between the programs' opens, and make it
  // raw at once so nothing is echoed or translated before a program configures it.
  slaveKeeper_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slaveKeeper_ >= 0) {
    termios tio {};
    tcgetattr(slaveKeeper_, &tio);
    cfmakeraw(&tio);
    tcsetattr(slaveKeeper_, TCSANOW, &tio);
  }
  keeperFd_ = slaveKeeper_;
  running_ = true;
  thread_ = std::thread([this] {
    prctl(PR_SET_TIMERSLACK, 1UL);  // paced bytes leave on time, not up to 50 us late
    Serve();
  });
  return true;
}

void PtyServer::Stop() {
  running_ = false;
  if (thread_.joinable()) thread_.join();
  keeperFd_ = -1;
  if (master_ >= 0) close(master_);
  if (slaveKeeper_ >= 0) close(slaveKeeper_);
  if (tombstone_ >= 0) close(tombstone_);
  master_ = slaveKeeper_ = tombstone_ = -1;
}

void PtyServer::CloseLine() {
  keeperFd_ = -1;
  // The slave side stays held, hung up, until the server is stopped: a terminal
  // whose number is free is handed to the next one opened (another test's
  // simulator), and the gone port would open onto that one.
  if (tombstone_ >= 0) close(tombstone_);
  tombstone_ = slaveKeeper_;
  if (master_ >= 0) close(master_);
  master_ = slaveKeeper_ = -1;
}

void PtyServer::Vanish() {
  running_ = false;
  if (thread_.joinable()) thread_.join();
  CloseLine();
}

void PtyServer::AddFault(const Fault& fault) {
  std::lock_guard lock(mutex_);
  faults_.push_back(fault);
}

void PtyServer::ClearFaults() {
  std::lock_guard lock(mutex_);
  faults_.clear();
}

size_t PtyServer::FaultsLeft() const {
  std::lock_guard lock(mutex_);
  return faults_.size();
}

void PtyServer::OnRequest(std::function<void(const Bytes& request)> hook) {
  std::lock_guard lock(mutex_);
  onRequest_ = std::move(hook);
}

std::vector<Bytes> PtyServer::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void PtyServer::ClearRequests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
  replyLengths_.clear();
}

std::vector<size_t> PtyServer::ReplyLengths() const {
  std::lock_guard lock(mutex_);
  return replyLengths_;
}

size_t PtyServer::WaitingForProgram() const {
  int fd = keeperFd_;
  int waiting = 0;
  if (fd < 0 || ioctl(fd, FIONREAD, &waiting) != 0 || waiting < 0) return 0;
  return static_cast<size_t>(waiting);
}

size_t PtyServer::RequestCount() const {
  std::lock_guard lock(mutex_);
  return requests_.size();
}

void PtyServer::Serve() {
  Bytes pending;
  SteadyClock::time_point firstByte {}, lastByte {};
  uint8_t buffer[512];
  while (running_) {
    pollfd p {master_, POLLIN, 0};
    int r = poll(&p, 1, 20);
    if (r <= 0) continue;
    ssize_t n = read(master_, buffer, sizeof buffer);
    if (n <= 0) {
      // EIO while no slave is open: wait for the next program to open the port.
      usleep(2000);
      continue;
    }
    auto now = SteadyClock::now();
    if (!pending.empty() && now - lastByte > kFrameGap) pending.clear();
    if (pending.empty()) firstByte = now;
    lastByte = now;
    pending.insert(pending.end(), buffer, buffer + n);
    // Requests are answered one at a time, each as soon as it is complete.
    while (true) {
      size_t expected = ExpectedLength(pending);
      if (expected == 0 || pending.size() < expected) break;
      Bytes request(pending.begin(), pending.begin() + static_cast<long>(expected));
      pending.erase(pending.begin(), pending.begin() + static_cast<long>(expected));
      Handle(request, firstByte);
      if (hangUp_) {
        HangUpLine();
        return;
      }
      firstByte = SteadyClock::now();
    }
  }
}

void PtyServer::HangUpLine() {
  // The reply's first bytes reach the program before the line drops, as they would
  // on a wire.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  CloseLine();
  running_ = false;
}

void PtyServer::Handle(const Bytes& request, SteadyClock::time_point firstByte) {
  std::optional<Fault> hit;
  size_t slot = 0;
  std::function<void(const Bytes&)> hook;
  {
    std::lock_guard lock(mutex_);
    hook = onRequest_;
    requests_.push_back(request);
    replyLengths_.push_back(0);
    slot = replyLengths_.size() - 1;
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
      if (it->cmd1 >= 0 && request[kCmd1] != it->cmd1) continue;
      if (it->module >= 0 && RequestDestinationModule(request) != it->module) continue;
      if (it->skip > 0) {
        --it->skip;
        continue;
      }
      hit = *it;
      if (it->times > 0 && --it->times == 0) faults_.erase(it);
      break;
    }
  }
  if (hook) hook(request);
  const bool lost = hit && hit->kind == Fault::Kind::Lost;
  std::optional<Bytes> reply = lost ? std::nullopt : device_.Answer(request);
  if ((hit && hit->kind == Fault::Kind::NoReply) || !reply) {
    lastAnswered_ = false;
    ++handled_;
  }
  if (hit && hit->kind == Fault::Kind::NoReply) return;
  if (!reply) {
    hangUp_ = hit && hit->kind == Fault::Kind::HangUp;
    return;
  }
  if (hit) {
    switch (hit->kind) {
      case Fault::Kind::GStat:
        (*reply)[kGStat] = hit->code;
        SealFrame(*reply);
        break;
      case Fault::Kind::IStat:
        if (reply->size() > kIStat) (*reply)[kIStat] = hit->code;
        SealFrame(*reply);
        break;
      case Fault::Kind::ShortFrame:
        if (hit->length < reply->size()) reply->resize(hit->length);
        break;
      case Fault::Kind::FewerData:
        if (reply->size() > kLength && hit->length <= (*reply)[kLength]) {
          const size_t dataEnd = kHeaderSize + (*reply)[kLength];
          if (dataEnd <= reply->size()) {
            reply->erase(reply->begin() + static_cast<long>(dataEnd - hit->length),
                         reply->begin() + static_cast<long>(dataEnd));
            (*reply)[kLength] = static_cast<uint8_t>((*reply)[kLength] - hit->length);
            SealFrame(*reply);
          }
        }
        break;
      case Fault::Kind::HangUp:
        if (hit->length < reply->size()) reply->resize(hit->length);
        hangUp_ = true;
        break;
      case Fault::Kind::TrailingBytes:
        reply->insert(reply->end(), hit->length, 0xEE);
        break;
      case Fault::Kind::LeadingBytes:
        reply->insert(reply->begin(), hit->length, hit->code);
        break;
      case Fault::Kind::Overlong:
        (*reply)[kLength] = hit->code;
        reply->resize(hit->length, 0xA5);
        break;
      case Fault::Kind::Garbled:
        for (size_t i = kHeaderSize; i < reply->size(); ++i) (*reply)[i] ^= 0xFF;
        break;
      case Fault::Kind::NoReply:
      case Fault::Kind::Lost:
      case Fault::Kind::Pause:
      case Fault::Kind::Late:
        break;
    }
  }
  {
    std::lock_guard lock(mutex_);
    if (slot < replyLengths_.size()) replyLengths_[slot] = reply->size();
  }
  lastAnswered_ = true;
  ++handled_;
  int baud = baud_;
  auto notBefore = firstByte;
  if (baud > 0) {
    notBefore += std::chrono::nanoseconds(10'000'000'000LL * static_cast<long long>(request.size()) / baud);
  }
  if (hit && hit->kind == Fault::Kind::Late) notBefore += std::chrono::milliseconds(hit->length);
  if (hit && hit->kind == Fault::Kind::Pause) {
    Send(*reply, notBefore, hit->length, hit->code);
  } else {
    Send(*reply, notBefore);
  }
}

void PtyServer::Inject(const Bytes& bytes) {
  if (master_ >= 0 && !bytes.empty()) (void)!write(master_, bytes.data(), bytes.size());
}

void PtyServer::Send(const Bytes& reply, SteadyClock::time_point notBefore, size_t pauseAfter,
                     int pauseMs) {
  const int baud = baud_;
  const bool pausing = pauseMs > 0 && pauseAfter > 0 && pauseAfter < reply.size();
  const auto pause = std::chrono::milliseconds(pausing ? pauseMs : 0);
  if (baud <= 0) {
    // Only a late reply waits: a sleep until a moment passed still costs a call.
    if (notBefore > SteadyClock::now()) SleepUntil(notBefore);
    size_t done = 0;
    while (done < reply.size()) {
      const size_t end = pausing && done < pauseAfter ? pauseAfter : reply.size();
      ssize_t n = write(master_, reply.data() + done, end - done);
      if (n <= 0) return;
      done += static_cast<size_t>(n);
      if (pausing && done == pauseAfter) std::this_thread::sleep_for(pause);
    }
    return;
  }
  // Each byte is due when its ten bits have passed on the wire. Bytes are handed
  // over in groups of up to kFifoBytes, each group when its last byte is due, as a
  // UART's receive FIFO hands them to the host. A pause delays every byte behind it.
  constexpr size_t kFifoBytes = 8;
  const long long byteNs = 10'000'000'000LL / baud;
  for (size_t i = 0; i < reply.size();) {
    size_t count = std::min(kFifoBytes, reply.size() - i);
    if (pausing && i < pauseAfter) count = std::min(count, pauseAfter - i);
    const auto delay = pausing && i >= pauseAfter ? pause : std::chrono::milliseconds(0);
    SleepUntil(notBefore + delay + std::chrono::nanoseconds(byteNs * static_cast<long long>(i + count)));
    if (write(master_, &reply[i], count) != static_cast<ssize_t>(count)) return;
    i += count;
  }
}

}  // namespace sim
