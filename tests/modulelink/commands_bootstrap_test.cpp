// Bootstrap-loader and addressing commands: a whole firmware update of a stack
// module against the simulator, the address walks, and the timeouts.

#include <chrono>

#include "platform/serial/port_map.h"
#include "tests/modulelink/commands_fixture.h"
#include "tests/support/scripted_ui.h"

namespace commands_test {
namespace {

// The last byte, the module number, is 0 here. Tests that need one module copy this address and
// set DstMod.
constexpr stAddress kToNetwork {0x80, 0x80, 0x80, 40, 128, 0};

class BootstrapTest : public StackTest {
 protected:
  // Each byte is the one before plus 7, modulo 256, so seed 3 gives 3, 10, 17. Neighbours always
  // differ, and seeds 3 and 9 differ at every position, so a shifted or swapped block fails the
  // comparison.
  Bytes Block(size_t count, uint8_t seed) {
    Bytes b(count);
    for (size_t i = 0; i < count; ++i) b[i] = static_cast<uint8_t>(seed + i * 7);
    return b;
  }
};

TEST_F(BootstrapTest, FirmwareUpdateOfAModuleBehindTheCommunicationModule) {
  Start();
  stAddress address = kToNetwork;
  // The address walk below reads ModuleList[0], so the list has to be filled before it.
  ASSERT_TRUE(link.Interrogate(address, true, false));

  // Init BSL to all: the modules behind the communication module run their loaders
  // and wait at address 0; the communication module goes on with its firmware.
  ASSERT_TRUE(link.InitBSL(kToNetwork, -1));
  EXPECT_EQ(stack->Active(40), 'F');
  EXPECT_EQ(stack->Active(64), 'B');
  EXPECT_EQ(stack->CurrentAddress(64), 0);

  // The temporary addresses are handed out from 96 down until nobody takes one.
  std::vector<uint8_t> taken;
  for (uint8_t a = 96; a >= 68; --a) {
    if (a == link.ModuleList[0].MOD) continue;
    stAddress temp = kToNetwork;
    temp.DstMod = a;
    // The caller decides when the walk ends: 96 and 95 are taken by the two waiting modules, 94
    // returns 0 and the loop stops.
    uint8_t result = link.AssignTempAddress(temp);
    if (result == 0) break;
    taken.push_back(result);
  }
  EXPECT_EQ(taken, (std::vector<uint8_t> {96, 95}));
  EXPECT_EQ(stack->CurrentAddress(64), 96);
  EXPECT_EQ(stack->CurrentAddress(65), 95);
  // The entry holds the temporary address 96, so qpi reaches module 64 only until the reset gives
  // it back its own address.
  const int qpi = AddEntry(96);

  // Firmware running: no loader commands.
  EXPECT_FALSE(link.JumpToMem(0));
  EXPECT_EQ(link.GStatText, "Command 1 not supported in current mode");

  const Bytes loader = Block(128, 3);
  // The data writes run between OpenPort and ClosePort, while the other commands here are called
  // with no port opened by the test.
  ASSERT_TRUE(link.OpenPort(false));
  ASSERT_TRUE(link.WriteDataToRAM(128, qpi, 0, loader.data()));
  link.ClosePort();
  // The same command failed above for entry 0, which runs firmware. Here the module is in its
  // loader, and the jump takes it from 'B' to 'R'.
  ASSERT_TRUE(link.JumpToMem(qpi));
  EXPECT_EQ(stack->Active(64), 'R');
  EXPECT_FALSE(link.EraseFlash(qpi)) << "the flash opens with Update Flash 0 first";
  ASSERT_TRUE(link.UpdateFlash(qpi, 0));
  ASSERT_TRUE(link.EraseFlash(qpi));
  const Bytes image = Block(128, 9);
  ASSERT_TRUE(link.OpenPort(true));
  ASSERT_TRUE(link.WriteDataToFlash(128, qpi, 0x0100, image.data()));
  // Beyond the flash the module answers IStat 2, which a flash write accepts.
  ASSERT_TRUE(link.WriteDataToFlash(16, qpi, 150000 - 8, image.data()));
  link.ClosePort();
  ASSERT_TRUE(link.UpdateFlash(qpi, 1));
  EXPECT_FALSE(stack->FlashUpdateOpen(64));

  // A reset alone can leave a module at its temporary address, as a later test shows, so the fixed
  // addresses are asked for first.
  EXPECT_EQ(link.UseFixedAddress(-1), 40) << "the communication module answers for all";
  ASSERT_TRUE(link.ResetCard(-1));
  EXPECT_EQ(stack->Active(64), 'F');
  EXPECT_EQ(stack->CurrentAddress(64), 64);
  EXPECT_EQ(stack->Active(65), 'F') << "its firmware was never touched";
  EXPECT_EQ(stack->CurrentAddress(65), 65);
  EXPECT_EQ(Slice(stack->Ram(64), 0, 128), loader);
  Bytes flash = stack->Flash(64);
  EXPECT_EQ(Slice(flash, 0x100, 128), image);
  // The image fills 0x100 to 0x17F, so the bytes just outside it must still be erased.
  EXPECT_EQ(flash[0xFF], 0xFF);
  EXPECT_EQ(flash[0x180], 0xFF);
}

TEST_F(BootstrapTest, ModuleWithoutFirmwareStaysInItsLoader) {
  auto modules = sim::StackSim::DefaultStack();
  // Starting in 'R' lets the flash commands work without the loader steps of the full update. With
  // loaderDropsAddress off, the module also stays reachable at 64 instead of 0.
  modules[1].active = 'R';
  modules[1].loaderDropsAddress = false;
  Start(modules);
  const int qpi = AddEntry(64);
  ASSERT_TRUE(link.UpdateFlash(qpi, 0));
  ASSERT_TRUE(link.EraseFlash(qpi));
  // Nothing was written since the erase, so the reset finds no firmware to start and the module
  // ends in 'B', not 'F'.
  ASSERT_TRUE(link.UpdateFlash(qpi, 1));
  ASSERT_TRUE(link.ResetCardAtModule(64));
  EXPECT_EQ(stack->Active(64), 'B');
  EXPECT_FALSE(link.QuickTestRead({0x80, 0x80, 0x80, 40, 128, 64}));
  EXPECT_EQ(link.GStatText, "Main program not loaded, bootloader only");
}

TEST_F(BootstrapTest, AResetReturnsAModuleToItsFixedAddressWhereItIsMadeSo) {
  for (bool returns : {false, true}) {
    SCOPED_TRACE(returns ? "returns" : "keeps");
    auto modules = sim::StackSim::DefaultStack();
    modules[1].resetReturnsToFixedAddress = returns;
    // A fresh stack for each pass keeps the first pass's temporary address out of the second.
    Start(modules);
    ASSERT_TRUE(link.InitBSL(kToNetwork, -1));
    stAddress temp = kToNetwork;
    temp.DstMod = 96;
    ASSERT_EQ(link.AssignTempAddress(temp), 96);
    ASSERT_TRUE(link.ResetCardAtModule(96));
    EXPECT_EQ(stack->CurrentAddress(64), returns ? 64 : 96);
  }
}

TEST_F(BootstrapTest, AddressingResults) {
  CannedDevice& device = canned;
  Serve(device);
  // UseFixedAddress(0) looks up entry 0, so the list needs one even with a canned device.
  link.ModuleList.push_back(Entry(40, 128, 40));
  // The result must come from byte 4 of the reply: 90 is requested but 77 returned. An error
  // status or a short reply gives 0, the same value that ends an address walk.
  struct Case {
    const char* name;
    Bytes data;
    uint8_t gstat;
    uint8_t result;
  } cases[] = {
      {"data byte 4", {0, 40, 128, 0, 77}, 0, 77},
      {"fewer than 5 data bytes", {0, 40, 128, 0}, 0, 0},
      {"individual status", {4, 40, 128, 0, 77}, 0, 0},
      {"general status", {0, 40, 128, 0, 77}, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    device.data = c.data;
    device.gstat = c.gstat;
    EXPECT_EQ(link.AssignTempAddress({0x80, 0x80, 0x80, 40, 128, 90}), c.result);
    EXPECT_EQ(link.UseFixedAddress(0), c.result);
  }
}

TEST_F(BootstrapTest, UseFixedAddressAllTellsEveryAddress) {
  CannedDevice& device = canned;
  Serve(device);
  link.UseFixedAddressAll(41);
  auto requests = Requests();
  // The walk goes from 112 down to 10, which is 112 - 10 + 1 = 103 requests. It continues although
  // the canned one-byte replies name no address.
  ASSERT_EQ(requests.size(), 103u);
  for (size_t i = 0; i < requests.size(); ++i) {
    const Bytes& r = requests[i];
    ASSERT_EQ(r.size(), 18u);
    EXPECT_EQ(r[kCmd1], 0x21);
    EXPECT_EQ(r[kCmd2], 0x20);
    EXPECT_EQ(r[kRequestFlags], 0);
    EXPECT_EQ(Slice(r, 12, 6), (Bytes {0x80, 0x80, 0x80, 41, 0x80, static_cast<uint8_t>(112 - i)}));
  }
  EXPECT_EQ(requests.back()[17], 10);
}

TEST_F(BootstrapTest, UseFixedAddressAllStopsAtAPortThatDoesNotOpen) {
  testing_support::ScriptedUi ui;
  ui.ExpectPrefix("Unable to open COM8\n");
  link.LinkPortName = "COM8";
  // The entry leads COM8 to a path that cannot be opened, so the walk fails before its first
  // request.
  platform::WritePortMapEntry("COM8", "/nonexistent/port");
  link.UseFixedAddressAll(41);
}

TEST_F(BootstrapTest, InitBslToAllLeavesTheCommunicationModuleRunningAloneOrNot) {
  for (size_t behind : {0u, 2u}) {
    SCOPED_TRACE(std::to_string(behind) + " modules behind the communication module");
    auto modules = sim::StackSim::DefaultStack();
    modules.resize(1 + behind);
    // Start takes the modules by value, so this vector can still be read in the loop below.
    Start(modules);
    ASSERT_TRUE(link.InitBSL(kToNetwork, -1));
    EXPECT_EQ(stack->Active(40), 'F');
    for (size_t i = 1; i < modules.size(); ++i) EXPECT_EQ(stack->Active(modules[i].address), 'B');
    // Sent to it alone, it enters its loader.
    link.ModuleList = {Entry(40, 128, 40)};
    ASSERT_TRUE(link.InitBSL(kToNetwork, 0));
    EXPECT_EQ(stack->Active(40), 'B');
  }
}

TEST_F(BootstrapTest, BroadcastsAndTheListTheyNeed) {
  Start();
  // Init BSL to all needs no list entry; Reset Card to all takes entry 0's network.
  EXPECT_TRUE(link.InitBSL({0x80, 0x80, 0x80, 40, 128, 64}, -1));
  EXPECT_EQ(LastRequest()[kRequestFlags], 0x40);
  // The address passed in names module 64, but a broadcast goes out with module 0.
  EXPECT_EQ(LastRequest()[17], 0);
  EXPECT_THROW(link.ResetCard(-1), std::out_of_range);
  EXPECT_THROW(link.UseFixedAddress(-1), std::out_of_range);
  EXPECT_THROW(link.JumpToMem(0), std::out_of_range);
  // Only Init BSL reached the wire: the three calls that threw did so before sending anything.
  EXPECT_EQ(Server().RequestCount(), 1u);
}

TEST_F(BootstrapTest, LongCommandsWaitForTheLongTimeout) {
  Start();
  const int qpi = AddEntry(64);
  Server().AddFault({sim::Fault::Kind::NoReply, 0, 0, -1});
  // Serve sets LongTimeout to 60, so this has to come after Start.
  link.LongTimeout = 250;
  auto time = [](auto&& command) {
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(command());
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  };
  double erase = time([&] { return link.EraseFlash(qpi); });
  double jump = time([&] { return link.JumpToMem(qpi); });
  // 10 ms x 18 bytes plus the constant: 250 for the long commands, 50 for the others.
  EXPECT_GE(erase, 430);
  EXPECT_LT(erase, 800);
  EXPECT_GE(jump, 220);
  // An ordinary command waits about 180 + 50 = 230 ms. The limit stays below the 430 of a long
  // one, so a jump using the long timeout would fail here.
  EXPECT_LT(jump, 420);
  // With no reply there is no status to put into words.
  EXPECT_TRUE(link.GStatText.empty());
}

}  // namespace
}  // namespace commands_test
