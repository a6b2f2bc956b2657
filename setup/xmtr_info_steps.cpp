/*
 * Collects what the information dialog shows and writes back its three editable texts, all through
 * Comm. ReadDevice builds InfoAddress and InfoModule from the settings and Save reuses them, so
 * ReadDevice comes first. It also decides SaveAllowed, which Save checks before writing.
 */
#include "setup/xmtr_info_steps.h"

#include "platform/ui.h"
#include "setup/k9300_main_steps.h"
#include "setup/settings_converters.h"
#include "xmtrlink/xmtr_app_state.h"

void XmtrInfoSteps::ReadDevice() {
  XmtrAppState& app = XmtrApp();
  QpiText = app.GetSetting(app.QPIAddressEntry, "64");
  PortText = app.GetSetting(app.PortEntry, "COM1");
  BoardText = app.GetSetting(app.CommBoardAddressEntry, "40");
  CommModuleText = app.GetSetting(app.CommModuleEntry, "40");
  app.PortText = PortText;
  // Each number starts from its present value, as the converters leave it alone when the text is
  // not valid.
  int32_t qpi = InfoAddress.DstMod;
  GetModuleAddress(QpiText, qpi);
  uint8_t port = InfoAddress.SrcNet;
  GetPortNumber(PortText, port);
  uint8_t board = InfoAddress.DstNet;
  GetBoardAddress(BoardText, board);
  GetCommModule(CommModuleText, InfoModule);
  InfoAddress = {port, 0x80, 0x80, board, 0xF0, static_cast<uint8_t>(qpi)};

  Comm.ReadIdentity(InfoAddress, InfoModule);
  Comm.ReadFwSuiteRev(InfoAddress);
  // The suite revision, when the device gives one, replaces the firmware text, and the
  // old-firmware test below then judges it.
  if (!Comm.FwSuiteRevText.empty()) Comm.FirmwareText = Comm.FwSuiteRevText;
  const bool description = Comm.ReadDescription(InfoAddress, InfoModule);
  const bool tagAsset = Comm.ReadTagAsset(InfoAddress, InfoModule);
  SaveAllowed = description && tagAsset;
  Comm.ReadInfoBlockText(InfoAddress, InfoModule);
  // The module address from the settings ends here: the sensor reads below and Save use 0x40.
  InfoAddress.DstMod = 0x40;
  Comm.GetProductInfoByAddress(static_cast<uint8_t>(app.InfoNetwork), InfoAddress, InfoModule);
  Comm.ReadSensorInfoP1(InfoAddress);
  app.InfoNetwork = 0;

  TextsEditable = true;
  if (IsOldFirmwareText(Comm.FirmwareText) || Comm.FirmwareText.empty()) {
    Comm.FirmwareText = "N/A";
    TextsEditable = false;
  }
  P1LimitsLine = Comm.P1TypeText + "   " + Comm.P1LowerLimitText + "-" + Comm.P1UpperLimitText + "(" +
                 Comm.SensorUnitName + ")";
  if (app.TwoSensorDevice) {
    Comm.ReadSensorInfoP2(InfoAddress);
    P2LimitsLine = Comm.P2TypeText + "   " + Comm.P2LowerLimitText + "-" + Comm.P2UpperLimitText + "(" +
                   Comm.SensorUnitName + ")";
  } else {
    P2LimitsLine = "  P2:  N/A";
  }
}

bool XmtrInfoSteps::Save() {
  if (!SaveAllowed) return false;
  // Both writes are tried even if the first fails, and one box covers either failure.
  const bool description = Comm.WriteDescription(InfoAddress, InfoModule);
  const bool tagAsset = Comm.WriteTagAsset(InfoAddress, InfoModule);
  if (description && tagAsset) return true;
  platform::GetUi().MessageBox(kDeviceWriteError, "Error", platform::MB_OK | platform::MB_ICONERROR);
  return false;
}
