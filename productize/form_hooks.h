#pragma once
// What every productization window's steps reach their controls through: the
// dialog fills these in, tests leave them as they are.

class FormHooks {
 public:
  virtual ~FormHooks() = default;

 protected:
  // Controls into members, members into controls, and a repaint at once.
  virtual void ExchangeControls() {}
  virtual void ShowMembers() {}
  virtual void RepaintNow() {}
  // Wait cursor on and the window's commands off, until EndBusy.
  virtual void BeginBusy() {}
  virtual void EndBusy() {}

  // Keeps the window busy for as long as it lives; handlers may nest.
  class Busy {
   public:
    explicit Busy(FormHooks& hooks) : hooks_(hooks) {
      if (hooks_.busyDepth_++ == 0) hooks_.BeginBusy();
    }
    ~Busy() {
      if (--hooks_.busyDepth_ == 0) hooks_.EndBusy();
    }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

   private:
    FormHooks& hooks_;
  };

 private:
  int busyDepth_ = 0;
};
