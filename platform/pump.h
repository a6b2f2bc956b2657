#pragma once
// Keeps windows responsive during long operations that run on the user-interface
// thread. A request to quit that arrives meanwhile is remembered, not lost: the
// operation sees PumpMessages return 0, and the request is carried out when the
// operation has returned (see LongOperation).

#include <functional>

namespace platform {

// Drains pending window events. Returns 0 when a quit request is pending, else 1.
int PumpMessages();

// True while a quit request waits for the running long operation to return.
bool QuitPending();

// What PumpMessages and the end of a long operation do; the Qt layer installs its own.
struct PumpHooks {
  std::function<void()> processEvents;   // drain the queue once
  std::function<bool()> quitRequested;   // a quit arrived and was held back
  std::function<void()> honourQuit;      // carry out the held-back quit
};
void SetPumpHooks(PumpHooks hooks);

// Marks a long operation: while one is active the Qt layer holds back quit
// requests; when the outermost one ends, a held-back request is carried out.
class LongOperation {
 public:
  LongOperation();
  ~LongOperation();
  LongOperation(const LongOperation&) = delete;
  LongOperation& operator=(const LongOperation&) = delete;

  static bool Active();
};

}  // namespace platform
