#pragma once
// The real clock, counting the pauses the program asks it for: the pauses part of
// a bound built from the wire.

#include <cstdint>

#include "platform/clock.h"

class PauseCountingClock : public platform::SystemClock {
 public:
  void SleepMs(unsigned ms) override {
    pausedMs += ms;
    platform::SystemClock::SleepMs(ms);
  }
  uint64_t pausedMs = 0;
};
