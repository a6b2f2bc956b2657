/*
 * Connects the widgets of the dialog to the test handlers that the form inherits from its base.
 * Clicks go in through lambdas set up in the constructor. Texts come back through DoDataExchange,
 * which copies members to labels and group titles.
 */
#include "productize/productize3_form.h"

#include <QGroupBox>

#include "platform/qt/data_exchange.h"
#include "platform/qt/dialog_buttons.h"
#include "ui_productize3_form.h"

Productize3Form::Productize3Form(ProductizeState& state, QWidget* parent)
    : StepsForm(parent, state), ui_(std::make_unique<Ui::Productize3Form>()) {
  // setupUi creates the widgets, so the connects below must come after it.
  ui_->setupUi(this);
  platform::NoDefaultButton(this);
  setWindowIcon(QIcon(":/images/brenlow_138.png"));
  connect(ui_->tempOffsetButton, &QPushButton::clicked, this, [this] { OnBnClickedTempOffset(); });
  connect(ui_->quickTestButton, &QPushButton::clicked, this, [this] { OnBnClickedQuickTest(); });
  connect(ui_->usbIsolationButton, &QPushButton::clicked, this, [this] { OnBnClickedUsbIsolationTest(); });
  connect(ui_->sdCardButton, &QPushButton::clicked, this, [this] { OnBnClickedSdCardCheck(); });
  connect(ui_->rtcButton, &QPushButton::clicked, this, [this] { OnBnClickedRtcBatteryBackup(); });
  connect(ui_->exitButton, &QPushButton::clicked, this, [this] { reject(); });
}

// Defined here because the header only forward-declares the Ui class, and unique_ptr needs the
// complete type to delete it.
Productize3Form::~Productize3Form() = default;

bool Productize3Form::DoDataExchange(bool save) {
  if (save) return true;  // nothing to take from the controls
  ui_->statusText->setText(platform::ToQt(StatusText));
  ui_->productText->setText(platform::ToQt(ProductLine));
  ui_->serialText->setText(platform::ToQt(SerialLine));
  ui_->portText->setText(platform::ToQt(PortLine));
  QGroupBox* groups[] = {ui_->group1, ui_->group2, ui_->group3, ui_->group4, ui_->group5};
  // groups has five entries, so GroupCaption must not grow beyond five without a matching group
  // box.
  for (size_t i = 0; i < GroupCaption.size(); ++i) groups[i]->setTitle(platform::ToQt(GroupCaption[i]));
  return true;
}

void Productize3Form::BeginBusy() {
  busy_.Begin({ui_->tempOffsetButton, ui_->quickTestButton, ui_->usbIsolationButton, ui_->sdCardButton, ui_->rtcButton,
               ui_->exitButton});
}
