/*
 * Connects step 2's widgets to Productize2Steps and moves between the wizard's forms. The steps
 * change members and call the hooks; DoDataExchange turns those members into texts and button
 * states. During a load BeginBusy takes over the buttons and application shortcuts, and EndBusy
 * returns them, applies the run's result and carries out a close that was held back. Next and Back
 * close this form before they open another one on the same state.
 */
#include "productize/productize2_form.h"

#include <QApplication>
#include <QShortcut>

#include "platform/qt/data_exchange.h"
#include "platform/qt/dialog_buttons.h"
#include "platform/ui.h"
#include "productize/productize3_form.h"
#include "productize/productize_form.h"
#include "productize/run_form.h"
#include "programmer/window_controls.h"
#include "ui_productize2_form.h"

Productize2Form::Productize2Form(ProductizeState& state, QWidget* parent)
    : StepsForm(parent, state), ui_(std::make_unique<Ui::Productize2Form>()) {
  ui_->setupUi(this);
  platform::NoDefaultButton(this);
  setWindowIcon(QIcon(":/images/brenlow_138.png"));
  ui_->progressBar->setRange(0, 100);
  ui_->progressBar->hide();
  ui_->fileList->hide();
  ui_->moduleList->hide();
  // The load steps reach the bar through Progress(), which returns this sink.
  progress_ = std::make_unique<ProgressBarSink>(ui_->progressBar);
  connect(ui_->loadButton, &QPushButton::clicked, this, [this] { OnBnClickedLoadFirmwareAndEE(); });
  connect(ui_->nextButton, &QPushButton::clicked, this, [this] { OnBnClickedNext(); });
  connect(ui_->backButton, &QPushButton::clicked, this, [this] { OnBnClickedBack(); });
  connect(ui_->exitButton, &QPushButton::clicked, this, [this] { reject(); });
}

Productize2Form::~Productize2Form() = default;

void Productize2Form::OnInitDialog() { Productize2Steps::OnInitDialog(); }

bool Productize2Form::DoDataExchange(bool save) {
  // Only the status text is read back; the other labels and the buttons are output.
  if (save) {
    StatusText = platform::FromQt(ui_->statusText->text());
    return true;
  }
  ui_->statusText->setText(platform::ToQt(StatusText));
  ui_->productText->setText(platform::ToQt("Product ID: " + ProductText));
  ui_->serialText->setText(platform::ToQt("S/N: " + SerialText));
  ui_->portText->setText(platform::ToQt("Port: " + PortText));
  // During a load the guard owns the buttons, so a ShowMembers from a step must not enable them;
  // EndBusy applies the flags afterwards.
  if (!busy_.Busy()) {
    ui_->loadButton->setEnabled(LoadEnabled);
    ui_->nextButton->setEnabled(NextEnabled);
    ui_->exitButton->setEnabled(ExitEnabled);
    ui_->backButton->setEnabled(BackEnabled);
  }
  return true;
}

void Productize2Form::BeginBusy() {
  busy_.Begin({ui_->loadButton, ui_->nextButton, ui_->exitButton, ui_->backButton});
  // The hot key would open a window over the running load.
  hotKeys_.clear();
  for (QWidget* window : QApplication::topLevelWidgets()) {
    for (QShortcut* key : window->findChildren<QShortcut*>()) {
      // Only shortcuts found enabled are stored, so EndBusy does not switch on one that was off
      // before the load.
      if (key->context() == Qt::ApplicationShortcut && key->isEnabled()) {
        key->setEnabled(false);
        hotKeys_.emplace_back(key);
      }
    }
  }
}

void Productize2Form::EndBusy() {
  for (auto& key : hotKeys_) {
    // The QPointer is null if the shortcut was destroyed during the load.
    if (key) key->setEnabled(true);
  }
  hotKeys_.clear();
  // The guard must be released first, or DoDataExchange would skip the button states; reject comes
  // last because it can close the form.
  const bool close = busy_.End();
  // The guard put back what it found enabled; the run decides what stays so.
  DoDataExchange(false);
  if (close) reject();
}

void Productize2Form::Beep() { QApplication::beep(); }

void Productize2Form::Close() {
  profile_->WriteInt("Addressing", "ProductizeClose", 1);
  // The qualified call goes straight to QDialog and does not run an override of reject.
  QDialog::reject();
}

void Productize2Form::OnBnClickedNext() {
  if (Running()) return;
  // This form is finished before the next one runs, so the next gets this form's parent and not
  // the closed form.
  done(QDialog::Rejected);
  RunProductizeForm<Productize3Form>(state_, parentWidget());
}

void Productize2Form::OnBnClickedBack() {
  if (Running()) return;
  done(QDialog::Rejected);
  RunProductizeForm<ProductizeForm>(state_, parentWidget());
}
