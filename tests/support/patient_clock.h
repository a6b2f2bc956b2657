#pragma once
// A fast clock that can also lengthen the serial read timeouts, for a test that
// waits for many replies from a simulator: on a loaded machine a reply can come
// later than the whole timeout and would then be taken for silence. Each silent
// exchange costs the lengthened time, so a test lengthens only where replies are
// the rule.

#include <ctime>

#include "platform/clock.h"

namespace testing_support {

class PatientClock : public platform::FastClock {
 public:
  using FastClock::FastClock;
  void LengthenSerialTimeouts(unsigned factor) { factor_ = factor ? factor : 1; }
  unsigned SerialTimeoutMs(unsigned ms) override { return FastClock::SerialTimeoutMs(ms) * factor_; }

 private:
  unsigned factor_ = 1;
};

}  // namespace testing_support
