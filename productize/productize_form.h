#pragma once
// Productization step 1, "Step 1: Enter Product Info & Check Connection": product,
// serial number and port, the connection check, and the way on to step 2 (Next) or
// step 3 (Skip to Tests).

#include <QDialog>
#include <memory>

#include "platform/qt/busy_guard.h"
#include "productize/productize_form_steps.h"

namespace Ui {
class ProductizeForm;
}

class ProductizeForm : public QDialog, public ProductizeFormSteps {
  Q_OBJECT

 public:
  explicit ProductizeForm(ProductizeState& state, QWidget* parent = nullptr);
  ~ProductizeForm() override;

  // Fills the Product list from the current folder and shows the members.
  void OnInitDialog();
  bool DoDataExchange(bool save);
  Ui::ProductizeForm& Controls() { return *ui_; }

  bool Step2Available() const override { return true; }

 public slots:
  void reject() override;

 protected:
  void ExchangeControls() override { DoDataExchange(true); }
  void ShowMembers() override { DoDataExchange(false); }
  void RepaintNow() override { repaint(); }
  void BeginBusy() override;
  void EndBusy() override;
  void CloseStep() override;
  void RunStep2() override;
  void RunStep3() override;

 private:
  std::unique_ptr<Ui::ProductizeForm> ui_;
  platform::BusyWindow busy_;
};
