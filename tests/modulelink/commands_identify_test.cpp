// Identification, the stack scan, connection checks and the product-information
// block against the simulated stack.

#include <set>

#include "platform/profile.h"
#include "tests/modulelink/commands_fixture.h"
#include "tests/support/short_data.h"

namespace commands_test {
namespace {

constexpr stAddress kToComm {0x80, 0x80, 0x80, 40, 128, 40};
constexpr stAddress kToQpi {0x80, 0x80, 0x80, 40, 128, 64};

// A stack with a module at every address from 16 to 112 except the silent ones.
std::vector<sim::SimModule> FullStack(const std::set<int>& silent) { return sim::StackSim::FullStack(silent); }

class IdentifyTest : public StackTest {};

TEST_F(IdentifyTest, ScanListsEveryAnsweringModule) {
  // Nearly 200 answered exchanges: a reply held up by a loaded machine must still
  // count as an answer (once it was dropped from the scan).
  clock.LengthenSerialTimeouts(4);
  auto modules = FullStack({20, 100});
  // Reached by plain addressing, this module reports network 41 of its own.
  for (auto& m : modules) {
    if (m.address == 70) m.net = 41;
  }
  Start(modules);
  // Module 50 answers with a general status.
  Server().AddFault({sim::Fault::Kind::GStat, 0xF2, 0, -1, 2, 50});

  for (bool extended : {false, true}) {
    SCOPED_TRACE(extended ? "extended" : "plain");
    Server().ClearRequests();
    link.ModuleList.assign(3, stModule {});  // a list from before is replaced
    stAddress address {0x80, 0x80, 0x80, 40, 128, 0};
    ASSERT_TRUE(link.Interrogate(address, extended, true));
    EXPECT_EQ(address.DstMod, 112) << "the caller's block keeps the last address tried";

    // Entry 0 is the communication module, then the scan in ascending order; 20,
    // 100 and (for the extended scan, which names network 40) 70 stay silent.
    const size_t expected = extended ? 94 : 95;
    ASSERT_EQ(link.ModuleList.size(), expected);
    const stModule& comm = link.ModuleList[0];
    EXPECT_EQ(comm.MOD, 40);
    EXPECT_EQ(comm.NET, 40);
    EXPECT_EQ(comm.Description, "Comm/Bridge - USB20");
    EXPECT_EQ(comm.FW, "2.1.0");
    EXPECT_EQ(comm.MySerial, "C1000001");
    for (size_t i = 2; i < link.ModuleList.size(); ++i) {
      EXPECT_LT(link.ModuleList[i - 1].MOD, link.ModuleList[i].MOD);
    }
    for (const stModule& m : link.ModuleList) {
      EXPECT_NE(m.MOD, 20);
      EXPECT_NE(m.MOD, 100);
      EXPECT_EQ(m.NET, 40) << "scanned modules carry entry 0's network; module " << int(m.MOD);
    }

    auto find = [&](uint8_t mod) -> const stModule& {
      for (const stModule& m : link.ModuleList) {
        if (m.MOD == mod) return m;
      }
      throw std::runtime_error("module not listed");
    };
    const stModule& failed = find(50);
    EXPECT_EQ(failed.Description, "Main program not loaded, bootloader only");
    EXPECT_EQ(failed.Active, 'X');
    EXPECT_EQ(failed.FW, "0.0.0");
    EXPECT_EQ(failed.MySerial, "0");
    EXPECT_EQ(failed.BRI, 128);
    const stModule& m65 = find(65);
    EXPECT_EQ(m65.Active, 'F');
    EXPECT_EQ(m65.FW, "1.65");
    EXPECT_EQ(m65.MySerial, "F65");
    EXPECT_EQ(m65.OwnerSerial, "Q1234567");
    EXPECT_EQ(m65.Description, "Meas/Sim - QPI");
    EXPECT_EQ(m65.CatalogIndex, -1);

    // One identify for entry 0, then each address but entry 0's own.
    auto requests = Requests();
    ASSERT_EQ(requests.size(), 97u);
    for (size_t i = 1; i < requests.size(); ++i) {
      EXPECT_NE(sim::RequestDestinationModule(requests[i]), 40);
    }
    EXPECT_EQ(requests[0].size(), extended ? 18u : 12u);
    EXPECT_EQ(sim::RequestDestinationModule(requests.back()), 112);
  }
}

// Every module of a full stack listed with its own identity, but the one at
// incomplete, which is listed with the cleared values as an incomplete reply.
void ExpectEveryModuleListedAsItIs(const CModuleLink& link, int incomplete = -1, int unchecked = -1) {
  std::vector<int> expected {40};
  for (int a = 16; a <= 112; ++a) {
    if (a != 40) expected.push_back(a);
  }
  std::vector<int> listed;
  for (const stModule& m : link.ModuleList) listed.push_back(m.MOD);
  ASSERT_EQ(listed, expected);
  for (size_t i = 1; i < link.ModuleList.size(); ++i) {
    const stModule& m = link.ModuleList[i];
    if (m.MOD == unchecked) continue;
    const std::string a = std::to_string(m.MOD);
    if (m.MOD == incomplete) {
      EXPECT_EQ(m.Description, "Identify reply incomplete");
      EXPECT_FALSE(HasIdentity(m));
      EXPECT_EQ(m.Class, 0xFF);
      EXPECT_EQ(m.Type, 0xFF);
      EXPECT_EQ(m.MySerial, "0");
      EXPECT_EQ(m.OwnerSerial, "0");
      continue;
    }
    EXPECT_EQ(m.MySerial, "F" + a);
    EXPECT_EQ(m.FW, "1." + a);
    EXPECT_EQ(m.Active, 'F') << "module " << a;
    EXPECT_TRUE(HasIdentity(m));
  }
}

// A module whose identify comes garbled (a header announcing more than a frame
// holds, with up to a frame's worth of bytes behind it) is asked once more; every
// module is listed from its own reply, at the wire's pace. Garbled twice, it is
// listed as incomplete, and still every other module as it is.
TEST_F(IdentifyTest, AGarbledIdentifyIsAskedAgainAndEveryOtherModuleListedAsItIs) {
  for (bool extended : {false, true}) {
    for (size_t sent : {60u, 138u}) {
      for (int times : {1, 2}) {
        SCOPED_TRACE(testing::Message() << (extended ? "extended, " : "plain, ") << sent << " bytes, "
                                        << times << " times");
        Start(FullStack({}));
        Server().SetBaud(115200);
        sim::Fault garbled {sim::Fault::Kind::Overlong, 200, sent, times};
        garbled.cmd1 = 0x02;
        garbled.module = 64;
        Server().AddFault(garbled);
        stAddress address {0x80, 0x80, 0x80, 40, 128, 0};
        ASSERT_TRUE(link.Interrogate(address, extended, true));
        ExpectEveryModuleListedAsItIs(link, times == 2 ? 64 : -1);
      }
    }
  }
}

// Noise before an identify reply (an RS485 driver turning round) shifts its header:
// what it announces holds no whole identify, or its CRC does not hold. The module is
// asked once more and listed from its own reply; noisy every time, it is listed as
// incomplete, never with fields its reply did not carry (class 0, type 0 is a real
// module kind). The modules after it are listed as they are.
TEST_F(IdentifyTest, NoiseBeforeAnIdentifyReplyNeverListsAnIdentityTheModuleDidNotGive) {
  struct Case {
    uint8_t noise;
    size_t count;
  } cases[] = {{0x00, 1}, {0x55, 1}, {0x04, 3}, {0x04, 5}, {0x0C, 3}, {0x0C, 5}, {0x04, 15}};
  for (bool extended : {false, true}) {
    for (const auto& c : cases) {
      for (int times : {1, -1}) {
        SCOPED_TRACE(testing::Message() << (extended ? "extended, " : "plain, ") << c.count << " bytes of 0x"
                                        << std::hex << int(c.noise) << (times == 1 ? ", once" : ", always"));
        Start(FullStack({}));
        Server().SetBaud(115200);
        sim::Fault noise {sim::Fault::Kind::LeadingBytes, c.noise, c.count, times};
        noise.cmd1 = 0x02;
        noise.module = 64;
        Server().AddFault(noise);
        stAddress address {0x80, 0x80, 0x80, 40, 128, 0};
        ASSERT_TRUE(link.Interrogate(address, extended, true));
        ExpectEveryModuleListedAsItIs(link, times == 1 ? -1 : 64);
      }
    }
  }
}

// Noise before the communication module's reply: asked again it answers whole;
// noisy every time, the stack is not found, and the link says why.
TEST_F(IdentifyTest, NoiseBeforeTheFirstModulesReplyIsAskedAgainOrFailsTheScan) {
  for (uint8_t noise : {0x00, 0x55}) {
    for (int times : {1, -1}) {
      SCOPED_TRACE(testing::Message() << "0x" << std::hex << int(noise) << (times == 1 ? ", once" : ", always"));
      Start(FullStack({}));
      Server().SetBaud(115200);
      sim::Fault fault {sim::Fault::Kind::LeadingBytes, noise, 1, times};
      fault.module = 40;
      Server().AddFault(fault);
      stAddress address {0x80, 0x80, 0x80, 40, 128, 40};
      if (times == 1) {
        ASSERT_TRUE(link.Interrogate(address, true, false));
        ASSERT_EQ(link.ModuleList.size(), 1u);
        EXPECT_EQ(link.ModuleList[0].MySerial, "C1000001");
        EXPECT_EQ(link.ModuleList[0].Class, 1);
      } else {
        EXPECT_FALSE(link.Interrogate(address, true, false));
        EXPECT_TRUE(link.ModuleList.empty());
        EXPECT_EQ(link.GStatText, "Identify reply incomplete");
      }
    }
  }
}

// An identify reply that comes after the scan's exchange gave up (170 ms in plain
// addressing) lands in the exchange with the next address. At most that one address
// is listed wrong; every later one is listed from its own reply.
TEST_F(IdentifyTest, ALateIdentifyReplyMisleadsAtMostTheNextAddress) {
  Start(FullStack({}));
  Server().SetBaud(115200);
  sim::Fault late {sim::Fault::Kind::Late, 0, 180};
  late.cmd1 = 0x02;
  late.module = 64;
  Server().AddFault(late);
  stAddress address {0x80, 0x80, 0x80, 40, 128, 0};
  ASSERT_TRUE(link.Interrogate(address, false, true));
  for (const stModule& m : link.ModuleList) {
    if (m.MOD <= 65 || m.MOD == 40) continue;
    const std::string a = std::to_string(m.MOD);
    EXPECT_EQ(m.MySerial, "F" + a);
    EXPECT_EQ(m.FW, "1." + a);
  }
  std::set<int> listed;
  for (const stModule& m : link.ModuleList) listed.insert(m.MOD);
  for (int a = 66; a <= 112; ++a) EXPECT_TRUE(listed.count(a)) << a;
}

TEST_F(IdentifyTest, ScanEndsAfterEntryZero) {
  struct Case {
    const char* name;
    char active;
    bool scan;
  } cases[] = {{"loader", 'B', true}, {"RAM loader", 'R', true}, {"scan off", 'F', false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto modules = sim::StackSim::DefaultStack();
    modules[0].active = c.active;
    Start(modules);
    stAddress address {0x80, 0x80, 0x80, 40, 128, 0};
    ASSERT_TRUE(link.Interrogate(address, true, c.scan));
    ASSERT_EQ(link.ModuleList.size(), 1u);
    EXPECT_EQ(link.ModuleList[0].Active, c.active);
    EXPECT_EQ(Server().RequestCount(), 1u);
  }
}

TEST_F(IdentifyTest, ScanFailsWithoutAGoodFirstAnswer) {
  Start();
  stAddress address {0x80, 0x80, 0x80, 40, 128, 0};
  Server().AddFault({sim::Fault::Kind::GStat, 0x01});
  link.ModuleList.resize(2);
  EXPECT_FALSE(link.Interrogate(address, true, true));
  EXPECT_EQ(link.GStatText, "Instrument busy, message discarded");
  EXPECT_TRUE(link.ModuleList.empty());
  Server().AddFault({sim::Fault::Kind::NoReply});
  EXPECT_FALSE(link.Interrogate(address, false, true));
  EXPECT_TRUE(link.ModuleList.empty());
  EXPECT_EQ(Server().RequestCount(), 2u);
}

TEST_F(IdentifyTest, FindFirstDeviceTakesWhoeverIsOnTheLine) {
  Start();
  stAddress address {0x80, 0x80, 0x80, 0, 0, 0};
  ASSERT_TRUE(link.FindFirstDevice(address));
  EXPECT_EQ(link.FoundNetwork, 40);
  EXPECT_EQ(link.FoundModule, 40);
  EXPECT_EQ(address.DstNet, 40);
  EXPECT_EQ(address.DstMod, 40);
  auto profile = platform::OpenProfile("Brenlow");
  EXPECT_EQ(profile->GetInt("Product", "DestNetwork", -1), 40);
  EXPECT_EQ(profile->GetInt("Product", "DestModule", -1), 40);

  Server().AddFault({sim::Fault::Kind::GStat, 0x10});
  stAddress again {0x80, 0x80, 0x80, 0, 0, 0};
  EXPECT_FALSE(link.FindFirstDevice(again));
  EXPECT_EQ(link.GStatText, "Command 1 not supported or invalid");
  EXPECT_EQ(again.DstMod, 0);
}

TEST_F(IdentifyTest, ConnectionChecksReadTheBlockOnlyInsideTheReply) {
  Start();
  const stAddress bench {0x80, 0xF0, 0x80, 40, 0xF0, 64};
  link.LinkPortName = "COM9";
  ASSERT_TRUE(link.CheckConnection(bench, "COM5"));
  EXPECT_EQ(link.LinkPortName, "COM5");
  EXPECT_EQ(link.ConnNetwork, 40);
  EXPECT_EQ(link.ConnModule, 40);

  struct Case {
    const char* name;
    sim::Fault fault;
    bool replied;
  } cases[] = {
      {"no module", {sim::Fault::Kind::NoReply}, false},
      {"reply cut inside its data", {sim::Fault::Kind::ShortFrame, 0, 40}, false},
      {"reply cut before its block", {sim::Fault::Kind::ShortFrame, 0, kHeaderSize + 41}, true},
      {"length past the frame", {sim::Fault::Kind::Overlong, 250, 18}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    link.ConnNetwork = 7;
    link.ConnModule = 9;
    Server().AddFault(c.fault);
    EXPECT_EQ(link.CheckConnection(bench, "COM5"), c.replied);
    EXPECT_EQ(link.ConnNetwork, 7);
    EXPECT_EQ(link.ConnModule, 9);
  }

  link.StackSerialText = "old";
  ASSERT_TRUE(link.CheckConnectionFinal(bench, "COM5"));
  EXPECT_EQ(link.StackSerialText, "Q1234567");
  EXPECT_EQ(link.ConnModule, 40);
  Server().AddFault({sim::Fault::Kind::NoReply});
  EXPECT_FALSE(link.CheckConnectionFinal(bench, "COM5"));
  EXPECT_EQ(link.StackSerialText, "Q1234567");
}

// Answers every request with one identify reply whose texts run to the end of
// their fields, without a terminating zero.
class UnterminatedDevice : public sim::FrameDevice {
 public:
  std::optional<Bytes> Answer(const Bytes&) override {
    Bytes reply = {0x80, 1, 41, 40, 128, 2, 0, 0, 0, 0, 0, 0, 0, 'F'};
    for (char c : std::string("OWNER-SERIAL")) reply.push_back(static_cast<uint8_t>(c));  // 14..25
    for (char c : std::string("MODULESERIAL")) reply.push_back(static_cast<uint8_t>(c));  // 26..37
    for (uint8_t b : {0, 1, 1, 1}) reply.push_back(b);
    for (char c : std::string("12.34.56")) reply.push_back(static_cast<uint8_t>(c));      // 42..49
    for (uint8_t b : {40, 128, 40}) reply.push_back(b);
    for (uint8_t b : {40, 128, 40, 128, 128, 128}) reply.push_back(b);
    sim::SealFrame(reply);
    return reply;
  }
};

TEST(IdentifyTexts, AreBoundedByTheirFields) {
  testing_support::TempEnv env;
  UnterminatedDevice device;
  sim::SimPort port(device, "COM5");
  ASSERT_TRUE(port.Ok());
  CModuleLink link;
  link.LinkPortName = "COM5";
  link.ModuleList.push_back(Entry(40, 128, 40));
  EXPECT_TRUE(link.IdentifyAt(kToComm));
  EXPECT_EQ(link.StackSerialText, "OWNER-SERIAL");
  EXPECT_TRUE(link.ReadFirmwareVersion(0));
  EXPECT_EQ(link.FirmwareVersionText, "12.34.56");
  stAddress address = kToComm;
  ASSERT_TRUE(link.Interrogate(address, true, false));
  EXPECT_EQ(link.ModuleList[0].OwnerSerial, "OWNER-SERI");
  EXPECT_EQ(link.ModuleList[0].MySerial, "MODULESERI");
  EXPECT_EQ(link.ModuleList[0].FW, "12.34.56");

  // A reply cut inside the serial field is no reply: the text is then empty, as
  // after a missing reply, never the part that came.
  port.Server().AddFault({sim::Fault::Kind::ShortFrame, 0, 20});
  EXPECT_FALSE(link.IdentifyAt(kToComm));
  EXPECT_EQ(link.StackSerialText, "");
}

TEST_F(IdentifyTest, IdentifyAndFirmwareTexts) {
  Start();
  int qpi = AddEntry(64);
  EXPECT_TRUE(link.ReadFirmwareVersion(qpi));
  EXPECT_EQ(link.FirmwareVersionText, "1.4.2");
  // The text is kept even when a status byte is set.
  link.FirmwareVersionText.clear();
  Server().AddFault({sim::Fault::Kind::IStat, 5});
  EXPECT_FALSE(link.ReadFirmwareVersion(qpi));
  EXPECT_EQ(link.FirmwareVersionText, "1.4.2");
  EXPECT_EQ(link.IStatText, "Cmd1/2/3 not supported this channel");

  // The text is taken after the status tests, whatever they found.
  Server().AddFault({sim::Fault::Kind::GStat, 0xF0});
  link.StackSerialText = "old";
  EXPECT_FALSE(link.IdentifyAt(kToQpi));
  EXPECT_EQ(link.GStatText, "POST failed");
  EXPECT_EQ(link.StackSerialText, "Q1234567");
  Server().AddFault({sim::Fault::Kind::NoReply});
  EXPECT_FALSE(link.IdentifyAt(kToQpi));
  EXPECT_EQ(link.StackSerialText, "") << "empty when no reply came";
  EXPECT_THROW(link.ReadFirmwareVersion(-1), std::out_of_range);
}

class ProductInfoTest : public StackTest {
 protected:
  void StartWith(const std::string& prodRev, const std::string& fwSuiteRev) {
    auto modules = sim::StackSim::DefaultStack();
    modules[1].productId = "QPI-0001";
    modules[1].productName = "Pressure module";
    modules[1].productRev = prodRev;
    modules[1].fwSuiteRev = fwSuiteRev;
    Start(modules);
  }
};

TEST_F(ProductInfoTest, RevisionPairs) {
  struct Case {
    const char* prodRev;
    const char* fwSuiteRev;
    uint8_t major, minor, fwMajor, fwMinor;
  } cases[] = {
      {"0102", "1.02", 1, 2, 1, 2},
      {"0A03", "ab", 0, 3, 0, 0},
      {"7", "12.345", 7, 7, 12, 45},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prodRev);
    StartWith(c.prodRev, c.fwSuiteRev);
    link.ModuleList.clear();
    int qpi = AddEntry(64);
    ASSERT_TRUE(link.GetProductInfo(qpi));
    const stModule& m = link.ModuleList[qpi];
    EXPECT_EQ(m.ProdId, "QPI-0001");
    EXPECT_EQ(m.ProdName, "Pressure module");
    EXPECT_EQ(m.ProdRev, c.prodRev);
    EXPECT_EQ(m.FwSuiteRev, c.fwSuiteRev);
    EXPECT_EQ(m.ProdRevMajor, c.major);
    EXPECT_EQ(m.ProdRevMinor, c.minor);
    EXPECT_EQ(m.FwSuiteRevMajor, c.fwMajor);
    EXPECT_EQ(m.FwSuiteRevMinor, c.fwMinor);
  }
}

TEST_F(ProductInfoTest, BlankBlockAndFailuresLeaveTheEntry) {
  Start();  // no product information: the block is 0xFF
  int qpi = AddEntry(64);
  stModule& m = link.ModuleList[qpi];
  m.ProdId = "OLD";
  m.ProdRevMajor = 9;
  EXPECT_TRUE(link.GetProductInfo(qpi));
  EXPECT_EQ(m.ProdId, "OLD");
  EXPECT_EQ(m.ProdRevMajor, 9);
  link.ProductIdText = "kept";
  EXPECT_TRUE(link.ReadProductIdAt(kToQpi));
  EXPECT_EQ(link.ProductIdText, "kept");

  stack->SetEeprom(64, 8, 0x62, {'N', 'E', 'W', 0});
  Server().AddFault({sim::Fault::Kind::IStat, 0x04});
  EXPECT_FALSE(link.GetProductInfo(qpi));
  EXPECT_EQ(link.IStatText, "Mem/data get/set failed");
  EXPECT_EQ(m.ProdId, "OLD");
  EXPECT_TRUE(link.GetProductInfoByAddress(kToQpi)) << "fills entry 0";
  EXPECT_EQ(link.ModuleList[0].ProdId, "NEW");
  EXPECT_TRUE(link.ReadProductIdAt(kToQpi));
  EXPECT_EQ(link.ProductIdText, "NEW");
}

// Well-formed replies whose data ends early. What a command stores comes from the
// data alone, never from the address block behind it (40, 128, 64, 0x80, ...):
// a product block the data does not hold whole is no read and leaves the entry,
// blank or not, and an identify text ends where the data ends.
TEST_F(ProductInfoTest, ShortDataStoresNothingFromBehindIt) {
  StartWith("0102", "0305");
  auto product = [this] {
    const stModule& m = link.ModuleList.at(0);
    return m.ProdId + "|" + m.ProdName + "|" + m.ProdRev + "|" + m.FwSuiteRev + "|" +
           std::to_string(m.ProdRevMajor) + std::to_string(m.FwSuiteRevMinor);
  };
  auto identity = [this] {
    const stModule& m = link.ModuleList.at(0);
    return m.OwnerSerial + "|" + m.MySerial + "|" + m.FW + "|" +
           std::to_string(m.NET + m.BRI + m.MOD + m.Class + m.Type + m.HW + m.MemMap);
  };
  auto blank = [&] { stack->SetEeprom(64, 8, 0x62, Bytes(119, 0xFF)); };
  stAddress scanned = kToQpi;
  stAddress found {};
  const testing_support::ShortDataCase cases[] = {
      // The product block lies at reply bytes 20..138: it needs 127 data bytes.
      {"product information, the block into the suite revision", 3, [&] { return link.GetProductInfo(0); },
       product, false, "old|old|old|old|99"},
      {"product information, the last byte of the block", 1, [&] { return link.GetProductInfo(0); }, product,
       false, "old|old|old|old|99"},
      {"product information without a block", 119, [&] { return link.GetProductInfo(0); }, product, false,
       "old|old|old|old|99"},
      {"product information by address", 3, [&] { return link.GetProductInfoByAddress(kToQpi); }, product, false,
       "old|old|old|old|99"},
      {"product ID", 3, [&] { return link.ReadProductIdAt(kToQpi); }, [&] { return link.ProductIdText; }, false,
       "old"},
      {"product ID, data ending inside it", 115, [&] { return link.ReadProductIdAt(kToQpi); },
       [&] { return link.ProductIdText; }, false, "old"},
      // The identify reply's 41 data bytes end at byte 52.
      // A reply whose data ends before the module address names no module: a text
      // cut with it passes for no version or serial number.
      {"firmware text", 8, [&] { return link.ReadFirmwareVersion(0); }, [&] { return link.FirmwareVersionText; },
       false, ""},
      {"firmware text, the module address missing", 1, [&] { return link.ReadFirmwareVersion(0); },
       [&] { return link.FirmwareVersionText; }, false, ""},
      {"stack serial number", 31, [&] { return link.IdentifyAt(kToQpi); }, [&] { return link.StackSerialText; },
       false, ""},
      {"stack serial number, the module address missing", 1, [&] { return link.IdentifyAt(kToQpi); },
       [&] { return link.StackSerialText; }, false, ""},
      {"first device, the module address missing", 1,
       [&] {
         link.FoundModule = 99;
         found = {0x80, 0x80, 0x80, 0, 128, 0};
         return link.FindFirstDevice(found);
       },
       [&] { return std::to_string(link.FoundModule) + "|" + std::to_string(found.DstMod) + "|" + link.GStatText; },
       false, "99|0|Identify reply incomplete"},
      // Asked once more, the module answers whole.
      {"interrogated module", 20, [&] { return link.Interrogate(scanned, true, false) && !link.ModuleList.empty(); },
       [&] { return identity(); }, true, "Q1234567|P2000001|1.4.2|234"},
      // A blank block counts only when the data holds the whole block.
      {"blank product block", 3, [&] { blank(); return link.GetProductInfo(0); }, product, false,
       "old|old|old|old|99"},
      {"blank product ID", 3, [&] { blank(); return link.ReadProductIdAt(kToQpi); },
       [&] { return link.ProductIdText; }, false, "old"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    link.ModuleList = {Entry(40, 128, 64)};
    stModule& entry = link.ModuleList[0];
    entry.ProdId = entry.ProdName = entry.ProdRev = entry.FwSuiteRev = "old";
    entry.ProdRevMajor = entry.FwSuiteRevMinor = 9;
    link.ProductIdText = link.FirmwareVersionText = link.StackSerialText = "old";
    Server().AddFault({sim::Fault::Kind::FewerData, 0, c.cut});
    EXPECT_EQ(c.run(), c.result);
    EXPECT_EQ(c.stored(), c.expected);
  }
}

TEST_F(ProductInfoTest, WrittenBlockReadsBackAsWritten) {
  Start();
  int qpi = AddEntry(64);
  stModule& m = link.ModuleList[qpi];
  m.ProdId = "ABCDEFGH";                                   // fills its field: no terminator
  m.ProdName = "Pressure module with a rather long name!"; // cut to 32
  m.ProdRev = "01.02.03.04";                              // cut to 8
  m.FwSuiteRev = "02.01.00";                              // only 7 fit the block
  ASSERT_TRUE(link.SetProductInfo(qpi));
  EXPECT_EQ(LastRequest().size(), 143u);

  int again = AddEntry(64);
  ASSERT_TRUE(link.GetProductInfo(again));
  const stModule& r = link.ModuleList[again];
  EXPECT_EQ(r.ProdId, "ABCDEFGH");
  EXPECT_EQ(r.ProdName, "Pressure module with a rather lo");
  EXPECT_EQ(r.ProdRev, "01.02.03");
  EXPECT_EQ(r.FwSuiteRev, "02.01.0");
  EXPECT_EQ(r.ProdRevMajor, 1);
  EXPECT_EQ(r.ProdRevMinor, 3);
  // The rest of the block is zero, and the block ends at 0xD8.
  Bytes eeprom = stack->Eeprom(64);
  EXPECT_EQ(eeprom[0x62 + 8 + 32], 0);
  EXPECT_EQ(eeprom[0x62 + 100], 0);
  EXPECT_EQ(eeprom[0xD9], 0xFF);
}

TEST_F(IdentifyTest, MemoryBlockReads) {
  Start();
  Bytes stored(130);
  for (size_t i = 0; i < stored.size(); ++i) stored[i] = static_cast<uint8_t>(i + 1);
  stack->SetEeprom(64, 9, 0x200, stored);
  ASSERT_TRUE(link.ReadMemoryBlock(0x200, kToQpi, 9, 3));
  EXPECT_EQ(Bytes(link.MemoryData.begin(), link.MemoryData.begin() + 4), (Bytes {1, 2, 3, 0}));
  ASSERT_TRUE(link.ReadMemoryBlock(0x200, kToQpi, 9, 130)) << "the most one frame holds";
  EXPECT_EQ(Bytes(link.MemoryData.begin(), link.MemoryData.begin() + 130), stored);

  EXPECT_FALSE(link.ReadMemoryBlock(0x200, kToQpi, 9, 131));
  EXPECT_FALSE(link.ReadMemoryBlock(0x200, kToQpi, 9, 255));
  EXPECT_EQ(Server().RequestCount(), 2u) << "a count that cannot fit a frame is not sent";
  EXPECT_EQ(link.MemoryData[129], 130) << "and leaves the data as it was";

  Server().AddFault({sim::Fault::Kind::NoReply});
  EXPECT_FALSE(link.ReadMemoryBlock(0x200, kToQpi, 9, 3));
  EXPECT_EQ(Bytes(link.MemoryData.begin(), link.MemoryData.begin() + 3), (Bytes {0, 0, 0}));

  // A well-formed reply a byte short: the address block behind its data is no
  // memory, and the read fails.
  Server().AddFault({sim::Fault::Kind::FewerData, 0, 1});
  EXPECT_FALSE(link.ReadMemoryBlock(0x200, kToQpi, 9, 3));
  EXPECT_EQ(Bytes(link.MemoryData.begin(), link.MemoryData.begin() + 3), (Bytes {1, 2, 0}));
}

}  // namespace
}  // namespace commands_test
