/*
 * Puts widgets on the calibration steps: button clicks run the CalibrationSteps handlers, and
 * DoDataExchange moves values between the edits and Comm. The handlers hold the device logic;
 * while LiveLoop runs, each pass that still has its line stores a new status and refreshes the
 * window. Focus entering the apply edit ends that loop through StopReading.
 */
#include "setup/calibration.h"

#include <QEvent>

#include "platform/qt/data_exchange.h"
#include "setup/read_only_edit.h"
#include "ui_calibration_dlg.h"

cCalibration::cCalibration(QWidget* parent) : StepsDialog(parent), ui_(std::make_unique<Ui::cCalibration>()) {
  ui_->setupUi(this);
  Ui::cCalibration& c = *ui_;
  // Needs setupUi first, which creates the widgets. The steps name controls by these ids, as in
  // Enable(IDC_CAL_APPLY).
  BindControls({
      {IDC_CAL_START_RECAL, c.startRecalButton}, {IDC_CAL_FINISH_RECAL, c.finishRecalButton},
      {IDC_CAL_NEXT_POINT, c.nextPointButton},   {IDC_CAL_SAVE_POINT, c.savePointButton},
      {IDC_CAL_RESTORE, c.restoreButton},        {IDC_CAL_ZERO, c.zeroButton},
      {IDC_CAL_READING, c.readingEdit},          {IDC_CAL_MAX_VALUE, c.maxValueEdit},
      {IDC_CAL_CURRENT_POINT, c.currentPointEdit}, {IDC_CAL_POINT_COUNT, c.pointCountEdit},
      {IDC_CAL_MIN_VALUE, c.minValueEdit},       {IDC_CAL_APPLY, c.applyEdit},
      {IDC_CAL_STATUS, c.statusText},
  });

  auto on = [this](QAbstractButton* button, void (CalibrationSteps::*handler)()) {
    connect(button, &QAbstractButton::clicked, this, [this, handler] { (this->*handler)(); });
  };
  on(c.startRecalButton, &CalibrationSteps::OnBnClickedStartRecal);
  on(c.savePointButton, &CalibrationSteps::OnBnClickedSavePoint);
  on(c.nextPointButton, &CalibrationSteps::OnBnClickedNextPoint);
  on(c.finishRecalButton, &CalibrationSteps::OnBnClickedFinishRecal);
  on(c.zeroButton, &CalibrationSteps::OnBnClickedZero);
  on(c.restoreButton, &CalibrationSteps::OnBnClickedRestoreFactoryDefaults);
  on(c.closeButton, &CalibrationSteps::OnBnClickedClose);
  c.applyEdit->installEventFilter(this);
}

// Defined here because unique_ptr must see the complete Ui::cCalibration to delete it; the header
// only forward-declares it.
cCalibration::~cCalibration() = default;

bool cCalibration::DoDataExchange(bool save) {
  platform::DataExchange dx(save);
  Ui::cCalibration& c = *ui_;
  // Goes one way: the status text comes from the steps and is not read back.
  if (!save) c.statusText->setText(platform::ToQt(CalStatusText));
  dx.Long(c.pointCountEdit, Comm.RecalPointCount);
  dx.Long(c.currentPointEdit, Comm.RecalPoint);
  dx.Text(c.applyEdit, Comm.RecalApplyText);
  dx.Text(c.readingEdit, Comm.P1ValueText);
  dx.Text(c.minValueEdit, Comm.RecalMinText);
  dx.Text(c.maxValueEdit, Comm.RecalMaxText);
  return dx.Ok();
}

void cCalibration::ReadingColorChanged() {
  // With no colour set, the edit keeps its background. Status 16 brings the fault colour, 0 the
  // normal one, and 20 leaves the last.
  if (auto color = ReadingColor()) ui_->readingEdit->SetBackgroundColor(*color);
}

bool cCalibration::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ui_->applyEdit && event->type() == QEvent::FocusIn) OnEnSetfocusApply();
  // Passing the event on lets the edit still take focus; returning true would swallow it.
  return QDialog::eventFilter(watched, event);
}
