// Any bytes as the replies of a K9300: each write is answered from the input (see
// ReplyScript) while the input picks transmitter commands, the device search and a
// data-log upload in turn. Nothing reads past a reply or a frame, texts stay within
// their fields, and a log block never claims more than a block.

#include "fuzz/fuzz_support.h"
#include "platform/profile.h"
#include "xmtrlink/xmtr_app_state.h"
#include "xmtrlink/xmtr_comm.h"

namespace {

// Source network, bridge and module come first, then the destination's. The destination network
// 0x28 is 40, the number case 1 passes to GetProductInfoByAddress.
const stAddress kBlock {0x01, 0x80, 0x80, 0x28, 0xF0, 0x40};

void Check(const cXmtrComm& comm) {
  // A length equal to its limit is allowed, as a reply may fill the whole frame; the log block is
  // measured against its own container.
  if (comm.ReplyLength > kFrameSize || comm.LogBlockLength > comm.LogBlock.size()) __builtin_trap();
  if (comm.Description.size() > 128 || comm.TagNumber.size() > 32 || comm.AssetNumber.size() > 32) __builtin_trap();
  if (comm.LogTitle.size() > 20 || comm.FoundPortCount > 100) __builtin_trap();
}

void Drive(cXmtrComm& comm, uint8_t choice) {
  // The remainder gives every byte a command: 200 % 24 is 8, which resets the minimum and maximum.
  // A new case needs a larger divisor or it is never reached. Results are mostly ignored, so a
  // second call also runs on the state a failed first one left.
  switch (choice % 24) {
    case 0: comm.ReadIdentity(kBlock, 0x40); comm.ReadFirmwareVersion(); break;
    case 1: comm.GetProductInfo(kBlock, 0x40); comm.GetProductInfoByAddress(40, kBlock, 0x40); break;
    case 2: comm.ReadFwSuiteRev(kBlock); comm.ReadInfoBlockText(kBlock, 0x40); break;
    case 3: comm.ReadSensorInfoP1(kBlock); comm.ReadSensorInfoP2(kBlock); comm.ReadSensorLimits(kBlock); break;
    case 4: comm.ReadDescription(kBlock, 0x40); comm.ReadTagAsset(kBlock, 0x40); break;
    case 5: comm.WriteDescription(kBlock, 0x40); comm.WriteTagAsset(kBlock, 0x40); break;
    case 6: comm.ProbeSecondSensor(kBlock); comm.ReadOutputType(kBlock); break;
    case 7: comm.ReadMeasurements(true, true, true, kBlock, true, 1, 0); break;
    case 8: comm.ResetMinMax(true, true, true, kBlock, false, 0, 1); break;
    case 9: comm.ReadUnits(true, true, true, kBlock); comm.WriteUnits(true, false, true, kBlock); break;
    case 10: comm.LookupSensorUnit(kBlock, 0); comm.LookupSensorUnit(kBlock, 1); comm.LookupUnitFactor(kBlock); break;
    case 11: comm.ReadDampSettings(true, true, true, kBlock); comm.ReadDampStateP1(kBlock); comm.ReadDampValueP2(kBlock); break;
    case 12: comm.WriteDampValueP1(kBlock); comm.WriteDampStateP2(1, kBlock); break;
    case 13: comm.RecalZero(true, true, true, kBlock); comm.RestoreFactoryCal(true, false, false, kBlock); break;
    // The four steps run in order even when one fails, so the later ones also meet a recalibration
    // that never started.
    case 14: comm.RecalStart(kBlock); comm.RecalNextPoint(kBlock); comm.RecalSavePoint(kBlock); comm.RecalFinish(kBlock); break;
    case 15: comm.ReadParamByte(0x10, kBlock); comm.ReadParamWord(0x12, kBlock); comm.ReadParamFloat(0x14, kBlock); break;
    case 16: comm.ReadParamBlock(0x100, kBlock); comm.ReadLrv(kBlock); comm.ReadUrv(kBlock); break;
    case 17: comm.WriteParamFloat(0x14, 2.5f, kBlock); comm.WriteTransferByte(1, 0x20, kBlock); break;
    case 18: comm.ReadLogDirectoryEntry(1, kBlock); comm.ReadLogState(kBlock); comm.EraseAllLogs(kBlock); break;
    case 19:
      if (comm.OpenLog(1, kBlock)) {
        // The limit of 64 blocks ends the loop even if the replies keep announcing more data.
        for (int i = 0; i < 64 && comm.ReadLogBlock(1, kBlock); ++i) {
        }
        comm.CloseLog(1, kBlock);
      }
      break;
    case 20: comm.FindDeviceOnPorts(kBlock); break;
    case 21: comm.FindRs485Address(1); break;
    case 22: comm.SetNetworkAddress(7, kBlock, 0x40); comm.ResetAfterAddressChange(); break;
    case 23: comm.ResetDevice(kBlock); comm.BroadcastReset(); comm.SetSetupMode(255, kBlock); break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::InstallSilentUi();
  fuzz::ReplyScript script(data, size);
  fuzz::ScriptedLine line(script);
  platform::SetProfileFactory({});
  XmtrAppState app;
  SetXmtrApp(&app);
  app.SetBaudText("115200");
  {
    // The inner scope destroys comm while app is still registered; only then does
    // SetXmtrApp(nullptr) run.
    cXmtrComm comm;
    app.PortText = "COM5";
    comm.P1DampText = "1.5";
    comm.RecalApplyText = "10.0";
    // At most four commands per input. The choice comes from the same script that answers the
    // writes, so the bytes one command consumes decide which byte picks the next. Check follows
    // each command, so a trap points at the one just run.
    for (int i = 0; i < 4 && !script.Done(); ++i) {
      Drive(comm, script.Take());
      Check(comm);
    }
  }
  // app lives on this stack frame, so its address is withdrawn before the function returns.
  SetXmtrApp(nullptr);
  return 0;
}
