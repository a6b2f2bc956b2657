#pragma once
// What a window's widget-free steps reach their controls through: the window
// fills these in, tests leave them as they are.

namespace platform {

class WindowHooks {
 public:
  virtual ~WindowHooks() = default;

 protected:
  // Controls into members (false when a control refused its text, after its box),
  // members into controls, and a repaint at once.
  virtual bool ExchangeControls() { return true; }
  virtual void ShowMembers() {}
  virtual void RepaintNow() {}
  // Wait cursor on and the window's commands off, until EndBusy.
  virtual void BeginBusy() {}
  virtual void EndBusy() {}

  // Keeps the window busy for as long as it lives; steps and handlers may nest.
  class Busy {
   public:
    explicit Busy(WindowHooks& hooks) : hooks_(hooks) {
      if (hooks_.busyDepth_++ == 0) hooks_.BeginBusy();
    }
    ~Busy() {
      if (--hooks_.busyDepth_ == 0) hooks_.EndBusy();
    }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

   private:
    WindowHooks& hooks_;
  };

 private:
  int busyDepth_ = 0;
};

}  // namespace platform
