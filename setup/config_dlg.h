#pragma once
// The configuration dialog (133, "Configuration"): live readings of P1, P2 and the
// internal temperature, units, damping, zero and the data collection.

#include <QDialog>
#include <memory>

#include "setup/config_dlg_steps.h"
#include "setup/dialog_widgets.h"

class CReadOnlyEdit;
namespace Ui {
class cConfigDlg;
}

class cConfigDlg : public QDialog, public ConfigDlgSteps {
  Q_OBJECT

 public:
  explicit cConfigDlg(QWidget* parent = nullptr);
  ~cConfigDlg() override;

  // The opening sequence, once: when the dialog first shows, or earlier when asked.
  void Open();
  // Copies members into controls (save false) or controls into members (save true);
  // false when a field was refused.
  bool DoDataExchange(bool save);

  Ui::cConfigDlg& Controls() { return *ui_; }
  QWidget* Control(int id) const { return widgets_.Control(id); }

 public slots:
  // Esc and the close box act as "Close".
  void reject() override;

 protected:
  void showEvent(QShowEvent* event) override;
  bool ExchangeControls() override { return DoDataExchange(true); }
  void ShowMembers() override { DoDataExchange(false); }
  void RepaintNow() override { repaint(); }
  void ControlChanged(int id) override { widgets_.Apply(id); }
  void FieldColorChanged(Field field) override;
  void WaitCursor(bool on) override { widgets_.WaitCursor(on); }
  void CloseDialog() override { QDialog::reject(); }

 private:
  CReadOnlyEdit* FieldEdit(Field field) const;

  std::unique_ptr<Ui::cConfigDlg> ui_;
  DialogWidgets widgets_ {*this};
  bool opened_ = false;
};
