/*
 * Builds the main window and ties its widgets to the step logic inherited from MainWindowSteps.
 * Run first initialises: a form switch may open another form, then the start-of-run work fills the
 * members and DoDataExchange shows them. Only without such a switch does it enter the modal loop.
 * From then on the slots take control values into the members or pass a click on to the base class
 * handlers.
 */
#include "programmer/brenlow_dlg.h"

#include <QListWidget>
#include <QProgressBar>
#include <QShortcut>

#include "platform/folders.h"
#include "platform/qt/busy_guard.h"
#include "platform/qt/data_exchange.h"
#include "programmer/brenlow_app.h"
#include "programmer/command_line.h"
#include "programmer/port_names.h"
#include "programmer/profile_sections.h"
#include "programmer/window_controls.h"
#include "ui_brenlow_main.h"

CBrenlowDlg::CBrenlowDlg(QWidget* parent) : StepsForm(parent), ui_(std::make_unique<Ui::CBrenlowDlg>()) {
  ui_->setupUi(this);
  progress_ = std::make_unique<ProgressBarSink>(ui_->progressBar);
  setWindowIcon(QIcon(":/images/brenlow_138.png"));
  // A dialog of fixed size: a minimise box, no maximise box, no resizing.
  setWindowFlags((windowFlags() | Qt::WindowMinimizeButtonHint) & ~Qt::WindowMaximizeButtonHint);
  setFixedSize(size().expandedTo(sizeHint()));
  FillPortAndBaudBoxes(ui_->portCombo, ui_->baudCombo);

  // The activated signal comes only from a choice by the user, so filling the box from the members
  // does not write the port setting again.
  connect(ui_->portCombo, qOverload<int>(&QComboBox::activated), this, &CBrenlowDlg::OnSelChangePort);
  connect(ui_->exitButton, &QPushButton::clicked, this, &CBrenlowDlg::OnBnClickedOk);
  connect(ui_->checkWebButton, &QPushButton::clicked, this, &CBrenlowDlg::OnBnClickedCheckWeb);
  connect(ui_->autoUpdateButton, &QPushButton::clicked, this, &CBrenlowDlg::OnBnClickedAutoUpdate);
}

// Defined here, where the generated Ui class is complete; unique_ptr cannot delete the type that
// the header only declares.
CBrenlowDlg::~CBrenlowDlg() = default;

bool CBrenlowDlg::DoDataExchange(bool save) {
  platform::DataExchange dx(save);
  ExchangeStepLists(save, *this, ui_->moduleList, ui_->fileList);
  dx.ComboText(ui_->portCombo, PortChoice);
  dx.ComboText(ui_->baudCombo, BaudChoice);
  dx.Text(ui_->statusEdit, StatusText);
  return dx.Ok();
}

bool CBrenlowDlg::OnInitDialog() {
  // The hot key is application-wide: a system-wide key grab has no portable, safe form.
  hotKey_ = new QShortcut(AdvancedFormHotKey(), this);
  hotKey_->setContext(Qt::ApplicationShortcut);
  HotKeyTypesNothing();
  connect(hotKey_, &QShortcut::activated, this, &CBrenlowDlg::OnHotKey);

  BrenlowCommandLine commandLine;
  ParseCommandLine(commandLine, theApp().Arguments());
  BrenlowForm form {};
  bool switched = true;
  // The first match wins: with both the productize and the advanced switch given, only the
  // productize form is considered.
  if (commandLine.ProductizeSwitch) form = BrenlowForm::Productize;
  else if (commandLine.AdvancedSwitch) form = BrenlowForm::Advanced;
  else if (commandLine.FinalizeSwitch) form = BrenlowForm::Finalize;
  else switched = false;
  // A switch whose form this build has no opener for opens the main window instead.
  if (switched && theApp().HasForm(form)) {
    endedBySwitch_ = true;
    theApp().RunForm(form);
  }

  // Also runs after a switch's form has closed; the false result below then makes Run return
  // Rejected without showing this window.
  StartOfRun(platform::CurrentFolder());
  PortChoice = PortShownName(PortChoice);
  DoDataExchange(false);
  return !endedBySwitch_;
}

int CBrenlowDlg::Run() {
  if (!OnInitDialog()) return QDialog::Rejected;
  return exec();
}

void CBrenlowDlg::BeginBusy() {
  busy_.Begin({ui_->checkWebButton, ui_->autoUpdateButton, ui_->exitButton, ui_->portCombo, ui_->baudCombo},
              {hotKey_});
}

void CBrenlowDlg::OnSelChangePort() {
  DoDataExchange(true);
  // The box holds the shown name and the setting the device name, so the conversion must follow
  // the exchange and precede the write.
  PortChoice = PortDeviceName(PortChoice);
  profile_->WriteString(profile_section::kComm, "Port", PortChoice);
}

void CBrenlowDlg::OnHotKey() {
  // Each press opens a new advanced form, also over one already open.
  theApp().RunForm(BrenlowForm::Advanced);
}

void CBrenlowDlg::OnBnClickedOk() {
  // Null until OnInitDialog has run. Disabled before closing so that a late key press opens no
  // form over a window that is ending.
  if (hotKey_) hotKey_->setEnabled(false);
  accept();
}

// The qualified name is required: this slot hides the base handler, and an unqualified call would
// recurse without end.
void CBrenlowDlg::OnBnClickedCheckWeb() { MainWindowSteps::OnBnClickedCheckWeb(); }

void CBrenlowDlg::OnBnClickedAutoUpdate() { MainWindowSteps::OnBnClickedAutoUpdate(); }
