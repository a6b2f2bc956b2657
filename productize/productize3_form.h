#pragma once
// Productization step 3, "Step 3: Temp Offset and Functional Tests": one button per
// bench test, each in its numbered group whose caption tells how it went.

#include <QDialog>
#include <memory>

#include "platform/qt/busy_guard.h"
#include "productize/productize3_steps.h"

namespace Ui {
class Productize3Form;
}

class Productize3Form : public QDialog, public Productize3Steps {
  Q_OBJECT

 public:
  explicit Productize3Form(ProductizeState& state, QWidget* parent = nullptr);
  ~Productize3Form() override;

  bool DoDataExchange(bool save);
  Ui::Productize3Form& Controls() { return *ui_; }

 public slots:
  // Exit, Esc and the close box; while a test runs, the close waits for it.
  void reject() override;

 protected:
  void ExchangeControls() override { DoDataExchange(true); }
  void ShowMembers() override { DoDataExchange(false); }
  void RepaintNow() override { repaint(); }
  void BeginBusy() override;
  void EndBusy() override;

 private:
  std::unique_ptr<Ui::Productize3Form> ui_;
  platform::BusyWindow busy_;
};
