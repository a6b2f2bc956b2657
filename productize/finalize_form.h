/*
 * Puts widgets on FinalizeSteps by overriding its exchange and busy hooks.
 */
#pragma once
// The finalization form, "Finalize": the last station of the factory line.

#include <memory>

#include "platform/qt/steps_form.h"
#include "productize/finalize_steps.h"

namespace Ui {
// Incomplete here, so the form's destructor is defined in the source file, where unique_ptr can
// delete the full type.
class FinalizeForm;
}

class FinalizeForm : public platform::StepsForm<FinalizeSteps> {
  Q_OBJECT

 public:
  explicit FinalizeForm(ProductizeState& state, QWidget* parent = nullptr);
  ~FinalizeForm() override;

  void OnInitDialog() { DoDataExchange(false); }
  bool DoDataExchange(bool save) override;
  Ui::FinalizeForm& Controls() { return *ui_; }

 protected:
  void BeginBusy() override;

 private:
  std::unique_ptr<Ui::FinalizeForm> ui_;
};
