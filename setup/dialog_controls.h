#pragma once
// What the widget-free steps of a setup dialog say about its controls (enabled,
// shown, and for radio buttons checked), and its live loops, during which a close
// waits until the loop has returned. The dialog mirrors each change onto its
// widget; tests read the states directly.

#include <map>

#include "platform/pump.h"
#include "platform/qt/busy_guard.h"

class DialogControls {
 public:
  virtual ~DialogControls() = default;

  void Enable(int id, bool enabled = true);
  void Show(int id, bool shown);
  // Radio buttons: the steps decide which of a pair is checked.
  void SetCheck(int id, bool checked);
  // A pair of radio buttons: checks one and clears the other.
  void CheckOneOf(int checked, int cleared);

  bool Enabled(int id) const;
  bool Shown(int id) const;
  bool Checked(int id) const;
  // True when the steps set the check of id.
  bool CheckKnown(int id) const;

  // Background colours of the coloured reading fields (0x00BBGGRR): light red for
  // a fault, light grey otherwise.
  static constexpr unsigned kFaultColor = 0x9B9BFF;
  static constexpr unsigned kNormalColor = 0xEBEBEB;

  // True while a live loop of the dialog runs.
  bool LoopRunning() const { return busy_.Busy(); }

 protected:
  // Hooks the dialog fills in; the defaults do nothing. ExchangeControls copies the
  // controls into the members and returns false when a field was refused (its box
  // has been shown); ShowMembers copies the members into the controls.
  virtual bool ExchangeControls() { return true; }
  virtual void ShowMembers() {}
  virtual void RepaintNow() {}
  virtual void WaitCursor(bool) {}
  // A control's state changed; the dialog puts it on the widget.
  virtual void ControlChanged(int) {}
  // Ends the dialog as Cancel.
  virtual void CloseDialog() {}
  // Closes the dialog now, or once the running loop has returned.
  void CloseWhenIdle();

  // Marks a live loop for as long as it lives: a quit is held back meanwhile, and a
  // close asked for during the loop happens once the loop has returned.
  class LoopScope {
   public:
    explicit LoopScope(DialogControls& dialog) : dialog_(dialog) { dialog_.busy_.BeginLoop(); }
    ~LoopScope();
    LoopScope(const LoopScope&) = delete;
    LoopScope& operator=(const LoopScope&) = delete;

   private:
    DialogControls& dialog_;
    platform::LongOperation operation_;
  };

 private:
  struct State {
    bool enabled = true;
    bool shown = true;
    int checked = -1;  // -1: not set by the steps
  };
  std::map<int, State> states_;
  platform::BusyWindow busy_;
};
