#pragma once
// A setup dialog over its widget-free steps (a DialogControls with OnInitDialog and
// OnBnClickedClose): the steps' control states, repaint, wait cursor and close go
// onto the widgets, the opening sequence runs once, and Esc or the close box act as
// the dialog's "Close". The dialog copies its members to and from the widgets in
// DoDataExchange.

#include <QDialog>
#include <QIcon>
#include <map>

#include "platform/qt/dialog_buttons.h"
#include "setup/dialog_widgets.h"

template <class Steps>
class StepsDialog : public QDialog, public Steps {
 public:
  // The opening sequence, once: when the dialog first shows, or earlier when asked.
  void Open() {
    if (opened_) return;
    opened_ = true;
    Steps::OnInitDialog();
  }
  // Copies members into controls (save false) or controls into members (save true);
  // false when a field was refused.
  virtual bool DoDataExchange(bool save) = 0;
  QWidget* Control(int id) const { return widgets_.Control(id); }

  void reject() override { Steps::OnBnClickedClose(); }

 protected:
  explicit StepsDialog(QWidget* parent) : QDialog(parent) {}

  // After setupUi: the program's icon, the control ids' widgets, and no button
  // pressed by Enter in a field.
  void BindControls(std::map<int, QWidget*> controls) {
    setWindowIcon(QIcon(":/images/tamsel_133.png"));
    platform::NoDefaultButton(this);
    widgets_.Bind(std::move(controls));
  }

  void showEvent(QShowEvent* event) override {
    Open();
    QDialog::showEvent(event);
  }
  bool ExchangeControls() override { return DoDataExchange(true); }
  void ShowMembers() override { DoDataExchange(false); }
  void RepaintNow() override { QWidget::repaint(); }
  void ControlChanged(int id) override { widgets_.Apply(id); }
  void WaitCursor(bool on) override { widgets_.WaitCursor(on); }
  void CloseDialog() override { QDialog::reject(); }

 private:
  DialogWidgets widgets_ {*this};
  bool opened_ = false;
};
