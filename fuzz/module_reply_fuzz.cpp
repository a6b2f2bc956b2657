// Any bytes as the replies of a module stack: each write is answered from the input
// (see ReplyScript) while the input picks module commands, scans and image loads in
// turn. Nothing reads past a reply or a frame, and no reply is longer than a frame.

#include <cstdio>
#include <string>

#include "fuzz/fuzz_support.h"
#include "modulelink/module_link.h"

namespace {

// A small S-record image: three records of 16 bytes, then the end record.
std::string ImageText() {
  std::string text;
  char line[128];
  for (uint32_t address : {0x000000u, 0x000090u, 0x000200u}) {
    // The sum starts with the record's count byte, 0x14 = 20: 3 address bytes, 16 data bytes and
    // the checksum. Another data length needs both this 20 and the 14 in the format changed.
    unsigned sum = 20 + (address >> 16) + ((address >> 8) & 0xFF) + (address & 0xFF);
    int n = std::snprintf(line, sizeof line, "S214%06X", address);
    for (int i = 0; i < 16; ++i) {
      n += std::snprintf(line + n, sizeof line - static_cast<size_t>(n), "%02X", i * 7);
      sum += static_cast<unsigned>(i * 7);
    }
    // The checksum is the low byte of the inverted sum. For address 0x90: 20 + 144 + 840 (7 times
    // the sum of 0 to 15) = 1004 = 0x3EC, so the record ends in 13.
    std::snprintf(line + n, sizeof line - static_cast<size_t>(n), "%02X\r\n", ~sum & 0xFF);
    text += line;
  }
  return text + "S804000000FB\r\n";
}

const std::string& ImageFile() {
  static fuzz::ScratchFile file(".s28");
  // As a static initializer this runs on the first call only, so later inputs load the image
  // already written.
  static bool written = [] {
    const std::string text = ImageText();
    return file.Write(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  }();
  (void)written;
  return file.Path();
}

// Runs after each command, whether it succeeded or failed. The limits are upper bounds, so empty
// texts pass; a trap ends the process, which the fuzzer reports with its input.
void Check(const CModuleLink& link) {
  if (link.ReplyLength > kFrameSize) __builtin_trap();
  if (link.FirmwareVersionText.size() > 8 || link.StackSerialText.size() > 12) __builtin_trap();
  for (const stModule& m : link.ModuleList) {
    if (m.FW.size() > 8 || m.MySerial.size() > 10 || m.OwnerSerial.size() > 10) __builtin_trap();
    if (m.ProdName.size() > 64 || m.ProdId.size() > 8) __builtin_trap();
  }
}

// The remainder spreads the 256 byte values evenly over cases 0 to 31, so 37 runs case 5 just as 5
// does; a further case needs a larger divisor. Results are ignored because a failed command is an
// ordinary outcome, and in paired cases the second call runs whatever the first returned.
void Drive(CModuleLink& link, uint8_t choice) {
  stAddress address {0x80, 0x80, 0x80, 40, 128, 64};
  uint8_t bytes[256] = {};
  const std::string& file = ImageFile();
  switch (choice % 32) {
    case 0: link.Interrogate(address, true, true); break;
    case 1: link.Interrogate(address, false, true); break;
    case 2: link.FindFirstDevice(address); break;
    case 3: link.CheckConnection(address, "COM5"); break;
    case 4: link.CheckConnectionFinal(address, "COM5"); break;
    case 5: link.IdentifyAt(address); break;
    case 6: link.ReadFirmwareVersion(1); break;
    case 7: link.GetProductInfo(1); break;
    case 8: link.GetProductInfoByAddress(address); break;
    case 9: link.ReadProductIdAt(address); break;
    case 10: link.ReadMemoryBlock(0x100, address, 8, 130); break;
    case 11: link.InitBSL(address, 1); break;
    case 12: link.JumpToMem(1); link.UpdateFlash(1, 0); break;
    case 13: link.EraseFlash(1); link.ResetCard(-1); break;
    case 14: link.AssignTempAddress(address); link.UseFixedAddress(1); break;
    case 15: link.UseFixedAddressAll(40); break;
    case 16: link.ReadEEBlock(1, 0x20, bytes, 128, 128, 8); break;
    case 17: link.WriteSerialNumber(1, "V3000001", 1); link.WriteDNSFlag(true, 1); break;
    case 18: link.QuickTestRead(address); link.QuickTestIdentify(address); break;
    case 19: link.ReadReferenceOnCom1(address); break;
    case 20: link.ReadTempOffset(address); link.CopyTempOffsetBlock(address); break;
    case 21: link.UsbIsolationRead(address); link.CheckSdCard(address); break;
    case 22: link.SetRtcTestDate(address); link.ReadRtc(address); break;
    case 23: link.DetectEESize(128, 8, 1); break;
    case 24: link.WriteRAMFromFileErase(nullptr, 1, file); break;
    case 25: link.WriteFlashFromFileErase(nullptr, file, 1); break;
    case 26: link.WriteEEFromFileErase(1, file, nullptr, 128); break;
    case 27: link.WriteEEFromFileEraseAtModule(1, file, nullptr, 128, 65); break;
    case 28: link.WriteRAMFromFile(nullptr, file, 1); break;
    case 29: link.WriteFlashFromFile(nullptr, file, 1); break;
    case 30: link.WriteEEAreaFromFile(9, 1, file, nullptr); break;
    case 31: link.SetProductInfo(1); link.WriteHWSuiteRev(1, "01.02"); break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::InstallSilentUi();
  fuzz::ReplyScript script(data, size);
  // Declared after script and before link, so link is destroyed while the double is still
  // installed, and the double is removed before script goes.
  fuzz::ScriptedLine line(script);
  CModuleLink link;
  link.LinkPortName = "COM5";
  // A few commands per input; each takes its replies from what follows its choice.
  for (int i = 0; i < 4 && !script.Done(); ++i) {
    // A fresh list each round, so entry 1 exists whatever the last command did to the list. Its
    // numbers repeat the last three of Drive's address. The rest of link carries over between
    // rounds.
    link.ModuleList = {stModule {}, stModule {}, stModule {}};
    link.ModuleList[1].NET = 40;
    link.ModuleList[1].BRI = 128;
    link.ModuleList[1].MOD = 64;
    Drive(link, script.Take());
    Check(link);
  }
  return 0;
}
