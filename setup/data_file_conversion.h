#pragma once
// The data-log utility ("Datalog Utility"): DataFileConversionSteps with its widgets.
// While an upload runs the whole window is off, Cancel included, and a close request
// waits until the upload has returned.

#include <QDialog>
#include <memory>

#include "platform/qt/busy_guard.h"
#include "setup/data_file_conversion_steps.h"

namespace Ui {
class cDataFileConversion;
}

class cDataFileConversion : public QDialog, public DataFileConversionSteps {
  Q_OBJECT

 public:
  explicit cDataFileConversion(QWidget* parent = nullptr);
  ~cDataFileConversion() override;

  Ui::cDataFileConversion& Widgets() { return *ui_; }

 public slots:
  void reject() override;

 protected:
  void TakeControls() override;
  void ShowControls() override;
  void ShowProgress(int percent) override;
  void BeginUpload() override;
  void EndUpload() override;

 private:
  std::unique_ptr<Ui::cDataFileConversion> ui_;
  platform::BusyWindow busy_;
  bool closeAfterSave_ = false;
};
