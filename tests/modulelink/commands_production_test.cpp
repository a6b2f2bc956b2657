// Production test commands against a simulated T8 stack, and the reference read
// from an instrument on a second pseudo-terminal mapped as "COM1".

#include <cstring>
#include <functional>
#include <limits>

#include "platform/serial/port_map.h"
#include "sim/reference_sim.h"
#include "tests/modulelink/commands_fixture.h"

namespace commands_test {
namespace {

stAddress Bench(uint8_t module) { return {0x80, 0xF0, 0x80, 40, 0xF0, module}; }

float FloatAt(const Frame& frame, size_t at) {
  uint32_t raw = FrameU32(frame, at);
  float value;
  std::memcpy(&value, &raw, 4);
  return value;
}

class ProductionTest : public StackTest {
 protected:
  void SetUp() override {
    StackTest::SetUp();
    auto modules = sim::StackSim::T8Stack();
    for (auto& m : modules) {
      if (m.address == 64) m.reading = 101.25f;
      if (m.address == 32) {
        m.sdCardStatus = sdCardStatus;
        m.rtcBattery = rtcBattery;
      }
    }
    Start(modules);
  }
  uint8_t sdCardStatus = 0;
  bool rtcBattery = true;
};

TEST_F(ProductionTest, QuickTests) {
  EXPECT_TRUE(link.QuickTestRead(Bench(64)));
  EXPECT_FLOAT_EQ(FloatAt(link.TestReply, 16), 101.25f) << "the reply stays in TestReply";
  EXPECT_EQ(Slice(Bytes(link.TestRequest.begin(), link.TestRequest.end()), 0, 8),
            (Bytes {0x80, 1, 0, 0x80, 40, 0x04, 0x80, 0}));
  for (uint8_t m : {16, 17, 24, 32, 40, 65}) {
    EXPECT_TRUE(link.QuickTestRead(Bench(m))) << int(m);
    EXPECT_TRUE(link.QuickTestIdentify(Bench(m))) << int(m);
  }
  EXPECT_FALSE(link.QuickTestRead(Bench(99))) << "nobody at 99";
  EXPECT_TRUE(link.GStatText.empty());
}

TEST_F(ProductionTest, TemperatureOffsetSequence) {
  // Each read carries the byte 13 of the reply before it.
  ASSERT_TRUE(link.ReadTempOffset(Bench(40)));
  EXPECT_EQ(link.TempOffsetSelector, 1);
  ASSERT_TRUE(link.ReadTempOffset(Bench(40)));
  EXPECT_EQ(link.TempOffsetSelector, 2);
  auto requests = Requests();
  EXPECT_EQ(requests[0][12], 0);
  EXPECT_EQ(requests[1][12], 1);
  EXPECT_EQ(requests[1].size(), 19u);

  ASSERT_TRUE(link.WriteTempOffset(Bench(64), -0.75f));
  ASSERT_TRUE(link.CopyTempOffsetBlock(Bench(64)));
  Bytes eeprom = stack->Eeprom(64);
  EXPECT_EQ(Slice(eeprom, 0x410, 8), Slice(eeprom, 0x418, 8));
  float written;
  std::memcpy(&written, &eeprom[0x410], 4);
  EXPECT_FLOAT_EQ(written, -0.75f);
  ASSERT_TRUE(link.ReadTempOffset(Bench(64)));
  EXPECT_FLOAT_EQ(FloatAt(link.TestReply, 20), -0.75f) << "the module now uses the offset";

  // A read answered with a general status writes nothing.
  Server().ClearRequests();
  Server().AddFault({sim::Fault::Kind::GStat, 0x01, 0, 1, 0x62});
  EXPECT_FALSE(link.CopyTempOffsetBlock(Bench(65)));
  EXPECT_EQ(link.GStatText, "Instrument busy, message discarded");
  EXPECT_EQ(Server().RequestCount(), 1u);

  // No reply: the selector goes back to 0.
  Server().AddFault({sim::Fault::Kind::NoReply});
  EXPECT_FALSE(link.ReadTempOffset(Bench(40)));
  EXPECT_EQ(link.TempOffsetSelector, 0);
}

TEST_F(ProductionTest, OffsetBlockIsCopiedOnlyWhenTheReadBroughtAllOfIt) {
  ASSERT_TRUE(link.WriteTempOffset(Bench(64), 2.5f));
  const Bytes before = Slice(stack->Eeprom(64), 0x410, 8);
  // Replies that end inside the 8 bytes, with a good status in their header.
  for (size_t length : {size_t {13}, size_t {22}, size_t {27}}) {
    Server().ClearRequests();
    Server().AddFault({sim::Fault::Kind::ShortFrame, 0, length, 1, 0x62});
    EXPECT_FALSE(link.CopyTempOffsetBlock(Bench(64))) << length;
    EXPECT_EQ(Server().RequestCount(), 1u) << "nothing written after a reply of " << length;
    EXPECT_EQ(Slice(stack->Eeprom(64), 0x410, 8), before);
  }
}

TEST_F(ProductionTest, AnOffsetThatIsNoNumberIsNeverSent) {
  const Bytes before = Slice(stack->Eeprom(64), 0x410, 8);
  for (float value : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                      -std::numeric_limits<float>::infinity()}) {
    EXPECT_FALSE(link.WriteTempOffset(Bench(64), value)) << value;
  }
  EXPECT_EQ(Server().RequestCount(), 0u);
  EXPECT_EQ(Slice(stack->Eeprom(64), 0x410, 8), before);
}

TEST_F(ProductionTest, SetupModeAndUsbIsolation) {
  EXPECT_TRUE(link.SetSetupMode(255, Bench(65)));
  EXPECT_EQ(stack->SetupMode(65), 255);
  EXPECT_TRUE(link.SetSetupMode(0, Bench(65)));
  EXPECT_EQ(stack->SetupMode(65), 0);

  ASSERT_TRUE(link.SelectUsbSetup(4, Bench(40)));
  EXPECT_EQ(stack->UsbSetup(), 4);
  EXPECT_EQ(link.UsbIsolationRead(Bench(24)), std::optional<uint8_t>(0));
  ASSERT_TRUE(link.SelectUsbSetup(3, Bench(40)));
  EXPECT_EQ(link.UsbIsolationRead(Bench(24)), std::optional<uint8_t>(0x63));
  EXPECT_FALSE(link.SelectUsbSetup(3, Bench(64))) << "only the communication module selects";

  // A module that does not answer gives no code at all, so it cannot pass.
  Server().AddFault({sim::Fault::Kind::NoReply, 0, 0, 1, 0x04, 24});
  EXPECT_EQ(link.UsbIsolationRead(Bench(24)), std::nullopt);
  // A general status sets its text; the code is the reply's byte 12 all the same.
  Server().AddFault({sim::Fault::Kind::GStat, 0x10, 0, 1, 0x04, 24});
  EXPECT_EQ(link.UsbIsolationRead(Bench(24)), std::optional<uint8_t>(0x63));
  EXPECT_EQ(link.GStatText, "Command 1 not supported or invalid");
}

TEST_F(ProductionTest, SdCardCheck) {
  EXPECT_EQ(link.CheckSdCard(Bench(32)), std::optional<uint8_t>(0));
  EXPECT_EQ(LastRequest().size(), 34u);
  EXPECT_EQ(link.CheckSdCard(Bench(99)), std::nullopt) << "a silent module is no pass";
  Server().AddFault({sim::Fault::Kind::IStat, 0x50});
  EXPECT_EQ(link.CheckSdCard(Bench(32)), std::optional<uint8_t>(0x50));
  EXPECT_EQ(link.IStatText, "Unknown Error: 50");
}

TEST_F(ProductionTest, ClockKeepsItsDateWithABattery) {
  for (bool battery : {true, false}) {
    SCOPED_TRACE(battery ? "battery" : "no battery");
    rtcBattery = battery;
    SetUp();
    link.RtcYear = 0;
    ASSERT_TRUE(link.SetRtcTestDate(Bench(32)));
    EXPECT_EQ(link.RtcYear, 2020);
    stack->PowerCycle();
    ASSERT_TRUE(link.ReadRtc(Bench(32)));
    EXPECT_EQ(link.RtcYear, battery ? 2020 : 2000);
  }
  // No reply keeps the year.
  Server().AddFault({sim::Fault::Kind::NoReply});
  EXPECT_FALSE(link.ReadRtc(Bench(32)));
  EXPECT_EQ(link.RtcYear, 2000);
  EXPECT_FALSE(link.ReadRtc(Bench(64))) << "only the repository has the clock";
  EXPECT_EQ(link.GStatText, "Command 1 not supported or invalid");
}

// Well-formed replies whose data ends early: a value the data does not hold reads
// as 0, never as the address block behind the data (40, 128, ...), and a test code
// the data does not hold is no code, so that it cannot pass.
TEST_F(ProductionTest, ValuesComeOnlyFromTheReplysData) {
  sim::ReferenceSim reference(12.5f);
  sim::SimPort com1(reference, "COM1");
  ASSERT_TRUE(com1.Ok());
  auto code = [](std::optional<uint8_t> c) { return c ? std::to_string(*c) : std::string("none"); };
  struct Case {
    const char* name;
    sim::PtyServer& server;
    size_t cut;  // data bytes the reply leaves out
    std::function<std::string()> run;
    std::string expected;
  } cases[] = {
      {"SD card code, no data", Server(), 35, [&] { return code(link.CheckSdCard(Bench(32))); }, "none"},
      {"isolation code, no data", Server(), 8, [&] { return code(link.UsbIsolationRead(Bench(24))); }, "none"},
      {"clock year", Server(), 11,
       [&] {
         const bool ok = link.ReadRtc(Bench(32));
         return std::to_string(ok) + " " + std::to_string(link.RtcYear);
       },
       "1 0"},
      {"temperature offset selector", Server(), 17,
       [&] {
         const bool ok = link.ReadTempOffset(Bench(40));
         return std::to_string(ok) + " " + std::to_string(link.TempOffsetSelector);
       },
       "1 0"},
      {"reference value, cut inside it", com1.Server(), 2,
       [&] {
         const bool ok = link.ReadReferenceOnCom1(Bench(64));
         return std::to_string(ok) + " " + std::to_string(link.ReferenceValue);
       },
       "1 0.000000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    link.RtcYear = 7;
    link.TempOffsetSelector = 7;
    link.ReferenceValue = 7.0f;
    c.server.AddFault({sim::Fault::Kind::FewerData, 0, c.cut});
    EXPECT_EQ(c.run(), c.expected);
  }
}

TEST_F(ProductionTest, ReferenceReadOnCom1RestoresThePort) {
  sim::ReferenceSim reference(12.5f);
  sim::SimPort com1(reference, "COM1");
  ASSERT_TRUE(com1.Ok());

  ASSERT_TRUE(link.ReadReferenceOnCom1(Bench(64)));
  EXPECT_FLOAT_EQ(link.ReferenceValue, 12.5f);
  EXPECT_EQ(link.LinkPortName, "COM5");
  EXPECT_EQ(com1.Server().RequestCount(), 1u);
  EXPECT_EQ(Server().RequestCount(), 0u) << "nothing went to the stack";
  EXPECT_EQ(com1.Server().Requests()[0], Bytes(link.TestRequest.begin(), link.TestRequest.begin() + 18));

  // A silent reference: false, the value kept, the port back.
  com1.Server().AddFault({sim::Fault::Kind::NoReply});
  reference.SetValue(99.0f);
  EXPECT_FALSE(link.ReadReferenceOnCom1(Bench(64)));
  EXPECT_FLOAT_EQ(link.ReferenceValue, 12.5f);
  EXPECT_EQ(link.LinkPortName, "COM5");

  // A reference answering with a status: the value is taken, the result false.
  com1.Server().AddFault({sim::Fault::Kind::IStat, 0x21});
  EXPECT_FALSE(link.ReadReferenceOnCom1(Bench(64)));
  EXPECT_FLOAT_EQ(link.ReferenceValue, 99.0f);
  EXPECT_EQ(link.IStatText, "Meas. hard overrange");
  EXPECT_EQ(link.LinkPortName, "COM5");

  // COM1 that does not open: the link's own box, and the port back.
  platform::WritePortMapEntry("COM1", env.Root() + "/missing");
  testing_support::ScriptedUi ui;
  ui.ExpectPrefix("Unable to open COM1\n");
  EXPECT_FALSE(link.ReadReferenceOnCom1(Bench(64)));
  EXPECT_EQ(link.LinkPortName, "COM5");
}

}  // namespace
}  // namespace commands_test
