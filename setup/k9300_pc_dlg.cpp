/*
 * Drives the main window: it fills the combo boxes, connects the buttons to their handlers and
 * moves values between the widgets and the members inherited from K9300MainSteps. That base class
 * carries out the link mode, search, address and firmware commands, and calls back through the
 * overridden virtuals to read the controls, show the members, mark the window busy or ask a
 * question. The remaining feature buttons open modal dialogs. Run initialises the window before it
 * enters the event loop, and a close requested during a busy command is kept until EndBusy.
 */
#include "setup/k9300_pc_dlg.h"

#include <QAction>
#include <QApplication>
#include <QIcon>

#include "platform/qt/data_exchange.h"
#include "platform/ui.h"
#include "setup/analog_output.h"
#include "setup/calibration.h"
#include "setup/config_dlg.h"
#include "setup/connect_dialogs.h"
#include "setup/data_file_conversion.h"
#include "setup/xmtr_info_dlg.h"
#include "ui_tamsel_about.h"
#include "ui_tamsel_main.h"
#include "xmtrlink/xmtr_app_state.h"

namespace {

const char* const kBaudRates[] = {"9600", "19200", "38400", "57600", "115200"};

// Builds a feature dialog, runs it modally and destroys it; each dialog reads the
// settings and the application state itself when it opens.
template <typename Dialog>
void RunFeatureDialog(QWidget* parent) {
  Dialog dialog(parent);
  platform::GetUi().RunModal(dialog);
}

}  // namespace

// The switch has no default, so a compiler that checks enum switches can point out a new button
// without a case; a value outside the list counts as not built.
bool CK9300PCDialog::DialogBuilt(MainButton button) {
  switch (button) {
    case MainButton::SetNewAddress:
    case MainButton::DeviceInfo:
    case MainButton::UpdateFirmware:
    case MainButton::AnalogOutput:
    case MainButton::DataLogUtility:
    case MainButton::MeasurementConfiguration:
    case MainButton::FieldRecalibration:
      return true;
  }
  return false;
}

CK9300PCDialog::CK9300PCDialog(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::CK9300PCDialog>()) {
  // Creates the widgets, so it must come before any use of a ui_ pointer.
  ui_->setupUi(this);
  setWindowIcon(QIcon(":/images/tamsel_133.png"));
  // Set before the window is shown, because Qt hides a visible window when its flags change.
  setWindowFlags(windowFlags() | Qt::WindowMinimizeButtonHint);
  // The entries run from COM1 to COM20. DoDataExchange passes the selected text, not an index, to
  // PortComboText.
  for (int port = 1; port <= 20; ++port) ui_->portCombo->addItem(QString("COM%1").arg(port));
  for (const char* baud : kBaudRates) ui_->baudCombo->addItem(baud);

  // Linux has no window system menu: the About command sits in the context menu.
  auto* about = new QAction("&About Tamsel...", this);
  // The context menu is built from the widget's own actions, so it needs both this call and the
  // ActionsContextMenu policy.
  addAction(about);
  setContextMenuPolicy(Qt::ActionsContextMenu);
  connect(about, &QAction::triggered, this, &CK9300PCDialog::OnAbout);

  // The radio buttons use clicked, not toggled: setChecked in ShowButtons emits no clicked signal,
  // so showing the members cannot start a mode change.
  connect(ui_->usbRadio, &QRadioButton::clicked, this, &CK9300PCDialog::OnBnClickedUsb);
  connect(ui_->rs232Radio, &QRadioButton::clicked, this, &CK9300PCDialog::OnBnClickedRs232);
  connect(ui_->rs485Radio, &QRadioButton::clicked, this, &CK9300PCDialog::OnBnClickedRs485);
  connect(ui_->findDeviceButton, &QPushButton::clicked, this, &CK9300PCDialog::OnBnClickedFindDevice);
  connect(ui_->setNewAddressButton, &QPushButton::clicked, this, &CK9300PCDialog::OnBnClickedSetNewAddress);
  connect(ui_->measurementConfigurationButton, &QPushButton::clicked, this,
          &CK9300PCDialog::OnBnClickedMeasurementConfiguration);
  connect(ui_->analogOutputButton, &QPushButton::clicked, this, &CK9300PCDialog::OnBnClickedAnalogOutput);
  connect(ui_->deviceInfoButton, &QPushButton::clicked, this, &CK9300PCDialog::OnBnClickedDeviceInfo);
  connect(ui_->fieldRecalibrationButton, &QPushButton::clicked, this,
          &CK9300PCDialog::OnBnClickedFieldRecalibration);
  connect(ui_->updateFirmwareButton, &QPushButton::clicked, this, &CK9300PCDialog::OnBnClickedUpdateFirmware);
  connect(ui_->dataLogUtilityButton, &QPushButton::clicked, this, &CK9300PCDialog::OnBnClickedDataLogUtility);
  connect(ui_->exitButton, &QPushButton::clicked, this, &CK9300PCDialog::OnBnClickedExit);
}

// Defined here because the header only forward-declares the Ui class, and unique_ptr needs the
// complete type to delete it.
CK9300PCDialog::~CK9300PCDialog() = default;

// ShowButtons uses the result directly, so each value below kMainButtonCount needs a case here.
QPushButton* CK9300PCDialog::Button(MainButton button) {
  switch (button) {
    case MainButton::SetNewAddress: return ui_->setNewAddressButton;
    case MainButton::MeasurementConfiguration: return ui_->measurementConfigurationButton;
    case MainButton::AnalogOutput: return ui_->analogOutputButton;
    case MainButton::DeviceInfo: return ui_->deviceInfoButton;
    case MainButton::FieldRecalibration: return ui_->fieldRecalibrationButton;
    case MainButton::UpdateFirmware: return ui_->updateFirmwareButton;
    case MainButton::DataLogUtility: return ui_->dataLogUtilityButton;
  }
  return nullptr;
}

void CK9300PCDialog::ShowButtons() {
  // The cast relies on the MainButton values running from 0 without gaps.
  for (int i = 0; i < kMainButtonCount; ++i) {
    const auto button = static_cast<MainButton>(i);
    Button(button)->setEnabled(Enabled(button) && DialogBuilt(button));
  }
  ui_->setNewAddressButton->setVisible(SetNewAddressShown);
  ui_->addrEdit->setReadOnly(!AddressEditable);
  ui_->usbRadio->setChecked(UsbMode == 1);
  ui_->rs232Radio->setChecked(Rs232Mode == 1);
  ui_->rs485Radio->setChecked(Rs485Mode == 1);
}

// With save true the controls are read into the members; with false the members are shown, and
// only then are the button states refreshed too.
bool CK9300PCDialog::DoDataExchange(bool save) {
  platform::DataExchange dx(save);
  dx.ComboText(ui_->portCombo, PortComboText);
  dx.ComboText(ui_->baudCombo, BaudComboText);
  // One byte's range, 0 to 255, is accepted for the address.
  dx.Number(ui_->addrEdit, AddressValue, 0, 255);
  if (!save) {
    ui_->p1Text->setText(platform::ToQt(Comm.P1TypeText));
    ui_->p2Text->setText(platform::ToQt(Comm.P2TypeText));
    ShowButtons();
  }
  return dx.Ok();
}

// The members are shown before StartOfRun, so the controls already hold the starting values when
// its steps run.
bool CK9300PCDialog::OnInitDialog() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  DoDataExchange(false);
  StartOfRun();
  QApplication::restoreOverrideCursor();
  return true;
}

int CK9300PCDialog::Run() {
  OnInitDialog();
  return exec();
}

void CK9300PCDialog::EndBusy() {
  // Calls the base reject directly: the wait is over, and the held close is carried out now.
  if (busy_.End()) QDialog::reject();
}

void CK9300PCDialog::reject() {
  if (!busy_.HoldClose()) QDialog::reject();
}

void CK9300PCDialog::SelectBaud(const std::string& text) {
  platform::SelectComboPrefix(ui_->baudCombo, platform::ToQt(text));
}

void CK9300PCDialog::RunConnectDialog(bool rs485) {
  // The questions are asked with the normal cursor.
  QApplication::setOverrideCursor(Qt::ArrowCursor);
  // Qt stacks override cursors, so the arrow covers a wait cursor set earlier and the restore
  // below brings that one back.
  if (rs485) RunFeatureDialog<RS485FindDevice>(this);
  else RunFeatureDialog<RS232FindDevice>(this);
  QApplication::restoreOverrideCursor();
}

// These slots hide the base steps of the same name; without the qualifier each would call itself
// endlessly.
void CK9300PCDialog::OnBnClickedUsb() { K9300MainSteps::OnBnClickedUsb(); }
void CK9300PCDialog::OnBnClickedRs232() { K9300MainSteps::OnBnClickedRs232(); }
void CK9300PCDialog::OnBnClickedRs485() { K9300MainSteps::OnBnClickedRs485(); }

void CK9300PCDialog::OnBnClickedFindDevice() {
  // A click that arrives while a command is running is dropped, not queued.
  if (!busy_.Busy()) K9300MainSteps::OnBnClickedFindDevice();
}

void CK9300PCDialog::OnBnClickedSetNewAddress() {
  if (!busy_.Busy()) K9300MainSteps::OnBnClickedSetNewAddress();
}

// ---- Feature buttons: each builds its dialog and runs it modally -------------------------
// A dialog joins the window in two places: its case in DialogBuilt returns true, and
// its handler here calls RunFeatureDialog<ItsDialog>(this).

void CK9300PCDialog::OnBnClickedMeasurementConfiguration() { RunFeatureDialog<cConfigDlg>(this); }

void CK9300PCDialog::OnBnClickedAnalogOutput() {
  AnalogOutput dialog(this);
  // "Field Recal" runs this window's field recalibration on top of the dialog.
  if (DialogBuilt(MainButton::FieldRecalibration)) {
    // Capturing this is enough, since the dialog is a local that ends before this handler returns.
    dialog.SetFieldRecalibration([this] { OnBnClickedFieldRecalibration(); });
  }
  // Called after the callback is set, so the initialisation can already take it into account.
  dialog.OnInitDialog();
  platform::GetUi().RunModal(dialog);
}

void CK9300PCDialog::OnBnClickedDeviceInfo() { RunFeatureDialog<XmtrInfo>(this); }

void CK9300PCDialog::OnBnClickedFieldRecalibration() { RunFeatureDialog<cCalibration>(this); }

void CK9300PCDialog::OnBnClickedDataLogUtility() { RunFeatureDialog<cDataFileConversion>(this); }

void CK9300PCDialog::OnBnClickedUpdateFirmware() { K9300MainSteps::OnBnClickedUpdateFirmware(); }

// Goes through the override, so Exit during a busy command is held back just as Esc is.
void CK9300PCDialog::OnBnClickedExit() { reject(); }

void CK9300PCDialog::OnAbout() {
  CAboutDlg about(this);
  platform::GetUi().RunModal(about);
}

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::CAboutDlg>()) {
  ui_->setupUi(this);
  setWindowIcon(QIcon(":/images/tamsel_133.png"));
  connect(ui_->okButton, &QPushButton::clicked, this, &QDialog::accept);
}

CAboutDlg::~CAboutDlg() = default;
