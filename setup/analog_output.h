#pragma once
// The analog output dialog ("Analog"): AnalogOutputSteps with its widgets. Every
// handler's end mirrors the steps' control model into the widgets; the ten number
// fields report the user's typing (never the dialog's own filling) as edits.

#include <QDialog>
#include <functional>
#include <memory>

#include "platform/qt/busy_guard.h"
#include "setup/analog_output_steps.h"

namespace Ui {
class AnalogOutput;
}
class QLineEdit;

class AnalogOutput : public QDialog, public AnalogOutputSteps {
  Q_OBJECT

 public:
  explicit AnalogOutput(QWidget* parent = nullptr);
  ~AnalogOutput() override;

  // What "Field Recal" runs: the main window's field recalibration. Without one the
  // button stays disabled.
  void SetFieldRecalibration(std::function<void()> run);

  // The opening sequence, then the modal run; returns the dialog's result.
  int Run();

  Ui::AnalogOutput& Widgets() { return *ui_; }
  QLineEdit* FieldEdit(Editable field);

 public slots:
  // Esc and the close box go the way of "Close".
  void reject() override;

 protected:
  void TakeControls() override;
  void ShowControls() override;
  void BeginBusy() override;
  void EndBusy() override;

 private:
  std::unique_ptr<Ui::AnalogOutput> ui_;
  platform::BusyWindow busy_;
  std::function<void()> fieldRecalibration_;
};
