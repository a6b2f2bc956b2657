/*
 * Builds the widgets, sends each click to a handler of FinalizeSteps and moves values between
 * controls and members. A handler pulls the inputs in with a save exchange, works on the members
 * and shows them again with the opposite exchange. While a handler holds Busy, the controls listed
 * in BeginBusy are handed to the guard.
 */
#include "productize/finalize_form.h"

#include "platform/qt/data_exchange.h"
#include "platform/qt/dialog_buttons.h"
#include "programmer/window_controls.h"
#include "ui_finalize_form.h"

FinalizeForm::FinalizeForm(ProductizeState& state, QWidget* parent)
    : StepsForm(parent, state), ui_(std::make_unique<Ui::FinalizeForm>()) {
  ui_->setupUi(this);
  platform::NoDefaultButton(this);
  HotKeyTypesNothing();
  setWindowIcon(QIcon(":/images/brenlow_138.png"));
  for (int port = 2; port <= 20; ++port) ui_->portCombo->addItem(QString("COM%1").arg(port));
  for (const char* baud : {"9600", "19200", "38400", "57600", "115200", "230400"}) ui_->baudCombo->addItem(baud);
  // A combo box selects its first item when it is filled, so the selection is cleared to keep COM2
  // and 9600 from looking chosen.
  ui_->portCombo->setCurrentIndex(-1);
  ui_->baudCombo->setCurrentIndex(-1);
  connect(ui_->checkConnectionButton, &QPushButton::clicked, this, [this] { OnBnClickedCheckConnection(); });
  connect(ui_->clearDnsButton, &QPushButton::clicked, this, [this] { OnBnClickedClearDoNotShip(); });
  connect(ui_->displayDefaultsButton, &QPushButton::clicked, this, [this] { OnBnClickedSetDisplayDefaults(); });
  connect(ui_->writeSerialButton, &QPushButton::clicked, this, [this] { OnBnClickedWriteSerialNumber(); });
  // The activated signal comes from a user's choice only, so filling the combo from PortText does
  // not run the handler again.
  connect(ui_->portCombo, qOverload<int>(&QComboBox::activated), this, [this](int) { OnSelChangePort(); });
  connect(ui_->exitButton, &QPushButton::clicked, this, [this] { reject(); });
}

FinalizeForm::~FinalizeForm() = default;

bool FinalizeForm::DoDataExchange(bool save) {
  platform::DataExchange dx(save);
  // Labels and group states go one way, from members to widgets; the exchanges below the block run
  // in both directions.
  if (!save) {
    ui_->productText->setText(platform::ToQt("Product ID: " + Link.ProductIdText));
    ui_->serialText->setText(platform::ToQt("S/N: " + Link.StackSerialText));
    ui_->connectText->setText(platform::ToQt(ConnectText));
    ui_->dnsText->setText(platform::ToQt(DnsText));
    ui_->displayText->setText(platform::ToQt(DisplayText));
    ui_->serialGroup->setEnabled(SerialGroupEnabled);
    ui_->displayGroup->setEnabled(DisplayGroupEnabled);
    ui_->shippingGroup->setEnabled(ShippingGroupEnabled);
  }
  dx.ComboText(ui_->portCombo, PortText);
  dx.ComboText(ui_->baudCombo, BaudText);
  // The edit shares StackSerialText with the S/N label, so a save replaces the serial read from
  // the instrument with the typed one.
  dx.Text(ui_->serialEdit, Link.StackSerialText);
  return dx.Ok();
}

void FinalizeForm::BeginBusy() {
  busy_.Begin({ui_->checkConnectionButton, ui_->clearDnsButton, ui_->displayDefaultsButton, ui_->writeSerialButton,
               ui_->exitButton, ui_->portCombo, ui_->baudCombo});
}
