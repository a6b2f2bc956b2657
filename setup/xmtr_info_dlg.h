#pragma once
// "Transmitter Information": serial number, model, firmware version and sensor
// ranges of the selected transmitter, with its description, tag and asset numbers
// to edit and save.

#include <QDialog>
#include <memory>

#include "setup/xmtr_info_steps.h"

namespace Ui {
class XmtrInfo;
}

class XmtrInfo : public QDialog, public XmtrInfoSteps {
  Q_OBJECT

 public:
  // Reads the device at once, as the dialog opens.
  explicit XmtrInfo(QWidget* parent = nullptr);
  ~XmtrInfo() override;

  bool DoDataExchange(bool save);
  Ui::XmtrInfo& Controls() { return *ui_; }

 public slots:
  void OnBnClickedSave();
  // "Close", Esc and the close box: unsaved edits are dropped.
  void OnBnClickedClose();

 private:
  // Keeps the description within what the device stores.
  void LimitDescription();

  std::unique_ptr<Ui::XmtrInfo> ui_;
};
