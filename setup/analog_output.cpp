/*
 * Binds the dialog's widgets to the control model that the inherited steps work on. User actions
 * call the steps' handlers, which pull the edit texts in through TakeControls and push the model
 * out through ShowControls. The constructor wires the signals and shows the initial model; Run
 * performs the opening sequence before the modal loop. Closing is refused while the window is
 * busy, and otherwise the steps decide.
 */
#include "setup/analog_output.h"

#include <QComboBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

#include "platform/qt/busy_guard.h"
#include "platform/qt/data_exchange.h"
#include "platform/qt/dialog_buttons.h"
#include "ui_analog_output.h"

namespace {

// Keeps the layout from shifting: Qt otherwise gives a hidden widget's space to its neighbours.
void KeepPlaceWhenHidden(QWidget* widget) {
  QSizePolicy policy = widget->sizePolicy();
  policy.setRetainSizeWhenHidden(true);
  widget->setSizePolicy(policy);
}

void ShowEdit(QLineEdit* edit, const AnalogOutputSteps::Control& control) {
  const QString text = platform::ToQt(control.Text);
  // setText moves the cursor to the end and clears the undo history, so an unchanged text is left
  // alone.
  if (edit->text() != text) edit->setText(text);
  edit->setVisible(control.Visible);
  edit->setEnabled(control.Enabled);
}

void Check(QRadioButton* radio, bool checked) {
  // Auto-exclusive radios uncheck the others of their group themselves.
  if (checked) radio->setChecked(true);
}

}  // namespace

AnalogOutput::AnalogOutput(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::AnalogOutput>()) {
  ui_->setupUi(this);
  setWindowIcon(QIcon(":/images/tamsel_133.png"));
  platform::NoDefaultButton(this);
  Ui::AnalogOutput& w = *ui_;
  // The casts give the braced list a single element type, without which the loop could not deduce
  // one from the mixed widget classes.
  for (QWidget* widget : {static_cast<QWidget*>(w.alarmEdit), static_cast<QWidget*>(w.do1Condition),
                          static_cast<QWidget*>(w.do1LowerEdit), static_cast<QWidget*>(w.do1UpperEdit),
                          static_cast<QWidget*>(w.do1DeadbandEdit), static_cast<QWidget*>(w.do1WhenLabel),
                          static_cast<QWidget*>(w.do2Condition), static_cast<QWidget*>(w.do2LowerEdit),
                          static_cast<QWidget*>(w.do2UpperEdit), static_cast<QWidget*>(w.do2DeadbandEdit),
                          static_cast<QWidget*>(w.do2WhenLabel)}) {
    KeepPlaceWhenHidden(widget);
  }
  // Stays off until SetFieldRecalibration supplies something to run.
  w.fieldRecalButton->setEnabled(false);

  for (int i = 0; i < kEditableCount; ++i) {
    // Each connection captures its own copy of field, so every edit reports its own number.
    const auto field = static_cast<Editable>(i);
    // textEdited comes from the user only, never from setText.
    connect(FieldEdit(field), &QLineEdit::textEdited, this, [this, field] { OnEnChange(field); });
  }
  // clicked, unlike toggled, is not emitted by setChecked, so ShowControls can set the radios
  // without re-entering these handlers.
  connect(w.alarmHiRadio, &QRadioButton::clicked, this, [this] { OnBnClickedAlarmHi(); });
  connect(w.alarmInactiveRadio, &QRadioButton::clicked, this, [this] { OnBnClickedAlarmInactive(); });
  connect(w.voltsRadio, &QRadioButton::clicked, this, [this] { OnBnClickedVolts(); });
  connect(w.currentRadio, &QRadioButton::clicked, this, [this] { OnBnClickedCurrent(); });
  connect(w.do1ClosedRadio, &QRadioButton::clicked, this, [this] { OnBnClickedDo1Closed(); });
  connect(w.do1OpenRadio, &QRadioButton::clicked, this, [this] { OnBnClickedDo1Open(); });
  connect(w.do1InactiveRadio, &QRadioButton::clicked, this, [this] { OnBnClickedDo1Inactive(); });
  connect(w.do2ClosedRadio, &QRadioButton::clicked, this, [this] { OnBnClickedDo2Closed(); });
  connect(w.do2OpenRadio, &QRadioButton::clicked, this, [this] { OnBnClickedDo2Open(); });
  connect(w.do2InactiveRadio, &QRadioButton::clicked, this, [this] { OnBnClickedDo2Inactive(); });
  // activated reports a user's choice only; setCurrentIndex in ShowControls does not raise it.
  connect(w.do1Condition, qOverload<int>(&QComboBox::activated), this,
          [this](int index) { OnCbnSelchangeDo1Condition(index); });
  connect(w.do2Condition, qOverload<int>(&QComboBox::activated), this,
          [this](int index) { OnCbnSelchangeDo2Condition(index); });
  connect(w.zeroButton, &QPushButton::clicked, this, [this] { OnBnClickedZero(); });
  connect(w.resetDefaultsButton, &QPushButton::clicked, this, [this] { OnBnClickedResetDefaults(); });
  connect(w.saveValuesButton, &QPushButton::clicked, this, [this] { OnBnClickedSaveValues(); });
  connect(w.fieldRecalButton, &QPushButton::clicked, this, [this] {
    if (fieldRecalibration_) fieldRecalibration_();
  });
  connect(w.closeButton, &QPushButton::clicked, this, &AnalogOutput::reject);
  // Shows the model as the base constructor left it, with the digital-output edits hidden. The
  // base constructor could not do this itself, because virtual calls made there do not reach this
  // class.
  ShowControls();
}

// Defined here because the unique_ptr needs the complete Ui class to delete it.
AnalogOutput::~AnalogOutput() = default;

void AnalogOutput::SetFieldRecalibration(std::function<void()> run) {
  fieldRecalibration_ = std::move(run);
  // Passing an empty function disables the button again.
  ui_->fieldRecalButton->setEnabled(static_cast<bool>(fieldRecalibration_));
}

int AnalogOutput::Run() {
  // The device is read before exec, so the dialog opens with its values already filled in.
  OnInitDialog();
  return exec();
}

QLineEdit* AnalogOutput::FieldEdit(Editable field) {
  Ui::AnalogOutput& w = *ui_;
  // The array must follow the order of Editable, as must the one in TakeControls; field indexes it
  // without a range check.
  QLineEdit* edits[kEditableCount] = {w.lrvEdit,      w.urvEdit,      w.aoLrvEdit,       w.aoUrvEdit,
                                      w.do1LowerEdit, w.do1UpperEdit, w.do1DeadbandEdit, w.do2LowerEdit,
                                      w.do2UpperEdit, w.do2DeadbandEdit};
  return edits[field];
}

void AnalogOutput::reject() {
  // While the window is busy the request is simply dropped. Otherwise OnBnClickedClose may ask
  // about unsaved edits, and its false keeps the dialog open.
  if (busy_.Busy()) return;
  if (OnBnClickedClose()) QDialog::reject();
}

// Copies texts only. Which of them count as edits, and whether they parse, is settled in
// DoDataExchange.
void AnalogOutput::TakeControls() {
  ControlsModel& c = Controls;
  Control* fields[kEditableCount] = {&c.Lrv,
                                     &c.Urv,
                                     &c.AoAtLrv,
                                     &c.AoAtUrv,
                                     &c.Outputs[0].Lower,
                                     &c.Outputs[0].Upper,
                                     &c.Outputs[0].Deadband,
                                     &c.Outputs[1].Lower,
                                     &c.Outputs[1].Upper,
                                     &c.Outputs[1].Deadband};
  for (int i = 0; i < kEditableCount; ++i) fields[i]->Text = platform::FromQt(FieldEdit(static_cast<Editable>(i))->text());
}

// Writes the whole model every time, so a handler may change any part of Controls beforehand
// without tracking what changed.
void AnalogOutput::ShowControls() {
  Ui::AnalogOutput& w = *ui_;
  const ControlsModel& c = Controls;
  w.measurementEdit->setText(platform::ToQt(c.Measurement));
  ShowEdit(w.lrvEdit, c.Lrv);
  ShowEdit(w.urvEdit, c.Urv);
  ShowEdit(w.lslEdit, c.Lsl);
  ShowEdit(w.uslEdit, c.Usl);
  ShowEdit(w.minSpanEdit, c.MinSpan);
  // Both radios derive from the same number, so exactly one of the pair is checked.
  Check(w.alarmHiRadio, c.AlarmHiChecked != 0);
  Check(w.alarmInactiveRadio, c.AlarmHiChecked == 0);
  ShowEdit(w.alarmEdit, c.Alarm);
  Check(w.voltsRadio, c.VoltsChecked != 0);
  Check(w.currentRadio, c.VoltsChecked == 0);
  ShowEdit(w.aoLrvEdit, c.AoAtLrv);
  ShowEdit(w.aoUrvEdit, c.AoAtUrv);
  w.pressureGroup->setTitle(platform::ToQt(c.PressureCaption));
  w.outputGroup->setTitle(platform::ToQt(c.OutputCaption));

  // Lines up the widgets of both outputs so that one loop serves them; the initialisers must keep
  // the member order.
  struct OutputWidgets {
    QGroupBox* group;
    QRadioButton *closed, *open, *inactive;
    QComboBox* condition;
    QLabel* when;
    QLineEdit *lower, *upper, *deadband;
    QLabel *lowerLabel, *upperLabel, *deadbandLabel;
  } outputs[2] = {
      {w.do1Group, w.do1ClosedRadio, w.do1OpenRadio, w.do1InactiveRadio, w.do1Condition, w.do1WhenLabel,
       w.do1LowerEdit, w.do1UpperEdit, w.do1DeadbandEdit, w.do1LowerLabel, w.do1UpperLabel, w.do1DeadbandLabel},
      {w.do2Group, w.do2ClosedRadio, w.do2OpenRadio, w.do2InactiveRadio, w.do2Condition, w.do2WhenLabel,
       w.do2LowerEdit, w.do2UpperEdit, w.do2DeadbandEdit, w.do2LowerLabel, w.do2UpperLabel, w.do2DeadbandLabel},
  };
  for (int i = 0; i < 2; ++i) {
    const DigitalOutputControls& m = c.Outputs[i];
    const OutputWidgets& o = outputs[i];
    o.group->setTitle(platform::ToQt(m.Caption));
    Check(o.closed, m.Checked == kClosedRadio);
    Check(o.open, m.Checked == kOpenRadio);
    Check(o.inactive, m.Checked == kInactiveRadio);
    // An index of -1 shows no selection, which is the case of a condition code the list does not
    // hold.
    o.condition->setCurrentIndex(m.ConditionIndex);
    o.condition->setVisible(m.Condition.Visible);
    o.condition->setEnabled(m.Condition.Enabled);
    o.when->setVisible(m.WhenVisible);
    ShowEdit(o.lower, m.Lower);
    ShowEdit(o.upper, m.Upper);
    ShowEdit(o.deadband, m.Deadband);
    o.lowerLabel->setText(platform::ToQt(m.LowerLabel));
    o.upperLabel->setText(platform::ToQt(m.UpperLabel));
    o.deadbandLabel->setText(platform::ToQt(m.DeadbandLabel));
  }
  w.saveValuesButton->setEnabled(c.SaveEnabled);
  w.resetDefaultsButton->setEnabled(c.ResetEnabled);
}

void AnalogOutput::BeginBusy() { busy_.Begin({}); }

void AnalogOutput::EndBusy() { busy_.End(); }
