#pragma once
// Productization step 2, "Step 2: Load Firmware and EE": one button runs the
// firmware and EEPROM load of the whole product; Next goes on to step 3, Back to
// step 1, Exit leaves the wizard.

#include <QPointer>
#include <memory>
#include <vector>

#include "modulelink/progress.h"
#include "platform/qt/steps_form.h"
#include "productize/productize2_steps.h"

class QShortcut;
namespace Ui {
class Productize2Form;
}

class Productize2Form : public platform::StepsForm<Productize2Steps> {
  Q_OBJECT

 public:
  explicit Productize2Form(ProductizeState& state, QWidget* parent = nullptr);
  ~Productize2Form() override;

  void OnInitDialog();
  bool DoDataExchange(bool save) override;
  Ui::Productize2Form& Controls() { return *ui_; }

  void OnBnClickedNext();
  void OnBnClickedBack();

 protected:
  void BeginBusy() override;
  void EndBusy() override;
  // Leaves the wizard as step 1's Exit does.
  void Close() override;
  void Beep() override;
  ProgressSink* Progress() override { return progress_.get(); }

 private:
  std::unique_ptr<Ui::Productize2Form> ui_;
  std::unique_ptr<ProgressSink> progress_;
  // The application-wide hot key, off while the load runs.
  std::vector<QPointer<QShortcut>> hotKeys_;
};
