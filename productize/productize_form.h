#pragma once
// Productization step 1, "Step 1: Enter Product Info & Check Connection": product,
// serial number and port, the connection check, and the way on to step 2 (Next) or
// step 3 (Skip to Tests).

#include <memory>

#include "platform/qt/steps_form.h"
#include "productize/productize_form_steps.h"

namespace Ui {
class ProductizeForm;
}

class ProductizeForm : public platform::StepsForm<ProductizeFormSteps> {
  Q_OBJECT

 public:
  explicit ProductizeForm(ProductizeState& state, QWidget* parent = nullptr);
  ~ProductizeForm() override;

  // Fills the Product list from the current folder and shows the members.
  void OnInitDialog();
  bool DoDataExchange(bool save) override;
  Ui::ProductizeForm& Controls() { return *ui_; }

  bool Step2Available() const override { return true; }

 protected:
  void BeginBusy() override;
  // Leaves the wizard as Exit does.
  void Close() override;
  void CloseStep() override;
  void RunStep2() override;
  void RunStep3() override;

 private:
  std::unique_ptr<Ui::ProductizeForm> ui_;
};
