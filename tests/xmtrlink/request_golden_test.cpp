// Every transmitter command's request, byte for byte, against frames whose CRC an
// independent CRC-16/XMODEM computes; and the first read each command asks for.

#include <cstdio>
#include <functional>

#include "sim/k9300_sim.h"
#include "sim/sim_port.h"
#include "tests/xmtrlink/xmtr_test_support.h"

namespace xmtr_test {
namespace {

// The six route bytes that end a request, as hex text. The digits are hex while the 40 in the
// names kA40 and kPc40 is decimal: kA ends in 40, which is module 64, and kA40 ends in 28, which
// is module 40. The 28 in fourth place is network 40 in the same way.
constexpr const char* kA = "01 80 80 28 F0 40";       // kBlock
constexpr const char* kA40 = "01 80 80 28 F0 28";     // kBlock to module 40
constexpr const char* kPc40 = "80 80 80 28 F0 28";    // from the PC to module 40
// Stands at bytes 10 and 11 of a frame. WithReferenceCrc puts the real value there before the
// comparison, so a row can be changed without working out a CRC by hand.
constexpr const char* kCrc = "00 00";                 // filled by the reference CRC

// Each byte brings its own leading blank, so the text can follow a byte directly, as in "FF" +
// Zeros(15). What comes after it needs a blank of its own, which is why the rows add " " before
// the route. Behind Head, which ends in a blank, two blanks meet, so Hex has to accept more than
// one in a row.
std::string Zeros(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += " 00";
  return text;
}

// The byte is given as two hex digits, so Repeat("54", 32) is 32 times the letter T. The leading
// blanks work as in Zeros.
std::string Repeat(const char* byte, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += std::string(" ") + byte;
  return text;
}

// count bytes from first on, each one more than the one before.
std::string Counting(int first, int count) {
  // Counting(0x30, 28) gives 30, 31 and so on up to 4B. Because no two neighbours are equal, a
  // block that is shifted or cut in a request does not match, which a run of equal bytes could
  // hide.
  std::string text;
  // Exactly enough for a blank, two hex digits and the closing zero. The mask with 0xFF below
  // keeps the number at two digits; a third would be cut off here.
  char byte[4];
  for (int i = 0; i < count; ++i) {
    std::snprintf(byte, sizeof byte, " %02X", (first + i) & 0xFF);
    text += byte;
  }
  return text;
}

// Header bytes 0..9 of a request, then the CRC placeholder.
std::string Head(const char* bytes) { return std::string(bytes) + " " + kCrc + " "; }

// One command of the link and what it must put on the line. A command that makes several exchanges
// lists a frame for each and leaves firstRead at 0, since a single count could not describe them
// all.
struct Row {
  const char* name;
  // Sets the fields the command takes its values from, then calls it. The command's result is
  // dropped, because a row is judged by the bytes sent and, where given, by the size of the first
  // read.
  std::function<void(cXmtrComm&)> run;
  std::vector<std::string> frames;  // every request the command sends, in order
  int firstRead = 0;                // of its only exchange; 0: not checked here
};

class RequestGoldenTest : public XmtrTest {};

// Checks the checker before the table relies on it. If the reference CRC were wrong, the frames of
// the whole table would be compared against wrong bytes, and the failures would seem to lie in the
// commands.
TEST_F(RequestGoldenTest, KnownResetFrameAndReferenceCrcAgree) {
  Bytes known = Hex("80 01 00 01 28 00 00 00 00 00 CC 58 01 80 80 28 F0 40");
  // The frame already carries its CRC, CC 58. Getting it back unchanged means the reference
  // arrives at the same two bytes and puts them in the same place and order.
  EXPECT_EQ(WithReferenceCrc(known), known);
  const char* digits = "123456789";
  // 0x31C3 is the published check value of CRC-16/XMODEM for these nine digits, so this holds
  // without any frame of the link.
  EXPECT_EQ(ReferenceCrc(reinterpret_cast<const uint8_t*>(digits), 9), 0x31C3);
}

// Runs the rows in order against one simulated device and compares whole requests. Multi-byte
// values go out low byte first: parameter 0x3406 appears as 06 34, and 12.5, which is 0x41480000
// as a float, as 00 00 48 41. Texts go out in fields of fixed size: a description of 142
// characters is cut to 128, and a short asset number is filled up with zeros.
TEST_F(RequestGoldenTest, EveryCommandSendsItsFrame) {
  // The lambdas capture this by reference, which holds because the rows are used only inside this
  // test.
  const stAddress a = kBlock;
  // A std::string rather than the bare constant, so that a literal can be joined to it with +; two
  // char pointers cannot be added.
  const std::string A = kA;
  // A frame is ten header bytes, two CRC bytes, the data and six route bytes. Byte 2 counts the
  // data: the write in "WriteDampValueP1 12.5" has 26 there, which is 38, for 6 bytes of request,
  // 4 of value and 28 written back. Bytes 3 and 4 repeat the first and fourth route bytes, 01 and
  // 28 for kA. When a row's data or route changes, these header bytes have to change with it.
  const Row rows[] = {
      {"ResetDevice", [&](cXmtrComm& c) { c.ResetDevice(a); },
       {"80 01 00 01 28 00 00 00 00 00 CC 58 " + A}, 12},
      {"BroadcastReset", [&](cXmtrComm& c) { c.FoundAddress = 0x28; c.BroadcastReset(); },
       {Head("80 01 00 80 28 00 00 00 40 00") + "80 80 80 28 80 00"}, 18},
      {"SetSetupMode", [&](cXmtrComm& c) { c.SetSetupMode(255, a); },
       {Head("80 01 01 01 28 09 8F 00 00 00") + "FF " + A}, 15},
      {"ReadIdentity", [&](cXmtrComm& c) { c.ReadIdentity(a, 40); },
       {Head("80 01 00 01 28 02 00 00 00 00") + kA40}, 18},
      {"ReadFirmwareVersion",
       [&](cXmtrComm& c) { c.FoundAddress = 0x28; c.ModuleAddress = 0x28; c.ReadFirmwareVersion(); },
       {Head("80 01 00 80 28 02 00 00 00 00") + kPc40}, 18},
      {"GetProductInfo", [&](cXmtrComm& c) { c.FoundAddress = 0x28; c.GetProductInfo(a, 40); },
       {Head("80 01 06 80 28 62 08 00 00 00") + "77 00 62 00 00 00 " + kPc40}, 145},
      {"GetProductInfoByAddress", [&](cXmtrComm& c) { c.GetProductInfoByAddress(0x28, a, 0x40); },
       {Head("80 01 06 80 28 62 08 00 00 00") + "77 00 62 00 00 00 80 80 80 28 F0 40"}, 145},
      {"ReadFwSuiteRev", [&](cXmtrComm& c) { c.ReadFwSuiteRev(a); },
       {Head("80 01 06 01 28 62 08 00 00 00") + "06 00 D2 00 00 00 " + A}, 228},
      {"ReadSensorInfoP1 and its unit lookup", [&](cXmtrComm& c) { c.ReadSensorInfoP1(a); },
       {Head("80 01 20 01 28 02 00 11 00 00") + Zeros(32) + " " + A,
        Head("80 01 01 01 28 03 12 00 00 00") + "00 " + A}},
      {"ReadSensorInfoP2 and its unit lookup",
       [&](cXmtrComm& c) { c.P2SensorUnitCode = 9; c.ReadSensorInfoP2(a); },
       {Head("80 01 20 01 28 02 00 21 00 00") + Zeros(32) + " " + A,
        Head("80 01 01 01 28 03 22 00 00 00") + "00 " + A}},
      {"ReadInfoBlockText", [&](cXmtrComm& c) { c.ReadInfoBlockText(a, 40); },
       {Head("80 01 00 01 28 02 00 80 00 00") + kA40}, 142},
      {"ReadSensorLimits", [&](cXmtrComm& c) { c.ReadSensorLimits(a); },
       {Head("80 01 00 01 28 02 00 80 00 00") + A}, 136},
      {"ReadDescription", [&](cXmtrComm& c) { c.ReadDescription(a, 40); },
       {Head("80 01 00 01 28 02 00 C0 00 00") + kA40}, 152},
      {"WriteDescription cut to 128, erased bytes as 0",
       [&](cXmtrComm& c) { c.Description = "A\xCC" + std::string(140, 'B'); c.WriteDescription(a, 40); },
       {Head("80 01 82 01 28 02 80 C0 00 00") + "00 00 41 00" + Repeat("42", 126) + " " + kA40}, 148},
      {"ReadTagAsset", [&](cXmtrComm& c) { c.ReadTagAsset(a, 40); },
       {Head("80 01 00 01 28 02 00 C1 00 00") + kA40}, 84},
      {"WriteTagAsset, a tag of 40 sent as 32",
       [&](cXmtrComm& c) { c.TagNumber = std::string(40, 'T'); c.AssetNumber = "A1"; c.WriteTagAsset(a, 40); },
       {Head("80 01 42 01 28 02 80 C1 00 00") + "00 00" + Repeat("54", 32) + " 41 31" + Zeros(30) + " " + kA40},
       84},
      {"ProbeSecondSensor", [&](cXmtrComm& c) { c.ProbeSecondSensor(a); },
       {Head("80 01 00 01 28 04 20 00 00 00") + A}, 50},
      {"ReadOutputType", [&](cXmtrComm& c) { c.ReadOutputType(a); },
       {Head("80 01 00 01 28 05 00 00 00 00") + A}, 22},
      {"ReadMeasurements P1 and temperature",
       [&](cXmtrComm& c) { c.ReadMeasurements(true, false, true, a, false, 1, 1); },
       {Head("80 01 00 01 28 04 90 00 00 00") + A}, 28},
      {"ReadMeasurements all with minimum and maximum",
       [&](cXmtrComm& c) { c.ReadMeasurements(true, true, true, a, true, 1, 0); },
       {Head("80 01 00 01 28 04 B2 00 00 00") + A}, 60},
      {"ResetMinMax P1", [&](cXmtrComm& c) { c.ResetMinMax(true, false, false, a, true, 1, 1); },
       {Head("80 01 00 01 28 04 11 00 00 00") + A}, 34},
      {"ReadUnits", [&](cXmtrComm& c) { c.ReadUnits(true, true, true, a); },
       {Head("80 01 00 01 28 03 B0 00 00 00") + A}, 66},
      {"WriteUnits P1 and temperature",
       [&](cXmtrComm& c) { c.P1UnitCode = 1; c.P2UnitCode = 4; c.TempUnitCode = 0; c.WriteUnits(true, false, true, a); },
       {Head("80 01 02 01 28 03 91 00 00 00") + "01 00 " + A}, 48},
      {"LookupSensorUnit P2", [&](cXmtrComm& c) { c.P2SensorUnitCode = 2; c.LookupSensorUnit(a, 1); },
       {Head("80 01 01 01 28 03 22 00 00 00") + "02 " + A}, 30},
      {"LookupUnitFactor", [&](cXmtrComm& c) { XmtrApp().UnitCode = 3; c.LookupUnitFactor(a); },
       {Head("80 01 01 01 28 03 12 00 00 00") + "03 " + A}, 30},
      {"ReadDampSettings", [&](cXmtrComm& c) { c.ReadDampSettings(true, true, false, a); },
       {Head("80 01 01 01 28 08 30 00 00 00") + "01 " + A}, 28},
      {"ReadDampStateP1", [&](cXmtrComm& c) { c.ReadDampStateP1(a); },
       {Head("80 01 06 01 28 62 08 00 00 00") + "06 00 10 28 00 00 " + A}, 28},
      {"ReadDampStateP2", [&](cXmtrComm& c) { c.ReadDampStateP2(a); },
       {Head("80 01 06 01 28 62 08 00 00 00") + "06 00 10 2A 00 00 " + A}, 28},
      {"WriteDampStateP1", [&](cXmtrComm& c) { c.WriteDampStateP1(1, a); },
       {Head("80 01 07 01 28 62 88 00 00 00") + "01 00 10 28 00 00 01 " + A}, 20},
      {"WriteDampStateP2", [&](cXmtrComm& c) { c.WriteDampStateP2(0, a); },
       {Head("80 01 07 01 28 62 88 00 00 00") + "01 00 10 2A 00 00 00 " + A}, 20},
      {"ReadDampValueP1", [&](cXmtrComm& c) { c.ReadDampValueP1(a); },
       {Head("80 01 06 01 28 62 08 00 00 00") + "06 00 12 28 00 00 " + A}, 30},
      {"ReadDampValueP2", [&](cXmtrComm& c) { c.ReadDampValueP2(a); },
       {Head("80 01 06 01 28 62 08 00 00 00") + "06 00 12 2A 00 00 " + A}, 30},
      // The 28 bytes behind the value are read, then written back as the device holds them.
      {"WriteDampValueP1 12.5", [&](cXmtrComm& c) { c.P1DampText = "12.5"; c.WriteDampValueP1(a); },
       {Head("80 01 06 01 28 62 08 00 00 00") + "1C 00 16 28 00 00 " + A,
        Head("80 01 26 01 28 62 88 00 00 00") + "20 00 12 28 00 00 00 00 48 41" + Counting(0x30, 28) + " " + A}},
      {"WriteDampValueP2 0.5", [&](cXmtrComm& c) { c.P2DampText = " 0.5 "; c.WriteDampValueP2(a); },
       {Head("80 01 06 01 28 62 08 00 00 00") + "1C 00 16 2A 00 00 " + A,
        Head("80 01 26 01 28 62 88 00 00 00") + "20 00 12 2A 00 00 00 00 00 3F" + Counting(0x50, 28) + " " + A}},
      {"RecalZero P1", [&](cXmtrComm& c) { c.RecalZero(true, false, false, a); },
       {Head("80 01 00 01 28 06 10 00 00 00") + A}, 19},
      {"RestoreFactoryCal all", [&](cXmtrComm& c) { c.RestoreFactoryCal(true, true, true, a); },
       {Head("80 01 00 01 28 06 B1 00 00 00") + A}, 21},
      {"RecalStart", [&](cXmtrComm& c) { c.RecalSeqA = 0; c.RecalSeqB = 1; c.RecalStart(a); },
       {Head("80 01 02 01 28 06 13 00 00 00") + "00 01 " + A}, 40},
      {"RecalStart on channel 2", [&](cXmtrComm& c) { c.RecalChannel = 2; c.RecalStart(a); },
       {Head("80 01 02 01 28 06 23 00 00 00") + "00 00 " + A}, 40},
      {"RecalNextPoint",
       [&](cXmtrComm& c) { c.RecalSeqA = 1; c.RecalSeqB = 2; c.RecalPoint = 1; c.RecalPointCount = 3; c.RecalNextPoint(a); },
       {Head("80 01 04 01 28 06 15 00 00 00") + "01 02 01 03 " + A}, 40},
      {"RecalSavePoint 12.5",
       [&](cXmtrComm& c) { c.RecalSeqA = 2; c.RecalSeqB = 3; c.RecalPoint = 1; c.RecalApplyText = "12.5"; c.RecalSavePoint(a); },
       {Head("80 01 08 01 28 06 14 00 00 00") + "02 03 01 02 00 00 48 41 " + A}, 40},
      {"RecalFinish on channel 2",
       [&](cXmtrComm& c) { c.RecalChannel = 2; c.RecalSeqA = 3; c.RecalSeqB = 4; c.RecalFinish(a); },
       {Head("80 01 04 01 28 06 26 00 00 00") + "03 04 01 01 " + A}, 24},
      {"ReadParamByte", [&](cXmtrComm& c) { c.ReadParamByte(0x3406, a); },
       {Head("80 01 06 01 28 62 08 00 00 00") + "06 00 06 34 00 00 " + A}, 18},
      {"ReadParamWord", [&](cXmtrComm& c) { c.ReadParamWord(0x3016, a); },
       {Head("80 01 06 01 28 62 08 00 00 00") + "06 00 16 30 00 00 " + A}, 18},
      {"ReadParamFloat", [&](cXmtrComm& c) { c.ReadParamFloat(0x2A34, a); },
       {Head("80 01 06 01 28 62 08 00 00 00") + "06 00 34 2A 00 00 " + A}, 44},
      {"ReadParamBlock", [&](cXmtrComm& c) { c.ReadParamBlock(0x2000, a); },
       {Head("80 01 06 01 28 62 08 00 00 00") + "77 00 00 20 00 00 " + A}, 139},
      {"ReadLrv", [&](cXmtrComm& c) { c.ReadLrv(a); },
       {Head("80 01 06 01 28 62 08 00 00 00") + "06 00 30 28 00 00 " + A}, 12},
      {"ReadUrv", [&](cXmtrComm& c) { c.ReadUrv(a); },
       {Head("80 01 06 01 28 62 08 00 00 00") + "06 00 34 28 00 00 " + A}, 12},
      {"WriteParamByte", [&](cXmtrComm& c) { c.WriteParamByte(0x2811, 1, a); },
       {Head("80 01 07 01 28 62 88 00 00 00") + "01 00 11 28 00 00 01 " + A}, 20},
      {"WriteTransferByte", [&](cXmtrComm& c) { c.WriteTransferByte(7, 0x3000, a); },
       {Head("80 01 07 01 28 62 88 00 00 00") + "01 00 00 30 00 00 07 " + A}, 20},
      {"WriteParamFloat 0.5 at 0x3406", [&](cXmtrComm& c) { c.WriteParamFloat(0x3406, 0.5f, a); },
       {Head("80 01 0A 01 28 62 88 00 00 00") + "04 00 06 34 00 00 00 00 00 3F " + A}, 20},
      {"ReadLogDirectoryEntry", [&](cXmtrComm& c) { c.ReadLogDirectoryEntry(3, a); },
       {Head("80 01 10 01 28 51 41 00 00 00") + "03" + Zeros(15) + " " + A}, 156},
      {"ReadLogState", [&](cXmtrComm& c) { c.ReadLogState(a); },
       {Head("80 01 10 01 28 51 41 00 00 00") + "FF" + Zeros(15) + " " + A}, 156},
      {"EraseAllLogs", [&](cXmtrComm& c) { c.EraseAllLogs(a); },
       {Head("80 01 10 01 28 51 C5 00 00 00") + "FF" + Zeros(15) + " " + A}, 36},
      {"OpenLog", [&](cXmtrComm& c) { c.OpenLog(2, a); },
       {Head("80 01 10 01 28 51 42 00 00 00") + "02" + Zeros(15) + " " + A}, 36},
      {"CloseLog", [&](cXmtrComm& c) { c.CloseLog(2, a); },
       {Head("80 01 10 01 28 51 44 00 00 00") + "02" + Zeros(15) + " " + A}, 36},
      {"ReadLogBlock (no log open: the device refuses)",
       [&](cXmtrComm& c) { ui.Expect("error 19"); c.ReadLogBlock(2, a); },
       {Head("80 01 06 01 28 52 00 00 00 00") + "80 02 00 00 00 00 " + A}, 154},
      {"ResetAfterAddressChange",
       [&](cXmtrComm& c) { c.OldAddress = 0x28; c.ModuleAddress = 0x28; c.ResetAfterAddressChange(); },
       {Head("80 01 00 80 28 00 00 00 00 00") + "80 80 80 28 80 28"}, 18},
      {"FindDeviceOnPorts: identify from network 0, then the firmware read",
       [&](cXmtrComm& c) { XmtrApp().PortText = "COM5"; c.PortNumberIndex = 5; c.FindDeviceOnPorts(a); },
       {Head("80 01 00 00 00 02 00 00 00 00") + "00 80 80 00 F0 00",
        Head("80 01 00 80 28 02 00 00 00 00") + kPc40}},
      {"FindRs485Address 40", [&](cXmtrComm& c) { XmtrApp().PortText = "COM5"; c.FindRs485Address(40); },
       {Head("80 01 00 80 28 02 00 00 00 00") + kPc40}, 12},
      // Last: the device answers at its new address afterwards.
      {"SetNetworkAddress 202: the write, then the reset at the old address",
       [&](cXmtrComm& c) { c.OldAddress = 0x28; c.ModuleAddress = 0x28; c.SetNetworkAddress(202, a, 40); },
       {Head("80 01 07 01 28 62 88 00 00 00") + "01 00 01 08 00 00 CA " + kA40,
        Head("80 01 00 80 28 00 00 00 00 00") + "80 80 80 28 80 28"}},
  };

  // The table has rows for P2 as well as P1, so the device is given two sensors. The network stays
  // at its default, 40, which is the 28 in nearly all the frames.
  sim::K9300Config config;
  config.sensors = 2;
  sim::K9300Sim device(config);
  // The 28 bytes right behind the two damping values. The P1 value takes four bytes from 0x2812,
  // so its neighbours start at 0x2816; P2 has the same layout at 0x2A12. The command writes 32
  // bytes from the value on and must put these back as it read them.
  for (uint32_t at : {0x2816u, 0x2A16u}) {
    sim::Bytes behind;
    // P1 gets 30 to 4B and P2 gets 50 to 6B. The two ranges do not overlap, so a command that
    // wrote back the other channel's bytes would be caught.
    for (int i = 0; i < 28; ++i) behind.push_back(static_cast<uint8_t>((at == 0x2816u ? 0x30 : 0x50) + i));
    // Has to be stored before the rows run, because the expected second frame of both
    // WriteDampValue rows contains these bytes.
    device.SetEeprom(sim::K9300Sim::kPressureModule, 8, at, behind);
  }
  // One device and one port serve all the rows, so whatever a row changes in the device is still
  // there for the next. This is why the row that moves it from network 40 to 202 comes last:
  // requests sent to 40 would go unanswered after it.
  sim::SimPort port(device, "COM5");
  ASSERT_TRUE(port.Ok());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The request list belongs to the port and would otherwise still hold the frames of the rows
    // before.
    port.Server().ClearRequests();
    // A new object for each row, so that found addresses, unit codes and recalibration numbers set
    // by one lambda cannot leak into the next frame. "RecalStart on channel 2" relies on it: it
    // sets no sequence numbers and expects 00 00.
    cXmtrComm comm;
    // The port name lives in the application object, not in comm, so a new comm does not bring it
    // back after a row has changed it.
    app.PortText = "COM5";
    row.run(comm);
    std::vector<Bytes> expected;
    // The CRC is computed for each frame, also for ResetDevice, whose row spells it out.
    for (const std::string& frame : row.frames) expected.push_back(WithReferenceCrc(Hex(frame)));
    // Compares the number and order of the requests as well as their bytes, so a repeated exchange
    // or a missing second one fails the row too.
    EXPECT_EQ(port.Server().Requests(), expected);
    if (row.firstRead) {
      // A command may ask for more than can come: ReadFwSuiteRev asks for 228 bytes. The count is
      // then limited by the frame size and by the length of the reply, and the smallest of the
      // three is expected. The cast is needed because the braces do not allow an int to be
      // narrowed to size_t.
      EXPECT_EQ(comm.FirstReadCount, std::min<size_t>({size_t(row.firstRead), kFrameSize, comm.ReplyLength}));
      // Without this a row that got no answer could pass, since a reply length of 0 brings the
      // expected count down to 0 as well.
      EXPECT_GT(comm.ReplyLength, 0u) << "the simulator answers every row";
    }
  }
}

}  // namespace
}  // namespace xmtr_test
