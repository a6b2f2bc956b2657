#pragma once
// The finalization form, "Finalize": the last station of the factory line.

#include <QDialog>
#include <memory>

#include "platform/qt/busy_guard.h"
#include "productize/finalize_steps.h"

namespace Ui {
class FinalizeForm;
}

class FinalizeForm : public QDialog, public FinalizeSteps {
  Q_OBJECT

 public:
  explicit FinalizeForm(ProductizeState& state, QWidget* parent = nullptr);
  ~FinalizeForm() override;

  void OnInitDialog() { DoDataExchange(false); }
  bool DoDataExchange(bool save);
  Ui::FinalizeForm& Controls() { return *ui_; }

 public slots:
  // Exit, Esc and the close box; while a command runs, the close waits for it.
  void reject() override;

 protected:
  void ExchangeControls() override { DoDataExchange(true); }
  void ShowMembers() override { DoDataExchange(false); }
  void RepaintNow() override { repaint(); }
  void BeginBusy() override;
  void EndBusy() override;

 private:
  std::unique_ptr<Ui::FinalizeForm> ui_;
  platform::BusyWindow busy_;
};
