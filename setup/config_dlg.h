#pragma once
// The configuration dialog (133, "Configuration"): live readings of P1, P2 and the
// internal temperature, units, damping, zero and the data collection.

#include <QDialog>
#include <map>
#include <memory>

#include "setup/config_dlg_steps.h"

class CReadOnlyEdit;
namespace Ui {
class cConfigDlg;
}

class cConfigDlg : public QDialog, public ConfigDlgSteps {
  Q_OBJECT

 public:
  explicit cConfigDlg(QWidget* parent = nullptr);
  ~cConfigDlg() override;

  // Opens the dialog (its opening sequence) and runs it modally.
  int Run();
  // Copies members into controls (save false) or controls into members (save true);
  // false when a field was refused.
  bool DoDataExchange(bool save);

  Ui::cConfigDlg& Controls() { return *ui_; }
  QWidget* Control(int id) const;

 public slots:
  // Esc and the close box act as "Close".
  void reject() override;

 protected:
  bool ExchangeControls() override { return DoDataExchange(true); }
  void ShowMembers() override { DoDataExchange(false); }
  void RepaintNow() override { repaint(); }
  void ControlChanged(int id) override;
  void FieldColorChanged(Field field) override;
  void WaitCursor(bool on) override;
  void CloseDialog() override { QDialog::reject(); }

 private:
  CReadOnlyEdit* FieldEdit(Field field) const;

  std::unique_ptr<Ui::cConfigDlg> ui_;
  std::map<int, QWidget*> controls_;
  bool waitCursor_ = false;
};
