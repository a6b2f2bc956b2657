#pragma once
// Brenlow's advanced form, "Brenlow Advanced": every bootstrap-loader and module
// step on a button, the settings of the connection, addressing, paths and
// options, serial numbers, product information, Check Web and its own automatic
// update. Opened by the "a" switch and by Alt+Shift+S.

#include <memory>

#include "platform/qt/steps_form.h"
#include "programmer/advanced_form_steps.h"

class QAbstractButton;
namespace Ui {
class AdvancedForm;
}

class AdvancedForm : public platform::StepsForm<AdvancedFormSteps> {
  Q_OBJECT

 public:
  explicit AdvancedForm(QWidget* parent = nullptr);
  ~AdvancedForm() override;

  // The opening; false when the "p" switch closes the form at once.
  bool OnInitDialog();
  // Opens the form, runs it modally and returns its result.
  int Run();

  // Copies members into controls (save false) or controls into members (save
  // true); saving stops, after a box, at the first control out of range.
  bool DoDataExchange(bool save) override;

  Ui::AdvancedForm& Controls() { return *ui_; }
  // The button that runs command (for tests and pictures).
  QAbstractButton* CommandButton(AdvancedCommand command) const;

 public slots:
  void OnBnClickedOk();
  void OnBnClickedUseExtendedAddressing();
  void OnEnChangeReadTimeout();
  void OnBnClickedOptionCheck();

 protected:
  bool TakeControls() override { return DoDataExchange(true); }
  void BeginBusy() override;
  void Beep() override;
  ProgressSink* Progress() override { return progress_.get(); }

 private:
  void EnableNetworkEdits();

  std::unique_ptr<Ui::AdvancedForm> ui_;
  std::unique_ptr<ProgressSink> progress_;
  std::vector<std::pair<AdvancedCommand, QAbstractButton*>> commandButtons_;
  bool showing_ = false;
};

// Registers the form with the application object, for the "a" switch and the hot key.
void RegisterAdvancedForm();
