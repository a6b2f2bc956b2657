/*
 * Binds the form's widgets to control ids, their clicks to the step handlers, and their contents
 * to the members the steps work on. The steps address widgets by id, so the binding table has to
 * cover each control they enable, check or hide. A click runs a handler, which talks to the device
 * and changes members; DoDataExchange then carries values between members and widgets, one
 * direction per call. Background colours take a separate path, through the FieldColorChanged hook.
 */
#include "setup/config_dlg.h"


#include "platform/qt/data_exchange.h"
#include "setup/read_only_edit.h"
#include "ui_config_dlg.h"

cConfigDlg::cConfigDlg(QWidget* parent) : StepsDialog(parent), ui_(std::make_unique<Ui::cConfigDlg>()) {
  ui_->setupUi(this);
  Ui::cConfigDlg& c = *ui_;
  BindControls({
      {IDC_CFG_RESET_MINMAX, c.resetMinMax},     {IDC_CFG_P1_PRECISION, c.p1Precision},
      {IDC_CFG_P1_ACCURACY, c.p1Accuracy},       {IDC_CFG_P2_PRECISION, c.p2Precision},
      {IDC_CFG_P2_ACCURACY, c.p2Accuracy},       {IDC_CFG_DEG_C, c.degC},
      {IDC_CFG_P1_UNIT_CODE, c.p1UnitCode},      {IDC_CFG_P2_UNIT_CODE, c.p2UnitCode},
      {IDC_CFG_READ, c.readButton},              {IDC_CFG_DEG_F, c.degF},
      {IDC_CFG_START, c.startButton},            {IDC_CFG_STOP_COLLECT, c.stopCollectButton},
      {IDC_CFG_ZERO, c.zeroButton},              {IDC_CFG_STOP_READ, c.stopReadButton},
      {IDC_CFG_FILE, c.fileButton},              {IDC_CFG_P1_SPIN, c.p1Spin},
      {IDC_CFG_P2_SPIN, c.p2Spin},               {IDC_CFG_OUTPUT_PATH, c.outputPathEdit},
      {IDC_CFG_SAMPLE_COUNT, c.sampleCountEdit}, {IDC_CFG_SAMPLES_TAKEN, c.samplesTakenEdit},
      {IDC_CFG_P1_DAMP_VALUE, c.p1DampText},     {IDC_CFG_P1_DAMP_SET, c.p1DampSet},
      {IDC_CFG_P2_DAMP_VALUE, c.p2DampText},     {IDC_CFG_APPEND, c.appendCheck},
      {IDC_CFG_P2_DAMP_SET, c.p2DampSet},        {IDC_CFG_P1_DAMP_ON, c.p1DampOn},
      {IDC_CFG_P2_DAMP_ON, c.p2DampOn},          {IDC_CFG_INTERVAL, c.intervalEdit},
      {IDC_CFG_P1_EXPONENTIAL, c.p1Exponential}, {IDC_CFG_P1_SMART, c.p1Smart},
      {IDC_CFG_P2_EXPONENTIAL, c.p2Exponential}, {IDC_CFG_P2_SMART, c.p2Smart},
      {IDC_CFG_P2_CONTROLS, c.p2Frame},
  });

  // Takes a pointer to a ConfigDlgSteps method, so plain clicks need no slot of their own here.
  // Passing this as the context object ends the connection when the dialog is destroyed.
  auto on = [this](QAbstractButton* button, void (ConfigDlgSteps::*handler)()) {
    connect(button, &QAbstractButton::clicked, this, [this, handler] { (this->*handler)(); });
  };
  on(c.readButton, &ConfigDlgSteps::OnBnClickedRead);
  on(c.stopReadButton, &ConfigDlgSteps::OnBnClickedStop);
  // Both Stop buttons set the same StopRequested flag, which the live reading and the collection
  // run each poll.
  on(c.stopCollectButton, &ConfigDlgSteps::OnBnClickedStop);
  on(c.zeroButton, &ConfigDlgSteps::OnBnClickedZero);
  on(c.closeButton, &ConfigDlgSteps::OnBnClickedClose);
  on(c.p1Precision, &ConfigDlgSteps::OnBnClickedP1Precision);
  on(c.p1Accuracy, &ConfigDlgSteps::OnBnClickedP1Accuracy);
  on(c.p2Precision, &ConfigDlgSteps::OnBnClickedP2Precision);
  on(c.p2Accuracy, &ConfigDlgSteps::OnBnClickedP2Accuracy);
  on(c.degC, &ConfigDlgSteps::OnBnClickedDegC);
  on(c.degF, &ConfigDlgSteps::OnBnClickedDegF);
  on(c.p1DampOn, &ConfigDlgSteps::OnBnClickedP1DampingOn);
  on(c.p2DampOn, &ConfigDlgSteps::OnBnClickedP2DampingOn);
  on(c.p1DampSet, &ConfigDlgSteps::OnBnClickedP1DampingSet);
  on(c.p2DampSet, &ConfigDlgSteps::OnBnClickedP2DampingSet);
  on(c.p1Exponential, &ConfigDlgSteps::OnBnClickedP1Exponential);
  on(c.p1Smart, &ConfigDlgSteps::OnBnClickedP1Smart);
  on(c.p2Exponential, &ConfigDlgSteps::OnBnClickedP2Exponential);
  on(c.p2Smart, &ConfigDlgSteps::OnBnClickedP2Smart);
  on(c.fileButton, &ConfigDlgSteps::OnBnClickedFile);
  on(c.appendCheck, &ConfigDlgSteps::OnBnClickedAppend);
  on(c.startButton, &ConfigDlgSteps::OnBnClickedStart);
  // No step runs on this click: it only pulls the controls into the members. ResetMinMaxCheck
  // takes effect later, when a collection run starts.
  connect(c.resetMinMax, &QAbstractButton::clicked, this, [this] { DoDataExchange(true); });
  // Each click moves the unit code by one from the code held in Comm and writes it to the device:
  // from 5, up sends 6 and down sends 4.
  connect(c.p1SpinUp, &QAbstractButton::clicked, this, [this] { OnDeltaposP1Units(1); });
  connect(c.p1SpinDown, &QAbstractButton::clicked, this, [this] { OnDeltaposP1Units(-1); });
  connect(c.p2SpinUp, &QAbstractButton::clicked, this, [this] { OnDeltaposP2Units(1); });
  connect(c.p2SpinDown, &QAbstractButton::clicked, this, [this] { OnDeltaposP2Units(-1); });
}

// Defined here because the header only forward-declares Ui::cConfigDlg, and unique_ptr needs the
// complete type to delete it.
cConfigDlg::~cConfigDlg() = default;

// With save true the widgets go into the members, with false the members go into the widgets. One
// list serves both directions, so a field added below takes part in both.
bool cConfigDlg::DoDataExchange(bool save) {
  platform::DataExchange dx(save);
  Ui::cConfigDlg& c = *ui_;
  if (!save) {
    // The texts that are only shown.
    c.p1TypeText->setText(platform::ToQt(Comm.P1TypeText));
    c.p2TypeText->setText(platform::ToQt(Comm.P2TypeText));
    c.p1StatusText->setText(platform::ToQt(P1StatusText));
    c.p2StatusText->setText(platform::ToQt(P2StatusText));
  }
  dx.Text(c.p1Value, Comm.P1ValueText);
  dx.Text(c.p1Min, Comm.P1MinText);
  dx.Text(c.p1Max, Comm.P1MaxText);
  dx.Text(c.p2Value, Comm.P2ValueText);
  dx.Text(c.p2Min, Comm.P2MinText);
  dx.Text(c.p2Max, Comm.P2MaxText);
  dx.Text(c.tempValue, Comm.TempValueText);
  dx.Text(c.p1UnitName, Comm.P1UnitName);
  dx.Text(c.p2UnitName, Comm.P2UnitName);
  dx.Long(c.p1UnitCode, Comm.P1UnitCode);
  dx.Long(c.p2UnitCode, Comm.P2UnitCode);
  dx.Text(c.p1DampText, Comm.P1DampText);
  dx.Text(c.p2DampText, Comm.P2DampText);
  dx.Check(c.p1DampOn, P1DampOn);
  dx.Check(c.p2DampOn, P2DampOn);
  dx.Check(c.resetMinMax, ResetMinMaxCheck);
  dx.Unsigned(c.intervalEdit, IntervalSeconds);
  dx.Long(c.sampleCountEdit, SampleCount);
  dx.Long(c.samplesTakenEdit, SamplesTaken);
  dx.Text(c.outputPathEdit, OutputPath);
  dx.Check(c.appendCheck, AppendToFile);
  return dx.Ok();
}

CReadOnlyEdit* cConfigDlg::FieldEdit(Field field) const {
  switch (field) {
    case Field::P1: return ui_->p1Value;
    case Field::P2: return ui_->p2Value;
    case Field::Temperature: return ui_->tempValue;
  }
  // Reached only by a value that has no case above.
  return nullptr;
}

// SetFieldColor calls this after storing the colour, so FieldColor already returns the new one. A
// field without a colour keeps its background.
void cConfigDlg::FieldColorChanged(Field field) {
  if (auto color = FieldColor(field)) FieldEdit(field)->SetBackgroundColor(*color);
}
