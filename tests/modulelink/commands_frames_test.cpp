// Golden request frames of every module command, with the CRC worked out by an
// independent bit-by-bit CRC-16/XMODEM.

#include <functional>

#include "tests/modulelink/commands_fixture.h"

namespace commands_test {
namespace {

// An extended request: header bytes 3 and 4 from the block's SrcNet and DstNet.
Bytes Ext(uint8_t cmd1, uint8_t cmd2, uint8_t cmd3, uint8_t flags, const Bytes& data, const Bytes& block) {
  // The header takes 12 bytes, then come the data and the 6-byte address block. The third byte
  // counts the data alone: a request without data says 0 although the block still follows, and the
  // product block write says 125. Being one byte, it would wrap for data longer than 255.
  Bytes frame = {0x80, 0x01, static_cast<uint8_t>(data.size()), block[0], block[3], cmd1, cmd2, cmd3, flags, 0, 0, 0};
  frame.insert(frame.end(), data.begin(), data.end());
  frame.insert(frame.end(), block.begin(), block.end());
  // The CRC is worked out last, once data and block are in place, and adds no length: a request
  // without data stays at 12 + 6 = 18 bytes.
  return Sealed(frame);
}

Bytes Text(const std::string& text, size_t width) {
  // The zero fill supplies the padding, so a short text is followed by zeros up to the width. A
  // text that fills its field, such as "QPI-0001" in 8 bytes, has no terminator, and a longer one
  // is cut.
  Bytes bytes(width, 0);
  for (size_t i = 0; i < text.size() && i < width; ++i) bytes[i] = static_cast<uint8_t>(text[i]);
  return bytes;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  // Parts are joined in the order given with nothing between them, so each must already have its
  // full width; a six-byte count and address prefix is followed directly by padded text.
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

class GoldenFrames : public StackTest {};

// The rows share one link and one simulated stack, so list entries, EEPROM contents and link
// fields left by one row are still there for the next. Moving a row can therefore change what a
// later one sends.
TEST_F(GoldenFrames, EveryCommandSendsItsExactFrame) {
  // Modules keep their addresses in the loader, so that every request is answered.
  auto modules = sim::StackSim::DefaultStack();
  for (auto& m : modules) m.loaderDropsAddress = false;
  Start(modules);
  // The communication module goes in first so that entry 0 is not the module under test: the
  // product read by address stores its result in entry 0.
  const int comm = AddEntry(40);
  const int qpi = AddEntry(64);
  (void)comm;
  // These texts are what the "set product information" row sends. The product reads run before it,
  // but the simulated block is still blank then, and a blank block leaves the entry as it is. The
  // padded fields take 8 + 64 + 40 + 7 = 119 bytes, the 0x77 in the request.
  link.ModuleList[qpi].ProdId = "QPI-0001";
  link.ModuleList[qpi].ProdName = "Pressure";
  link.ModuleList[qpi].ProdRev = "0102";
  link.ModuleList[qpi].FwSuiteRev = "01.00";

  // The bench's address: source 128/240/128, the module 64 behind bridge 240.
  const stAddress bench {0x80, 0xF0, 0x80, 0x28, 0xF0, 0x40};
  const Bytes toBench = {0x80, 0xF0, 0x80, 0x28, 0xF0, 0x40};
  // Commands that take a list index use source 128/128/128 and the entry's own network, bridge and
  // module. Init BSL mixes the two: the source comes from the bench block, the destination from
  // the entry.
  const Bytes toQpi = {0x80, 0x80, 0x80, 0x28, 0x80, 0x40};
  // Module 0 addresses the whole stack. The rows that pass -1 also expect flag 0x40, whereas the
  // temporary address goes to module 0 with no flag set.
  const Bytes toAll = {0x80, 0x80, 0x80, 0x28, 0x80, 0x00};
  const uint8_t four[] = {1, 2, 3, 4};
  const uint8_t two[] = {0xAA, 0xBB};
  uint8_t scratch[128];
  uint8_t block128[128];
  // The values run from 0xC0 to 0xFF, wrap to 0x00 at index 64 and end at 0x3F. No two bytes are
  // equal, so a shifted or repeated byte shows in the frame.
  for (size_t i = 0; i < sizeof block128; ++i) block128[i] = static_cast<uint8_t>(0xC0 + i);

  // A row is judged only by the requests it causes; what its commands return is not looked at.
  struct Case {
    const char* name;
    std::function<void()> run;
    std::vector<Bytes> frames;  // the last requests sent, in order
  } cases[] = {
      {"find first device (plain identify)",
       [&] { stAddress a {0x80, 0x80, 0x80, 0, 0, 0}; link.FindFirstDevice(a); },
       {Sealed({0x80, 0x00, 0x00, 0x80, 0x00, 0x02, 0, 0, 0, 0, 0, 0})}},
      {"identify at", [&] { link.IdentifyAt(bench); }, {Ext(0x02, 0, 0, 0, {}, toBench)}},
      {"quick test identify", [&] { link.QuickTestIdentify(bench); }, {Ext(0x02, 0, 0, 0, {}, toBench)}},
      {"connection check",
       [&] { link.CheckConnection(bench, "COM5"); },
       {Sealed({0x80, 0x01, 0x00, 0x00, 0x00, 0x02, 0, 0, 0, 0, 0, 0, 0x01, 0xF0, 0x80, 0x00, 0xF0, 0x00})}},
      {"firmware version", [&] { link.ReadFirmwareVersion(qpi); }, {Ext(0x02, 0, 0, 0, {}, toQpi)}},
      {"product information",
       [&] { link.GetProductInfo(qpi); },
       {Ext(0x62, 0x08, 0, 0, {0x77, 0, 0x62, 0, 0, 0}, toQpi)}},
      {"product information by address",
       [&] { link.GetProductInfoByAddress(bench); },
       {Ext(0x62, 0x08, 0, 0, {0x77, 0, 0x62, 0, 0, 0}, toBench)}},
      {"product ID", [&] { link.ReadProductIdAt(bench); }, {Ext(0x62, 0x08, 0, 0, {0x77, 0, 0x62, 0, 0, 0}, toBench)}},
      {"set product information",
       [&] { link.SetProductInfo(qpi); },
       {Ext(0x62, 0x88, 0, 0,
            Cat({{0x77, 0, 0x62, 0, 0, 0}, Text("QPI-0001", 8), Text("Pressure", 64), Text("0102", 40),
                 Text("01.00", 7)}),
            toQpi)}},
      {"memory block", [&] { link.ReadMemoryBlock(0x52, bench, 9, 3); },
       {Ext(0x62, 0x09, 0, 0, {3, 0, 0x52, 0, 0, 0}, toBench)}},
      {"Init BSL to all", [&] { link.InitBSL(bench, -1); },
       {Ext(0x20, 0, 0, 0x40, {}, {0x80, 0xF0, 0x80, 0x28, 0xF0, 0x00})}},
      {"Init BSL to one", [&] { link.InitBSL(bench, qpi); },
       {Ext(0x20, 0, 0, 0, {}, {0x80, 0xF0, 0x80, 0x28, 0x80, 0x40})}},
      {"Jump to Mem", [&] { link.JumpToMem(qpi); }, {Ext(0x23, 0, 0, 0, {}, toQpi)}},
      {"Update Flash 0 and 1",
       [&] { link.UpdateFlash(qpi, 0); link.UpdateFlash(qpi, 1); },
       {Ext(0x24, 0, 0, 0, {}, toQpi), Ext(0x24, 1, 0, 0, {}, toQpi)}},
      {"Erase Flash", [&] { link.EraseFlash(qpi); }, {Ext(0x25, 0, 0, 0, {}, toQpi)}},
      {"Reset Card to all", [&] { link.ResetCard(-1); }, {Ext(0x00, 0, 0, 0x40, {}, toAll)}},
      {"Reset Card at module", [&] { link.ResetCardAtModule(65); },
       {Ext(0x00, 0, 0, 0, {}, {0x80, 0x80, 0x80, 0x28, 0x80, 0x41})}},
      {"temporary address",
       [&] { link.AssignTempAddress({0x80, 0x80, 0x80, 0x28, 0x80, 0x60}); },
       {Ext(0x21, 0xC0, 0, 0, {0x28, 0x80, 0x60, 0}, toAll)}},
      {"fixed address to all", [&] { link.UseFixedAddress(-1); }, {Ext(0x21, 0x20, 0, 0x40, {}, toAll)}},
      {"fixed address to one", [&] { link.UseFixedAddress(qpi); }, {Ext(0x21, 0x20, 0, 0, {}, toQpi)}},
      {"block writes",
       [&] {
         // A failed assertion here leaves only the lambda, not the test. The row then fails on its
         // request count, since no write has been sent.
         ASSERT_TRUE(link.OpenPort(false));
         // Count and address go out low byte first: 4 becomes 4, 0 and 0x00012345 becomes 0x45,
         // 0x23, 0x01, 0, followed by the data.
         link.WriteDataToRAM(4, qpi, 0x00012345, four);
         link.WriteDataToFlash(4, qpi, 0x00012345, four);
         link.WriteDataToEE(2, qpi, 0x1234, two);
         // The area number is added to 0x80 in the second command byte, so 0x0A gives 0x8A; the
         // plain EEPROM write above gives 0x88, area 8.
         link.WriteDataToEEArea(0x0A, 2, qpi, 0x1234, two);
         link.ClosePort();
       },
       {Ext(0x22, 0xC0, 0, 0, {4, 0, 0x45, 0x23, 0x01, 0, 1, 2, 3, 4}, toQpi),
        Ext(0x26, 0x80, 0, 0, {4, 0, 0x45, 0x23, 0x01, 0, 1, 2, 3, 4}, toQpi),
        Ext(0x62, 0x88, 0, 0, {2, 0, 0x34, 0x12, 0, 0, 0xAA, 0xBB}, toQpi),
        Ext(0x62, 0x8A, 0, 0, {2, 0, 0x34, 0x12, 0, 0, 0xAA, 0xBB}, toQpi)}},
      {"EEPROM probes",
       [&] {
         // The 0x7F replaces the source network, so it appears both in the address block and in
         // header byte 3. The last argument picks the area: 8 reads with 0x08, and 9 in the next
         // call writes with 0x89.
         link.ReadEEBlock(qpi, 0x4000, scratch, 128, 0x7F, 8);
         link.WriteEEByte(qpi, 0x8000, 0xBB, 0x7F, 9);
       },
       {Ext(0x62, 0x08, 0, 0, {0x80, 0, 0, 0x40, 0, 0}, {0x7F, 0x80, 0x80, 0x28, 0x80, 0x40}),
        Ext(0x62, 0x89, 0, 0, {1, 0, 0, 0x80, 0, 0, 0xBB}, {0x7F, 0x80, 0x80, 0x28, 0x80, 0x40})}},
      {"EEPROM block through a module",
       [&] {
         ASSERT_TRUE(link.OpenPort(true));
         // The last argument is a module address, not a list index: 65 goes out as 0x41 although
         // no entry has it.
         link.WriteEEBlockAtModule(0x0180, block128, 65);
         link.ClosePort();
       },
       {Ext(0x62, 0x89, 0, 0, Cat({{0x80, 0, 0x80, 0x01, 0, 0}, Bytes(block128, block128 + 128)}),
            {0x80, 0x80, 0x80, 0x28, 0x80, 0x41})}},
      {"serial numbers",
       [&] {
         // The last argument selects the place: 0 is area 8 at 0, 1 is area 8 at 0x20, and 2 is
         // area 9 at 0. The variant by address writes to the same place as 0.
         link.WriteSerialNumber(qpi, "SN0", 0);
         link.WriteSerialNumber(qpi, "SN1", 1);
         link.WriteSerialNumber(qpi, "SN2", 2);
         link.WriteSerialNumberAt("SN3", bench);
       },
       {Ext(0x62, 0x88, 0, 0, Cat({{10, 0, 0x00, 0, 0, 0}, Text("SN0", 10)}), toQpi),
        Ext(0x62, 0x88, 0, 0, Cat({{10, 0, 0x20, 0, 0, 0}, Text("SN1", 10)}), toQpi),
        Ext(0x62, 0x89, 0, 0, Cat({{10, 0, 0x00, 0, 0, 0}, Text("SN2", 10)}), toQpi),
        Ext(0x62, 0x88, 0, 0, Cat({{10, 0, 0x00, 0, 0, 0}, Text("SN3", 10)}), toBench)}},
      {"do-not-ship", [&] { link.WriteDNSFlag(true, qpi); link.ClearDNSFlag(bench); },
       {Ext(0x62, 0x88, 0, 0, {1, 0, 0x50, 0, 0, 0, 'M'}, toQpi), Ext(0x62, 0x88, 0, 0, {1, 0, 0x50, 0, 0, 0, 0}, toBench)}},
      {"display defaults",
       [&] {
         // The three defaults are single bytes at neighbouring addresses: 0x37 at 0x2803, 0x5A at
         // 0x2802 and 0 at 0x2801.
         link.SetDefaultContrast(bench);
         link.SetDefaultBacklight(bench);
         link.SetDefaultDisplayFlag(bench);
       },
       {Ext(0x62, 0x88, 0, 0, {1, 0, 0x03, 0x28, 0, 0, 0x37}, toBench),
        Ext(0x62, 0x88, 0, 0, {1, 0, 0x02, 0x28, 0, 0, 0x5A}, toBench),
        Ext(0x62, 0x88, 0, 0, {1, 0, 0x01, 0x28, 0, 0, 0}, toBench)}},
      {"suite revisions", [&] { link.WriteHWSuiteRev(qpi, "02.03.04"); link.WriteFWSuiteRev(qpi, "01.00"); },
       {Ext(0x62, 0x88, 0, 0, Cat({{6, 0, 0xAA, 0, 0, 0}, Text("02.03", 6)}), toQpi),
        Ext(0x62, 0x88, 0, 0, Cat({{6, 0, 0xD2, 0, 0, 0}, Text("01.00", 6)}), toQpi)}},
      {"quick test read", [&] { link.QuickTestRead(bench); }, {Ext(0x04, 0x80, 0, 0, {}, toBench)}},
      {"temperature offset read",
       [&] { link.TempOffsetSelector = 0x1234; link.ReadTempOffset(bench); },
       {Ext(0x03, 0x81, 0, 0, {0x34}, toBench)}},
      {"temperature offset write", [&] { link.WriteTempOffset(bench, 1.5f); },
       {Ext(0x06, 0x80, 0x01, 0, {0, 0, 0xC0, 0x3F}, toBench)}},
      // The copy carries the 8 bytes read at 0x418 to 0x410.
      {"temperature offset copy",
       [&] {
         // The source must be filled before the copy runs. Eight different values prove that the
         // write carries what was read, in order.
         stack->SetEeprom(64, 8, 0x418, {1, 2, 3, 4, 5, 6, 7, 8});
         link.CopyTempOffsetBlock(bench);
       },
       {Ext(0x62, 0x08, 0, 0, {8, 0, 0x18, 0x04, 0, 0}, toBench),
        Ext(0x62, 0x88, 0, 0, {8, 0, 0x10, 0x04, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8}, toBench)}},
      {"setup mode", [&] { link.SetSetupMode(255, bench); },
       {Ext(0x09, 0x8F, 0, 0, {0xFF, 0, 0, 0, 0, 0, 0}, toBench)}},
      {"USB setup", [&] { link.SelectUsbSetup(4, bench); }, {Ext(0x40, 0, 0, 0, {1, 1, 4, 0}, toBench)}},
      {"USB isolation", [&] { link.UsbIsolationRead(bench); }, {Ext(0x04, 0x10, 0, 0, {}, toBench)}},
      {"clock test date", [&] { link.SetRtcTestDate(bench); },
       {Ext(0x07, 0x80, 0, 0, {0xE4, 0x07, 9, 0, 0, 0, 0, 0, 0, 0}, toBench)}},
      {"clock read", [&] { link.ReadRtc(bench); }, {Ext(0x07, 0x00, 0, 0, Bytes(10, 0), toBench)}},
      {"SD card", [&] { link.CheckSdCard(bench); }, {Ext(0x51, 0x42, 0, 0, Bytes(16, 0), toBench)}},
      {"final connection check",
       [&] { link.CheckConnectionFinal(bench, "COM5"); },
       {Sealed({0x80, 0x01, 0x00, 0x00, 0x00, 0x02, 0, 0, 0, 0, 0, 0, 0x01, 0xF0, 0x80, 0x00, 0xF0, 0x00})}},
      // Last: the scan replaces the list the rows above address.
      {"first identify of a scan, plain and extended",
       [&] {
         // Source module 0x81 differs from the 0x80 used elsewhere, so its place is visible: a
         // plain header carries it in byte 3, where an extended one carries the source network.
         stAddress plain {0x80, 0xF0, 0x81, 0x28, 0x80, 0x00};
         link.Interrogate(plain, false, false);
         // Interrogate can change the caller's block, so the extended run starts from a fresh one.
         // With the last argument false, each call stops after its first identify.
         stAddress extended {0x80, 0xF0, 0x81, 0x28, 0x80, 0x00};
         link.Interrogate(extended, true, false);
       },
       {Sealed({0x80, 0x00, 0x00, 0x81, 0x00, 0x02, 0, 0, 0, 0, 0, 0}),
        Ext(0x02, 0, 0, 0, {}, {0x80, 0xF0, 0x81, 0x28, 0x80, 0x00})}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing first makes the count below exact for this row: a repeated or additional request
    // fails it just as a missing one does.
    Server().ClearRequests();
    c.run();
    auto requests = Requests();
    // This has to be fatal, because the loop below indexes the requests by the expected count. It
    // ends the whole test, so later rows do not run, while a differing frame lets them continue.
    ASSERT_EQ(requests.size(), c.frames.size());
    for (size_t i = 0; i < c.frames.size(); ++i) EXPECT_EQ(requests[i], c.frames[i]) << "request " << i;
  }
}

}  // namespace
}  // namespace commands_test
