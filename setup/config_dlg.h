#pragma once
// The configuration dialog (133, "Configuration"): live readings of P1, P2 and the
// internal temperature, units, damping, zero and the data collection.

#include <memory>

#include "setup/config_dlg_steps.h"
#include "setup/steps_dialog.h"

class CReadOnlyEdit;
namespace Ui {
class cConfigDlg;
}

class cConfigDlg : public StepsDialog<ConfigDlgSteps> {
  Q_OBJECT

 public:
  explicit cConfigDlg(QWidget* parent = nullptr);
  ~cConfigDlg() override;

  bool DoDataExchange(bool save) override;

  Ui::cConfigDlg& Controls() { return *ui_; }

 protected:
  void FieldColorChanged(Field field) override;

 private:
  CReadOnlyEdit* FieldEdit(Field field) const;

  std::unique_ptr<Ui::cConfigDlg> ui_;
};
