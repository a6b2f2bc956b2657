/*
 * Puts XmtrInfoSteps onto widgets: the constructor reads the device, copies the results into the
 * fields and enables editing and saving as the read allowed. Saving goes the other way, from the
 * fields into Comm and then to the device. DoDataExchange carries the texts in both directions, so
 * it must run after ReadDevice and before Save.
 */
#include "setup/xmtr_info_dlg.h"

#include <QApplication>
#include <QIcon>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>

#include "platform/qt/data_exchange.h"
#include "ui_xmtr_info.h"

XmtrInfo::XmtrInfo(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::XmtrInfo>()) {
  ui_->setupUi(this);
  setWindowIcon(QIcon(":/images/tamsel_133.png"));
  connect(ui_->saveButton, &QPushButton::clicked, this, &XmtrInfo::OnBnClickedSave);
  connect(ui_->closeButton, &QPushButton::clicked, this, &XmtrInfo::OnBnClickedClose);
  // What the user sees is what is saved: the edits hold no more than the device's fields.
  ui_->tagEdit->setMaxLength(static_cast<int>(cXmtrComm::kTagAssetWidth));
  ui_->assetEdit->setMaxLength(static_cast<int>(cXmtrComm::kTagAssetWidth));
  // Connected before the first DoDataExchange, so a description read from the device is limited
  // too.
  connect(ui_->descriptionEdit, &QPlainTextEdit::textChanged, this, &XmtrInfo::LimitDescription);

  // The read blocks the constructor, hence the wait cursor; the enabled states below depend on its
  // outcome.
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

// Defined here, where Ui::XmtrInfo is a complete type, as unique_ptr needs to delete it.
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

void XmtrInfo::LimitDescription() {
  QPlainTextEdit* edit = ui_->descriptionEdit;
  const int excess = edit->toPlainText().size() - static_cast<int>(cXmtrComm::kDescriptionWidth);
  if (excess <= 0) return;
  // What was just typed or pasted ends at the cursor: the characters before it go.
  // A text set whole leaves the cursor at its start: its end goes.
  const int at = edit->textCursor().position();
  // characterCount includes the closing paragraph mark, hence the minus 1. With 3 characters too
  // many and the cursor at 10, positions 7 to 10 are cut; with the cursor at 0 the last 3 go.
  const int end = at >= excess ? at : edit->document()->characterCount() - 1;
  QTextCursor cut(edit->document());
  cut.setPosition(end - excess);
  cut.setPosition(end, QTextCursor::KeepAnchor);
  // Removing text emits textChanged and enters this method again, where excess is then 0 and it
  // returns.
  cut.removeSelectedText();
}
