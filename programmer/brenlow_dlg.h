#pragma once
// Brenlow's main window: port and baud choice, "Check Web", "Auto Update", a
// status line and "Exit"; Alt+Shift+S opens the advanced form.

#include <memory>

#include "platform/qt/steps_form.h"
#include "programmer/main_window_steps.h"

class QShortcut;
namespace Ui {
class CBrenlowDlg;
}

class CBrenlowDlg : public platform::StepsForm<MainWindowSteps> {
  Q_OBJECT

 public:
  explicit CBrenlowDlg(QWidget* parent = nullptr);
  ~CBrenlowDlg() override;

  // Initialises the window (form switches, start-of-run settings) and runs it
  // modally; returns the dialog's result.
  int Run();
  // The initialisation alone, for a window shown by other means (tests, pictures).
  // Returns false when a form switch ended the window.
  bool OnInitDialog();

  // Copies members into controls (save false) or controls into members (save true).
  bool DoDataExchange(bool save) override;

  Ui::CBrenlowDlg& Controls() { return *ui_; }
  QShortcut* HotKey() { return hotKey_; }

 public slots:
  void OnSelChangePort();
  void OnHotKey();
  void OnBnClickedOk();
  void OnBnClickedCheckWeb();
  void OnBnClickedAutoUpdate();

 protected:
  void BeginBusy() override;
  ProgressSink* Progress() override { return progress_.get(); }

 private:
  std::unique_ptr<Ui::CBrenlowDlg> ui_;
  std::unique_ptr<ProgressSink> progress_;
  QShortcut* hotKey_ = nullptr;
  bool endedBySwitch_ = false;
};
