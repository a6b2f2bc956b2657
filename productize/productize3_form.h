#pragma once
// Productization step 3, "Step 3: Temp Offset and Functional Tests": one button per
// bench test, each in its numbered group whose caption tells how it went.

#include <memory>

#include "platform/qt/steps_form.h"
#include "productize/productize3_steps.h"

namespace Ui {
class Productize3Form;
}

class Productize3Form : public platform::StepsForm<Productize3Steps> {
  Q_OBJECT

 public:
  explicit Productize3Form(ProductizeState& state, QWidget* parent = nullptr);
  ~Productize3Form() override;

  bool DoDataExchange(bool save) override;
  Ui::Productize3Form& Controls() { return *ui_; }

 protected:
  void BeginBusy() override;

 private:
  std::unique_ptr<Ui::Productize3Form> ui_;
};
