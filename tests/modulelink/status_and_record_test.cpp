/*
 * Pins the wording of two status tables, the class and type descriptions of a module record, and
 * which of its fields survive clearing or copying. The text functions are called directly with a
 * code, while the link tests go through a CModuleLink that stores its results in its own members.
 * The description is derived from the Class and Type already in CurrentModule, so both have to be
 * set before the call. Expected strings are compared exactly, so a change of wording, case or
 * spacing in the tables fails here.
 */
#include <gtest/gtest.h>

#include "modulelink/module_link.h"
#include "modulelink/status_text.h"

namespace {

TEST(StatusText, GeneralTable) {
  // A code without an entry falls back to "Unknown Error: " and its value in lower-case hex
  // without padding: 0x04 gives "4", 0xA5 gives "a5". 0x16 and 0x04 sit just past the end of a run
  // of known codes.
  const std::pair<uint8_t, const char*> cases[] = {
      {0x00, "Good"},
      {0x01, "Instrument busy, message discarded"},
      {0x02, "Message CRC invalid, message discarded"},
      {0x03, "Message incomplete after timeout, message discarded"},
      {0x10, "Command 1 not supported or invalid"},
      {0x11, "Command 2 not supported or invalid"},
      {0x12, "Command 3 not supported or invalid"},
      {0x13, "Command 1 not supported in current mode"},
      {0x14, "Command 2 not supported in current mode"},
      {0x15, "Command 3 not supported in current mode"},
      {0xF0, "POST failed"},
      {0xF1, "Hardware missing / incomplete / failed"},
      {0xF2, "Main program not loaded, bootloader only"},
      {0xF3, "Memory map blank / not loaded"},
      {0xF4, "Memory map type / version unsupported"},
      {0x16, "Unknown Error: 16"},
      {0x04, "Unknown Error: 4"},
      {0xA5, "Unknown Error: a5"},
      {0xFF, "Unknown Error: ff"},
  };
  // The cast makes a failure print the code as a number; a uint8_t would be streamed as a
  // character.
  for (auto [code, text] : cases) EXPECT_EQ(GStatTextFor(code), text) << int(code);
}

TEST(StatusText, IndividualTable) {
  // The same code can mean something else here than in the general table: 0x01 is "EU invalid"
  // rather than a busy instrument, and 0xF0 is unknown instead of "POST failed".
  const std::pair<uint8_t, const char*> cases[] = {
      {0x00, "Good"},
      {0x01, "EU invalid"},
      {0x02, "Mem/data location invalid"},
      {0x03, "Sensor not present / invalid"},
      {0x04, "Mem/data get/set failed"},
      {0x05, "Cmd1/2/3 not supported this channel"},
      {0x0F, "General fail"},
      {0x10, "Can't find cal. cell, m too low"},
      {0x11, "Can't find cal. cell, m too high"},
      {0x12, "Can't find cal. cell, n too low"},
      {0x13, "Can't find cal. cell, n too high"},
      {0x14, "Calibration expired"},
      {0x20, "Meas. soft overrange"},
      {0x21, "Meas. hard overrange"},
      {0x22, "Temp. soft overrange"},
      {0x23, "Temp. hard overrang"},
      {0x30, "Sim. value too high"},
      {0x31, "Sim. value too low"},
      {0x40, "Field recal not allowed"},
      {0x41, "Too far from zero to zero"},
      {0x42, "Recal point outside valid range"},
      {0x43, "Recal point error beyond limit"},
      {0x44, "General recal script error"},
      {0x45, "General recal point library error"},
      {0x46, "Recal cmd out of sequence"},
      {0x06, "Unknown Error: 6"},
      {0x47, "Unknown Error: 47"},
      {0xF0, "Unknown Error: f0"},
  };
  for (auto [code, text] : cases) EXPECT_EQ(IStatTextFor(code), text) << int(code);
}

TEST(StatusText, LinkKeepsTheOtherText) {
  CModuleLink link;
  // The flag picks the destination: true looks the code up in the general table and sets
  // GStatText, false uses the individual table and sets IStatText. Using 0x10 twice shows that the
  // second call leaves the first text alone.
  link.SetStatusText(0x10, true);
  link.SetStatusText(0x10, false);
  EXPECT_EQ(link.GStatText, "Command 1 not supported or invalid");
  EXPECT_EQ(link.IStatText, "Can't find cal. cell, m too low");
}

TEST(ModuleRecord, DescriptionTable) {
  // An unlisted type falls back within its class, so {1, 2} still starts with "Comm/Bridge". An
  // unlisted class such as 5 drops the type altogether.
  const struct {
    uint8_t cls, type;
    const char* text;
  } cases[] = {
      {0, 0, "Meas/Sim - QPI"},       {0, 1, "Meas/Sim - QVI"},
      {0, 2, "Meas/Sim - QIO"},       {0, 3, "Meas/Sim - QAO"},
      {0, 4, "Meas/Sim - QRI"},       {0, 7, "Meas/Sim - MOD_TYPE UNKNOWN"},
      {1, 0, "Comm/Bridge - RS232/485"}, {1, 1, "Comm/Bridge - USB20"},
      {1, 2, "Comm/Bridge - MOD_TYPE UNKNOWN"},
      {2, 0, "Repos/DataLog - Repository"}, {2, 1, "Repos/DataLog - Type Unknown"},
      {3, 0, "Control/UI - Control - T8xx"}, {3, 1, "Control/UI - Graphics - T8xx"},
      {3, 9, "Control/UI - Type Unknown"},
      {4, 0, "Power Supply - T8xx"},  {4, 1, "Power Supply - Pelonic"},
      {4, 2, "Power Supply - Type Unknown"},
      {5, 0, "Class and Type Unknown"}, {0xFF, 0xFF, "Class and Type Unknown"},
  };
  // One link serves all rows, so each call must replace the description left by the row before.
  CModuleLink link;
  for (const auto& c : cases) {
    link.CurrentModule.Class = c.cls;
    link.CurrentModule.Type = c.type;
    link.SetModuleDescription();
    EXPECT_EQ(link.CurrentModule.Description, c.text) << int(c.cls) << "/" << int(c.type);
  }
}

TEST(ModuleRecord, ClearKeepsProductInformation) {
  CModuleLink link;
  // A new link starts with the inactive marker 'X' and class 0xFF, which the description table
  // treats as unknown.
  EXPECT_EQ(link.CurrentModule.Active, 'X');
  EXPECT_EQ(link.CurrentModule.FW, "0.0.0");
  EXPECT_EQ(link.CurrentModule.Class, 0xFF);
  EXPECT_EQ(link.CurrentModule.CatalogIndex, -1);
  // A reference, not a copy: the checks after the clear must see the link's own record.
  stModule& m = link.CurrentModule;
  m.ProdId = "930";
  m.ProdRev = "0102";
  m.Description = "Meas/Sim - QPI";
  m.NeedsUpdate = 1;
  m.Active = 'F';
  m.MOD = 64;
  m.MySerial = "P1";
  // Clearing resets the state and serials but keeps the product fields, the description and
  // NeedsUpdate.
  link.ClearCurrentModule();
  EXPECT_EQ(m.ProdId, "930");
  EXPECT_EQ(m.ProdRev, "0102");
  EXPECT_EQ(m.Description, "Meas/Sim - QPI");
  EXPECT_EQ(m.NeedsUpdate, 1);
  EXPECT_EQ(m.Active, 'X');
  EXPECT_EQ(m.MOD, 0);
  // A cleared serial is the string "0", whereas a newly made stModule has an empty one.
  EXPECT_EQ(m.MySerial, "0");
  EXPECT_EQ(m.OwnerSerial, "0");
}

TEST(ModuleRecord, CopyProductInfoCopiesOnlyProductFields) {
  stModule source, destination;
  source.ProdId = "930"; source.ProdRev = "0102"; source.FwSuiteRev = "0304"; source.ProdName = "Name";
  source.ProdRevMajor = 1; source.ProdRevMinor = 2; source.FwSuiteRevMajor = 3; source.FwSuiteRevMinor = 4;
  source.MOD = 64; source.MySerial = "X";
  // The destination comes first. MOD and MySerial are set in the source so that copying too much
  // would show.
  CModuleLink::CopyProductInfo(destination, source);
  EXPECT_EQ(destination.ProdId, "930");
  EXPECT_EQ(destination.FwSuiteRevMinor, 4);
  EXPECT_EQ(destination.ProdName, "Name");
  EXPECT_EQ(destination.MOD, 0);
  EXPECT_EQ(destination.MySerial, "");
  // The full copy also brings over the fields the product copy left out.
  CModuleLink::CopyModule(destination, source);
  EXPECT_EQ(destination.MOD, 64);
  EXPECT_EQ(destination.MySerial, "X");
}

}  // namespace
