/*
 * Supplies real time and the process-wide clock pointer, which GetClock looks up on each call,
 * using the system clock while it is null.
 */
#include "platform/clock.h"

#include <chrono>
#include <thread>

namespace platform {

void SystemClock::SleepMs(unsigned ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::time_t SystemClock::Now() { return std::time(nullptr); }

namespace {
SystemClock g_systemClock;
Clock* g_clock = nullptr;
}  // namespace

Clock& GetClock() { return g_clock ? *g_clock : g_systemClock; }
void SetClock(Clock* clock) { g_clock = clock; }

}  // namespace platform
