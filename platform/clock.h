#pragma once
// Time as the programs see it: pauses between steps and the local time of log lines.
// Tests install FastClock so that fixed pauses cost nothing.

#include <cstdint>
#include <ctime>

namespace platform {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual void SleepMs(unsigned ms) = 0;
  // Wall-clock time, for time stamps.
  virtual std::time_t Now() = 0;
  // A read timeout of the serial line as the line waits it: whole, unless a test's
  // fast clock shortens it.
  virtual unsigned SerialTimeoutMs(unsigned ms) { return ms; }
};

// The real clock.
class SystemClock : public Clock {
 public:
  void SleepMs(unsigned ms) override;
  std::time_t Now() override;
};

// A clock that never sleeps: each pause only advances its own time, which starts at start.
class FastClock : public Clock {
 public:
  explicit FastClock(std::time_t start = 0) : nowMs_(static_cast<uint64_t>(start) * 1000) {}
  void SleepMs(unsigned ms) override { nowMs_ += ms; sleptMs_ += ms; ++sleeps_; }
  std::time_t Now() override { return static_cast<std::time_t>(nowMs_ / 1000); }
  uint64_t SleptMs() const { return sleptMs_; }
  unsigned Sleeps() const { return sleeps_; }
  void Set(std::time_t t) { nowMs_ = static_cast<uint64_t>(t) * 1000; }
  // Divides the serial read timeouts by divisor (at least 1 ms each), so that an
  // exchange with a silent address costs a tenth of its time, say. 1 (the
  // default) keeps them whole.
  void ShortenSerialTimeouts(unsigned divisor) { timeoutDivisor_ = divisor ? divisor : 1; }
  unsigned SerialTimeoutMs(unsigned ms) override {
    if (ms == 0 || timeoutDivisor_ == 1) return ms;
    return ms / timeoutDivisor_ ? ms / timeoutDivisor_ : 1;
  }

 private:
  uint64_t nowMs_;
  uint64_t sleptMs_ = 0;
  unsigned sleeps_ = 0;
  unsigned timeoutDivisor_ = 1;
};

Clock& GetClock();
// Installs clock (not owned); nullptr puts the system clock back.
void SetClock(Clock* clock);

inline void SleepMs(unsigned ms) { GetClock().SleepMs(ms); }

}  // namespace platform
