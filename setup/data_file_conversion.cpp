/*
 * Puts Qt widgets around the data-log steps: clicks call the inherited handlers, which work on the
 * Controls members and come back through the overridden hooks to update the window. TakeControls
 * brings the list selection in before a step uses it, and ShowControls carries changed members
 * out. During an upload the widgets are disabled and a close is held; EndUpload turns it into
 * closeAfterSave_, which the save button's handler acts on once the save has returned.
 */
#include "setup/data_file_conversion.h"

#include <QIcon>
#include <QListWidget>
#include <QProgressBar>
#include <utility>

#include "platform/qt/busy_guard.h"
#include "platform/qt/data_exchange.h"
#include "ui_data_file_conversion.h"

cDataFileConversion::cDataFileConversion(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::cDataFileConversion>()) {
  ui_->setupUi(this);
  setWindowIcon(QIcon(":/images/tamsel_133.png"));
  ui_->progressBar->setRange(0, 100);
  connect(ui_->browsePcRadio, &QRadioButton::clicked, this, [this] { OnBnClickedBrowsePc(); });
  connect(ui_->instrumentRadio, &QRadioButton::clicked, this, [this] {
    platform::BusyGuard waitCursor({});  // the listing reads up to 127 entries
    OnBnClickedInstrument();
  });
  connect(ui_->inputFileButton, &QPushButton::clicked, this, [this] { OnBnClickedInputFile(); });
  connect(ui_->outputFileButton, &QPushButton::clicked, this, [this] { OnBnClickedOutputFile(); });
  connect(ui_->eraseAllButton, &QPushButton::clicked, this, [this] { OnBnClickedEraseAll(); });
  connect(ui_->saveFileButton, &QPushButton::clicked, this, [this] {
    bool again;
    {
      platform::BusyGuard waitCursor({});  // a PC file converts without a progress of its own
      again = OnBnClickedSaveFile();
    }
    // A held close wins over the answer to "Another?" or "Retry?". The exchange also clears the
    // flag, so a later save does not see it.
    if (std::exchange(closeAfterSave_, false)) {
      QDialog::reject();
    } else if (!again) {
      accept();
    }
  });
  connect(ui_->cancelButton, &QPushButton::clicked, this, &cDataFileConversion::reject);
  // Runs last because it calls ShowControls and ShowProgress: the widgets must exist, and the
  // virtual calls reach this class's versions only once the base classes are constructed.
  OnInitDialog();
}

cDataFileConversion::~cDataFileConversion() = default;

void cDataFileConversion::reject() {
  if (!busy_.HoldClose()) QDialog::reject();
}

// Qt gives -1 when no row is current, which the save step refuses for an instrument log.
void cDataFileConversion::TakeControls() { Controls.ListSelection = ui_->logList->currentRow(); }

void cDataFileConversion::ShowControls() {
  Ui::cDataFileConversion& w = *ui_;
  w.browsePcRadio->setChecked(Controls.BrowsePcChecked != 0);
  w.instrumentRadio->setChecked(Controls.InstrumentChecked != 0);
  w.instrumentRadio->setEnabled(Controls.InstrumentEnabled);
  w.inputFileButton->setEnabled(Controls.InputFileEnabled);
  w.inputPathEdit->setEnabled(Controls.InputPathEnabled);
  w.eraseAllButton->setEnabled(Controls.EraseAllEnabled);
  w.logList->setEnabled(Controls.ListEnabled);
  QStringList lines;
  for (const auto& line : Controls.ListLines) lines << platform::ToQt(line);
  // The counts are compared first, so item(i) is never null in the loop. An unchanged list is not
  // rebuilt.
  bool same = w.logList->count() == lines.size();
  for (int i = 0; same && i < lines.size(); ++i) same = w.logList->item(i)->text() == lines[i];
  if (!same) {
    w.logList->clear();
    w.logList->addItems(lines);
  }
  w.logList->setCurrentRow(Controls.ListSelection);
  w.inputPathEdit->setText(platform::ToQt(InputPath));
  w.outputPathEdit->setText(platform::ToQt(OutputPath));
}

void cDataFileConversion::ShowProgress(int percent) {
  ui_->progressBar->setValue(percent);
  // Paints at once instead of waiting for the next paint event.
  ui_->progressBar->repaint();
}

void cDataFileConversion::BeginUpload() {
  Ui::cDataFileConversion& w = *ui_;
  busy_.Begin({w.browsePcRadio, w.instrumentRadio, w.logList, w.eraseAllButton, w.inputFileButton, w.inputPathEdit,
               w.outputFileButton, w.outputPathEdit, w.saveFileButton, w.cancelButton});
}

// A close asked for during the upload waits until the save has told its outcome.
void cDataFileConversion::EndUpload() {
  if (busy_.End()) closeAfterSave_ = true;
}
