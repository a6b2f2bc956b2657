/*
 * Binds the widgets of the advanced window to the members and commands of its step base class.
 * Most buttons go through one table to RunCommand, while the path, list and option controls have
 * handlers of their own. DoDataExchange moves all values in either direction, and showing_ keeps
 * list signals raised by a refill from being taken for user clicks. Run calls OnInitDialog before
 * the modal loop and skips the loop when opening fails.
 */
#include "programmer/advanced_form.h"

#include <QApplication>
#include <QCheckBox>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>

#include "platform/qt/busy_guard.h"
#include "platform/qt/data_exchange.h"
#include "platform/ui.h"
#include "programmer/brenlow_app.h"
#include "programmer/window_controls.h"
#include "ui_advanced_form.h"

namespace {

// The port box is editable: its text is what the user chose or typed.
void PortText(platform::DataExchange& dx, QComboBox* combo, std::string& value) {
  // Once an earlier field has failed its check, the port is neither read nor shown.
  if (!dx.Ok()) return;
  if (dx.Saving()) {
    value = platform::FromQt(combo->currentText().trimmed());
  } else if (!platform::SelectComboPrefix(combo, platform::ToQt(value))) {
    // A port that matches no entry is put in as typed text, so that a value outside the list still
    // shows.
    combo->setEditText(platform::ToQt(value));
  }
}

}  // namespace

AdvancedForm::AdvancedForm(QWidget* parent) : StepsForm(parent), ui_(std::make_unique<Ui::AdvancedForm>()) {
  ui_->setupUi(this);
  setWindowIcon(QIcon(":/images/brenlow_138.png"));
  // A dialog of fixed size, as the main window: a minimise box, no maximise box.
  setWindowFlags((windowFlags() | Qt::WindowMinimizeButtonHint) & ~Qt::WindowMaximizeButtonHint);
  setFixedSize(minimumSizeHint());
  progress_ = std::make_unique<ProgressBarSink>(ui_->progressBar);
  FillPortAndBaudBoxes(ui_->portCombo, ui_->baudCombo);
  HotKeyTypesNothing();
  // The pattern also accepts an empty field. The numbers are exchanged as text, so leading zeros
  // as in "007" are kept.
  auto* digits = new QRegularExpressionValidator(QRegularExpression("[0-9]*"), this);
  ui_->moduleSnEdit->setValidator(digits);
  ui_->stackSnEdit->setValidator(digits);

  // This table serves both the click connections below and CommandButton. ModuleProperties has no
  // entry, since it is started by a double click in the module list.
  commandButtons_ = {
      {AdvancedCommand::InterrogateDevice, ui_->interrogateButton},
      {AdvancedCommand::SelectSavedDevice, ui_->selectSavedButton},
      {AdvancedCommand::FindFirstDevice, ui_->findFirstButton},
      {AdvancedCommand::InitBsl, ui_->initBslButton},
      {AdvancedCommand::LoadRamFlash, ui_->loadRamFlashButton},
      {AdvancedCommand::JumpToMem, ui_->jumpToMemButton},
      {AdvancedCommand::UpdateFlash, ui_->updateFlashButton},
      {AdvancedCommand::ResetCard, ui_->resetCardButton},
      {AdvancedCommand::AssignTempAddress, ui_->assignTempButton},
      {AdvancedCommand::UseFixedAddress, ui_->useFixedButton},
      {AdvancedCommand::UpdateEeprom, ui_->updateEepromButton},
      {AdvancedCommand::AssignSerialNumbers, ui_->assignSnButton},
      {AdvancedCommand::SetProductInfo, ui_->setProductInfoButton},
      {AdvancedCommand::GetProductInfo, ui_->getProductInfoButton},
      {AdvancedCommand::CheckWeb, ui_->checkWebButton},
      {AdvancedCommand::AutoUpdate, ui_->autoUpdateButton},
  };
  for (auto [command, button] : commandButtons_) {
    // The init-capture copies the command into the lambda; C++17 does not allow a structured
    // binding to be captured by its plain name.
    connect(button, &QAbstractButton::clicked, this, [this, command = command] { RunCommand(command); });
  }
  connect(ui_->moduleList, &QListWidget::itemDoubleClicked, this,
          [this] { RunCommand(AdvancedCommand::ModuleProperties); });
  // A click in a list selects its line for the next command at once.
  connect(ui_->moduleList, &QListWidget::currentRowChanged, this, [this](int row) {
    // Clearing and refilling the list also changes the current row. Without the showing_ test,
    // that would overwrite the Selection that is just being shown.
    if (!showing_) ModuleListBox.Selection = row;
  });
  connect(ui_->fileList, &QListWidget::currentRowChanged, this, [this](int row) {
    if (!showing_) FileListBox.Selection = row;
  });

  connect(ui_->updateProfileButton, &QPushButton::clicked, this, [this] { OnBnClickedUpdateProfile(); });
  connect(ui_->logFilePathButton, &QPushButton::clicked, this, [this] { OnBnClickedLogFilePath(); });
  connect(ui_->ramFlashPathButton, &QPushButton::clicked, this, [this] { OnBnClickedRamFlashPath(); });
  connect(ui_->filesButton, &QPushButton::clicked, this, [this] { OnBnClickedFiles(); });
  connect(ui_->clearListButton, &QPushButton::clicked, this, [this] { OnBnClickedClearList(); });
  connect(ui_->portCombo, qOverload<int>(&QComboBox::activated), this, [this] { OnSelChangePort(); });
  connect(ui_->extendedAddressingCheck, &QCheckBox::clicked, this, &AdvancedForm::OnBnClickedUseExtendedAddressing);
  // textEdited reports typing only, so showing the members does not call the handler again.
  connect(ui_->readTimeoutEdit, &QLineEdit::textEdited, this, &AdvancedForm::OnEnChangeReadTimeout);
  // These four options reach the members at the click. The commTempOnly, sensorAssy and overwrite
  // boxes have no handler here and are read at the next exchange that saves.
  for (QCheckBox* box : {ui_->autoSaveCheck, ui_->commOnlyCheck, ui_->largeBlocksCheck, ui_->broadcastCheck}) {
    connect(box, &QCheckBox::clicked, this, &AdvancedForm::OnBnClickedOptionCheck);
  }
  connect(ui_->okButton, &QPushButton::clicked, this, &AdvancedForm::OnBnClickedOk);
  connect(ui_->cancelButton, &QPushButton::clicked, this, &AdvancedForm::reject);
}

AdvancedForm::~AdvancedForm() = default;

// Null for a command without a button in the table, such as ModuleProperties; callers must test
// for it.
QAbstractButton* AdvancedForm::CommandButton(AdvancedCommand command) const {
  for (auto [c, button] : commandButtons_) {
    if (c == command) return button;
  }
  return nullptr;
}

// False when a value failed its check. The lists are exchanged first, outside dx, and showing_ is
// set only around them and only when showing, so that real clicks still count afterwards.
bool AdvancedForm::DoDataExchange(bool save) {
  platform::DataExchange dx(save);
  showing_ = !save;
  ExchangeStepLists(save, *this, ui_->moduleList, ui_->fileList);
  showing_ = false;
  dx.Text(ui_->updateProfileEdit, UpdateListPath);
  dx.Text(ui_->logFileEdit, LogFilePath);
  dx.Text(ui_->ramFlashEdit, RamFlashPath);
  dx.Number(ui_->srcNetEdit, SrcNet);
  dx.Number(ui_->srcBridgeEdit, SrcBridge);
  dx.Number(ui_->srcModEdit, SrcMod);
  dx.Number(ui_->dstNetEdit, DstNet);
  dx.Number(ui_->dstBridgeEdit, DstBridge);
  dx.Number(ui_->dstModEdit, DstMod);
  dx.Check(ui_->extendedAddressingCheck, ExtendedAddressing);
  PortText(dx, ui_->portCombo, PortChoice);
  dx.ComboText(ui_->baudCombo, BaudChoice);
  dx.Check(ui_->autoSaveCheck, AutoSaveOption);
  dx.Check(ui_->commOnlyCheck, CommOnlyOption);
  dx.Check(ui_->largeBlocksCheck, LargeBlocksOption);
  dx.Check(ui_->broadcastCheck, AllModules);
  // The limits matter beyond this field: 10001 fails the whole exchange, and with it the callers
  // that act only on a true result.
  dx.Number(ui_->readTimeoutEdit, LongReadTimeoutValue, 0, 10000);
  dx.Check(ui_->commTempOnlyCheck, CommTempOnlyOption);
  dx.Text(ui_->moduleSnEdit, ModuleSnText);
  dx.Text(ui_->stackSnEdit, StackSnText);
  dx.Check(ui_->sensorAssyCheck, SensorAssyOption);
  dx.Text(ui_->statusEdit, StatusText);
  dx.Check(ui_->overwriteCheck, OverwriteOption);
  dx.Text(ui_->productIdEdit, ProductId);
  dx.Text(ui_->productRevisionEdit, ProductRevision);
  dx.Text(ui_->productFwRevisionEdit, ProductFwRevision);
  dx.Text(ui_->productNameEdit, ProductName);
  return dx.Ok();
}

bool AdvancedForm::OnInitDialog() {
  const bool stays = OpenForm();
  // Centred on the window that opened it.
  if (QWidget* owner = QApplication::activeWindow(); owner && owner != this) {
    adjustSize();
    // rect() starts at 0,0, so its centre is the offset from the corner to the middle. With the
    // owner centred at 500,400 and a form of 300 by 200, the offset is 149,99 and the corner goes
    // to 351,301.
    move(owner->geometry().center() - rect().center());
  }
  return stays;
}

int AdvancedForm::Run() {
  // When opening fails, the form is never shown and the caller gets the same result as after
  // Cancel.
  if (!OnInitDialog()) return QDialog::Rejected;
  return platform::GetUi().RunModal(*this);
}

void AdvancedForm::BeginBusy() {
  Ui::AdvancedForm& c = *ui_;
  // OK and Cancel are in the set as well as the commands, because closing the form would end it
  // under a running command.
  busy_.Begin({
      c.interrogateButton, c.selectSavedButton, c.findFirstButton, c.initBslButton, c.loadRamFlashButton,
      c.jumpToMemButton, c.updateFlashButton, c.resetCardButton, c.assignTempButton, c.useFixedButton,
      c.updateEepromButton, c.assignSnButton, c.setProductInfoButton, c.getProductInfoButton, c.checkWebButton,
      c.autoUpdateButton, c.updateProfileButton, c.logFilePathButton, c.ramFlashPathButton, c.filesButton,
      c.clearListButton, c.okButton, c.cancelButton, c.portCombo, c.baudCombo});
}

void AdvancedForm::Beep() { QApplication::beep(); }

void AdvancedForm::OnBnClickedOk() {
  // Nothing is stored, and the form stays open, while a value fails its check.
  if (!SaveSettings()) return;
  accept();
}

void AdvancedForm::OnBnClickedUseExtendedAddressing() {
  // The click must reach ExtendedAddressing first, because EnableNetworkEdits goes by the member
  // and not by the box.
  DoDataExchange(true);
  EnableNetworkEdits();
}

// Only the two network fields depend on extended addressing. While disabled they keep their
// values, and DoDataExchange still reads them.
void AdvancedForm::EnableNetworkEdits() {
  ui_->srcNetEdit->setEnabled(ExtendedAddressing != 0);
  ui_->dstNetEdit->setEnabled(ExtendedAddressing != 0);
}

void AdvancedForm::OnEnChangeReadTimeout() {
  // Runs at each keystroke: typing 250 sets the link's timeout to 2, then 25, then 250. A failed
  // check in another field also leaves the timeout as it was, since the whole form is exchanged.
  if (DoDataExchange(true)) Link.LongTimeout = LongReadTimeoutValue;
}

void AdvancedForm::OnBnClickedOptionCheck() { DoDataExchange(true); }

void RegisterAdvancedForm() {
  // Each opening builds a new form on the stack, owned by the window active at that moment, and
  // destroys it when Run returns. Whatever should last has to be stored before then.
  theApp().RegisterForm(BrenlowForm::Advanced, [] {
    AdvancedForm form(QApplication::activeWindow());
    form.Run();
  });
}
