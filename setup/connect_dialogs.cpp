/*
 * Fills two Qt dialogs from one remembered set of answers and, on OK, copies the new answers into
 * the application state. Each constructor sets up the widgets and lists before
 * DoDataExchange(false) shows the remembered values. OK runs the same exchange with true first,
 * because the state is filled from the memory and not from the widgets. Cancelling skips the
 * exchange, so it sets a flag and leaves the earlier answers as they were.
 */
#include "setup/connect_dialogs.h"

#include "platform/qt/data_exchange.h"
#include "ui_rs232_find_device.h"
#include "ui_rs485_find_device.h"
#include "xmtrlink/xmtr_app_state.h"

namespace {

const char* const kBaudRates[] = {"9600", "19200", "38400", "57600", "115200"};

void FillBauds(QComboBox* combo) {
  for (const char* baud : kBaudRates) combo->addItem(baud);
  // Qt selects the first item added to an empty combo box; -1 undoes that, so 9600 is not
  // preselected before the exchange runs.
  combo->setCurrentIndex(-1);
}

}  // namespace

ConnectDialogMemory& ConnectMemory() {
  static ConnectDialogMemory memory;
  return memory;
}

RS232FindDevice::RS232FindDevice(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::RS232FindDevice>()) {
  ui_->setupUi(this);
  FillBauds(ui_->baudCombo);
  connect(ui_->okButton, &QPushButton::clicked, this, &RS232FindDevice::OnBnClickedOk);
  connect(ui_->cancelButton, &QPushButton::clicked, this, &RS232FindDevice::reject);
  DoDataExchange(false);
}

// Defined here because deleting ui_ needs the complete Ui class, which the header only declares.
RS232FindDevice::~RS232FindDevice() = default;

bool RS232FindDevice::DoDataExchange(bool save) {
  platform::DataExchange dx(save);
  dx.ComboText(ui_->baudCombo, ConnectMemory().Rs232BaudText);
  return dx.Ok();
}

void RS232FindDevice::OnBnClickedOk() {
  DoDataExchange(true);
  repaint();
  XmtrApp().BaudText = ConnectMemory().Rs232BaudText;
  accept();
}

void RS232FindDevice::reject() {
  XmtrApp().Rs232Cancelled = 1;
  QDialog::reject();
}

RS485FindDevice::RS485FindDevice(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::RS485FindDevice>()) {
  ui_->setupUi(this);
  for (int port = 1; port <= 20; ++port) ui_->portCombo->addItem(QString("COM%1").arg(port));
  ui_->portCombo->setCurrentIndex(-1);
  FillBauds(ui_->baudCombo);
  connect(ui_->okButton, &QPushButton::clicked, this, &RS485FindDevice::OnBnClickedOk);
  connect(ui_->cancelButton, &QPushButton::clicked, this, &RS485FindDevice::reject);
  DoDataExchange(false);
}

RS485FindDevice::~RS485FindDevice() = default;

bool RS485FindDevice::DoDataExchange(bool save) {
  ConnectDialogMemory& memory = ConnectMemory();
  platform::DataExchange dx(save);
  // The bounds 0 to 255 are the full range of the uint8_t that receives the address.
  dx.Number(ui_->addressEdit, memory.Rs485StartAddress, 0, 255);
  dx.ComboText(ui_->portCombo, memory.Rs485PortText);
  dx.ComboText(ui_->baudCombo, memory.Rs485BaudText);
  return dx.Ok();
}

void RS485FindDevice::OnBnClickedOk() {
  // A refused network address keeps the dialog open.
  if (!DoDataExchange(true)) return;
  repaint();
  const ConnectDialogMemory& memory = ConnectMemory();
  XmtrAppState& app = XmtrApp();
  app.PortText = memory.Rs485PortText;
  app.BaudText = memory.Rs485BaudText;
  app.NetworkAddress = memory.Rs485StartAddress;
  accept();
}

void RS485FindDevice::reject() {
  XmtrApp().Rs485Cancelled = 1;
  QDialog::reject();
}
