#pragma once
// The field calibration dialog (134, "Calibration"): the device's recalibration
// script of P1 with the live reading, zero and restore of the factory calibration.
// It reads the settings and the connection when it opens, so any window can run it.

#include <QDialog>
#include <memory>

#include "setup/calibration_steps.h"
#include "setup/dialog_widgets.h"

namespace Ui {
class cCalibration;
}

class cCalibration : public QDialog, public CalibrationSteps {
  Q_OBJECT

 public:
  explicit cCalibration(QWidget* parent = nullptr);
  ~cCalibration() override;

  // The opening sequence, once: when the dialog first shows, or earlier when asked.
  void Open();
  bool DoDataExchange(bool save);

  Ui::cCalibration& Controls() { return *ui_; }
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
  void ReadingColorChanged() override;
  void WaitCursor(bool on) override { widgets_.WaitCursor(on); }
  void CloseDialog() override { QDialog::reject(); }
  // Focus gained by "Apply".
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::unique_ptr<Ui::cCalibration> ui_;
  DialogWidgets widgets_ {*this};
  bool opened_ = false;
};
