#include "setup/xmtr_info_dlg.h"

#include <QApplication>
#include <QIcon>

#include "platform/qt/data_exchange.h"
#include "ui_xmtr_info.h"

XmtrInfo::XmtrInfo(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::XmtrInfo>()) {
  ui_->setupUi(this);
  setWindowIcon(QIcon(":/images/tamsel_133.png"));
  connect(ui_->saveButton, &QPushButton::clicked, this, &XmtrInfo::OnBnClickedSave);
  connect(ui_->closeButton, &QPushButton::clicked, this, &XmtrInfo::OnBnClickedClose);

  QApplication::setOverrideCursor(Qt::WaitCursor);
  ReadDevice();
  QApplication::restoreOverrideCursor();
  DoDataExchange(false);
  ui_->tagEdit->setEnabled(TextsEditable);
  ui_->assetEdit->setEnabled(TextsEditable);
  ui_->descriptionEdit->setEnabled(TextsEditable);
  ui_->saveButton->setEnabled(SaveAllowed);
  repaint();
}

XmtrInfo::~XmtrInfo() = default;

bool XmtrInfo::DoDataExchange(bool save) {
  platform::DataExchange dx(save);
  dx.Text(ui_->tagEdit, Comm.TagNumber);
  dx.Text(ui_->assetEdit, Comm.AssetNumber);
  if (save) {
    Comm.Description = platform::FromQt(ui_->descriptionEdit->toPlainText());
  } else {
    ui_->descriptionEdit->setPlainText(platform::ToQt(Comm.Description));
    ui_->serialText->setText(platform::ToQt(Comm.SerialText));
    ui_->modelText->setText(platform::ToQt(Comm.ProdNameText));
    ui_->versionText->setText(platform::ToQt(Comm.FirmwareText));
    ui_->lslText->setText(platform::ToQt(P1LimitsLine));
    ui_->uslText->setText(platform::ToQt(P2LimitsLine));
  }
  return dx.Ok();
}

void XmtrInfo::OnBnClickedSave() {
  DoDataExchange(true);
  Save();
}

void XmtrInfo::OnBnClickedClose() { reject(); }
