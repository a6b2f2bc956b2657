#include "setup/calibration_steps.h"

#include "platform/pump.h"
#include "platform/ui.h"
#include "board_address/board_address.h"
#include "setup/recal_texts.h"
#include "setup/settings_converters.h"
#include "xmtrlink/xmtr_app_state.h"

namespace {

using platform::GetUi;

// The status box text of the live reading during "Start Recal".
const char* StartStatusText(int status) {
  switch (status) {
    case 16: return "Cell M too low";
    case 17: return "Cell M too high";
    case 18: return "Cell N too low";
    case 19: return "Cell N too high";
    case 32: return "Meas soft over range";
    case 33: return "Meas hard over range";
    case 34: return "Temp soft over range";
    case 35: return "Temp hard over range";
    default: return nullptr;
  }
}

bool Between(int status, int low, int high) { return status >= low && status <= high; }

}  // namespace

int CalibrationSteps::SavedPointCount = 0;

CalibrationSteps::CalibrationSteps() { Enable(IDC_CAL_APPLY, false); }

void CalibrationSteps::OnInitDialog() {
  XmtrAppState& app = XmtrApp();
  WaitCursor(true);
  int32_t module = CalAddress.DstMod;
  GetModuleAddress(app.GetSetting(app.QPIAddressEntry, "64"), module);
  app.PortText = app.GetSetting(app.PortEntry, "COM1");
  int32_t port = CalAddress.SrcNet;
  GetPortNumber(app.PortText, port);
  uint8_t board = CalAddress.DstNet;
  GetBoardAddress(app.GetSetting(app.CommBoardAddressEntry, "40"), board);
  CalAddress = {static_cast<uint8_t>(port), 0x80, 0x80, board, 0xF0, static_cast<uint8_t>(module)};
  Enable(IDC_CAL_APPLY, false);
  ShowMembers();
  WaitCursor(false);
}

void CalibrationSteps::SetReadingColor(unsigned color) {
  readingColor_ = color;
  ReadingColorChanged();
}

bool CalibrationSteps::ShowStatusBox(int status, bool (*shown)(int)) {
  const char* text = RecalStatusText(status);
  if (!text || !shown(status)) return false;
  ShowErrorBox(text);
  return true;
}

bool CalibrationSteps::ReportFailedExchange() {
  if (Comm.LastGStat == 0) return true;
  ShowErrorBox(kDeviceWriteError);
  return false;
}

void CalibrationSteps::HandlePassStatus(PassKind kind) {
  const int status = Comm.P1Status;
  // A box the passes show comes once while its status lasts: shown every pass it
  // would come back at once and leave the window no way to be stopped or closed.
  auto boxOnce = [this, status](bool (*shown)(int)) {
    if (status == boxedStatus_) return;
    boxedStatus_ = ShowStatusBox(status, shown) ? status : -1;
  };
  if (kind == PassKind::Start) {
    if (const char* text = StartStatusText(status)) {
      SetReadingColor(kFaultColor);
      CalStatusText = text;
      boxedStatus_ = -1;
    } else if (status == 20) {
      boxOnce([](int s) { return s == 20; });
    } else if (status == 0) {
      SetReadingColor(kNormalColor);
      CalStatusText.clear();
      boxedStatus_ = -1;
    }
    return;
  }
  if (Between(status, 33, 35)) boxOnce([](int s) { return Between(s, 33, 35); });
  else boxedStatus_ = -1;
}

void CalibrationSteps::LiveLoop(PassKind kind) {
  LoopScope loop(*this);
  boxedStatus_ = -1;
  do {
    if (platform::PumpMessages() == 0) StopReading = 1;
    Comm.ReadMeasurements(true, false, false, CalAddress, false, 1, 1);
    // With no port or no line every pass fails at once: the loop would spin.
    if (ReportLostLine(Comm)) break;
    HandlePassStatus(kind);
    ShowMembers();
    RepaintNow();
  } while (!StopReading);
}

void CalibrationSteps::OnBnClickedStartRecal() {
  ExchangeControls();
  Enable(IDC_CAL_APPLY);
  Comm.RecalSeqA = 0;
  Comm.RecalSeqB = 1;
  SavedPointCount = 0;
  Comm.RecalStart(CalAddress);
  LiveLoop(PassKind::Start);
}

void CalibrationSteps::OnBnClickedNextPoint() {
  StopReading = 0;
  ExchangeControls();
  Comm.RecalNextPoint(CalAddress);
  // Without a good reply the status is the previous request's.
  if (ReportFailedExchange()) {
    ShowStatusBox(Comm.P1Status, [](int s) { return Between(s, 16, 20) || Between(s, 64, 70); });
  }
  // Its box has told of the lost line; the live reading would only tell it again.
  if (Comm.LineGone) return;
  LiveLoop(PassKind::NextPoint);
}

void CalibrationSteps::OnBnClickedSavePoint() {
  ExchangeControls();
  // No reply, a value that is not a number or a general status error: the point
  // was not saved and does not count.
  if (!Comm.RecalSavePoint(CalAddress)) {
    ShowErrorBox(kDeviceWriteError);
    return;
  }
  const int status = Comm.P1Status;
  // Out of sequence too: a save the device did not take must say so.
  ShowStatusBox(status, [](int s) { return Between(s, 16, 20) || Between(s, 64, 70); });
  if (status != 0) return;
  ++SavedPointCount;
  if (SavedPointCount == Comm.RecalPointCount) {
    GetUi().MessageBox("Calibration Successful      \n Click 'Finish Recal' to save and enable",
                       platform::AppTitle(), platform::MB_OK | platform::MB_ICONINFORMATION);
    StopReading = 1;
  } else if (SavedPointCount < Comm.RecalPointCount) {
    GetUi().MessageBox("Point Saved      ", platform::AppTitle(),
                       platform::MB_OK | platform::MB_ICONINFORMATION);
  }
  ShowMembers();
  RepaintNow();
}

void CalibrationSteps::OnBnClickedFinishRecal() {
  const bool exchanged = Comm.RecalFinish(CalAddress);
  if (!exchanged || Comm.LastGStat != 0) {
    ShowErrorBox(kDeviceWriteError);
    return;
  }
  // The device refuses to take a script it did not run through.
  if (Comm.P1Status != 0 && !ShowStatusBox(Comm.P1Status, [](int) { return true; })) {
    ShowErrorBox(kDeviceWriteError);
  }
}

void CalibrationSteps::OnBnClickedZero() {
  if (GetUi().MessageBox("Equalize and or vent to atmosphere as appropriate", "Zero",
                         platform::MB_YESNO | platform::MB_ICONWARNING) != platform::IDYES) {
    return;
  }
  Comm.RecalZero(true, false, false, CalAddress);
  if (ReportFailedExchange()) {
    if (const char* text = ZeroStatusText(Comm.P1Status)) ShowErrorBox(text);
  }
  ShowMembers();
  RepaintNow();
}

void CalibrationSteps::OnBnClickedRestoreFactoryDefaults() {
  StopReading = 1;
  if (GetUi().MessageBox("Restore to Factory Defaults?           ", "Restore Defaults",
                         platform::MB_YESNO | platform::MB_ICONWARNING) != platform::IDYES) {
    return;
  }
  Comm.RestoreFactoryCal(true, false, false, CalAddress);
  if (ReportFailedExchange()) {
    if (Comm.P1Status == 0) {
      GetUi().MessageBox("Device restored to factory defaults", platform::AppTitle(),
                         platform::MB_OK | platform::MB_ICONINFORMATION);
    } else if (!ShowStatusBox(Comm.P1Status, [](int) { return true; })) {
      ShowErrorBox(kDeviceWriteError);
    }
  }
  RepaintNow();
  StopReading = 0;
}

void CalibrationSteps::OnEnSetfocusApply() { StopReading = 1; }

void CalibrationSteps::OnBnClickedClose() {
  StopReading = 1;
  Comm.ReadMeasurements(true, false, false, CalAddress, false, 1, 1);
  CloseWhenIdle();
}
