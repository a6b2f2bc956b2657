// A line that goes away, or a reply too short to be one: each command fails at once,
// without spinning, and a scan or a load stops at the first vanished exchange.

#include <sys/resource.h>

#include <chrono>

#include "platform/serial/port_map.h"
#include "tests/modulelink/image_loader_fixture.h"

namespace {

using commands_test::CannedDevice;
using loader_test::Fixture;
using loader_test::LoaderTest;
using sim::Bytes;
using sim::Fault;

// Wall time and the CPU time this thread spent while the body ran.
struct Cost {
  double wallMs = 0;
  double cpuMs = 0;
};

double ThreadCpuMs() {
  rusage usage {};
  getrusage(RUSAGE_THREAD, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

template <typename Body>
Cost Measure(Body&& body) {
  const auto start = std::chrono::steady_clock::now();
  const double cpu = ThreadCpuMs();
  body();
  return {std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count(),
          ThreadCpuMs() - cpu};
}

// Generous bounds: the point is that nothing waits out every timeout or spins.
void ExpectCheap(const Cost& cost) {
  EXPECT_LT(cost.wallMs, 2000);
  EXPECT_LT(cost.cpuMs, 150);
}

Fault HangUpAfter(size_t bytes, int cmd1 = -1, int skip = 0) {
  Fault fault;
  fault.kind = Fault::Kind::HangUp;
  fault.length = bytes;
  fault.cmd1 = cmd1;
  fault.skip = skip;
  return fault;
}

class LineFaultTest : public LoaderTest {};

TEST_F(LineFaultTest, CommandsFailWhenTheLineGoesOrTheReplyIsShort) {
  CannedDevice& device = canned;
  device.data = Bytes(41, 0);  // an identify-sized reply of 59 bytes
  struct Case {
    const char* name;
    Fault fault;
    bool lineLost;
  } cases[] = {
      {"peer closes before replying", HangUpAfter(0), true},
      {"peer closes mid-reply", HangUpAfter(30), true},
      {"peer closes inside the header", HangUpAfter(7), true},
      {"a 5-byte reply", {Fault::Kind::ShortFrame, 0, 5}, false},
      // The data bytes that never came would otherwise read as zeros.
      {"14 bytes of an announced 12 + 41", {Fault::Kind::ShortFrame, 0, 14}, false},
  };
  using Command = bool (*)(CModuleLink&);
  const std::pair<const char*, Command> commands[] = {
      {"IdentifyAt", [](CModuleLink& l) { return l.IdentifyAt({0x80, 0x80, 0x80, 40, 128, 64}); }},
      {"EraseFlash", [](CModuleLink& l) { return l.EraseFlash(1); }},
      {"ReadMemoryBlock", [](CModuleLink& l) { return l.ReadMemoryBlock(0, {0x80, 0x80, 0x80, 40, 128, 64}, 8, 16); }},
  };
  for (const auto& [commandName, command] : commands) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(commandName) + ": " + c.name);
      Serve(device);
      link.ModuleList = {commands_test::Entry(40, 128, 40), commands_test::Entry(40, 128, 64)};
      Server().AddFault(c.fault);
      bool ok = true;
      ExpectCheap(Measure([&] { ok = command(link); }));
      EXPECT_FALSE(ok);
      EXPECT_EQ(link.ReplyLength, 0u);
      EXPECT_EQ(link.PortHandle.LineLost(), c.lineLost);
      if (c.lineLost) {
        EXPECT_NE(link.PortHandle.LastError().find("hung up"), std::string::npos);
      }
    }
  }
  // The same commands succeed on a line that stays.
  Serve(device);
  EXPECT_TRUE(link.EraseFlash(1));
}

TEST_F(LineFaultTest, ScanStopsAtTheVanishedPort) {
  StartStack();
  link.ModuleList.clear();
  // The fourth identify of the scan is cut off by the port going away.
  Server().AddFault(HangUpAfter(0, 0x02, 3));
  stAddress address {0x80, 0x80, 0x80, 40, 128, 40};
  bool ok = true;
  ExpectCheap(Measure([&] { ok = link.Interrogate(address, true, true); }));
  EXPECT_FALSE(ok);
  EXPECT_TRUE(link.ModuleList.empty()) << "a part of the stack is no scan of it";
  EXPECT_EQ(Server().RequestCount(), 4u);
}

TEST_F(LineFaultTest, BlockLoadStopsAtTheVanishedPort) {
  StartStack();
  OpenFlash();
  Server().AddFault(HangUpAfter(8, loader_test::kFlashWrite, 1));
  ui.Expect("WriteDataToFlash failed!\nGStat: \nIStat:  COM3");
  bool ok = true;
  ExpectCheap(Measure([&] { ok = link.WriteFlashFromFileErase(&progress, Fixture("ram_5000.s28"), kQpiIndex); }));
  EXPECT_FALSE(ok);
  EXPECT_EQ(RequestsWith(loader_test::kFlashWrite).size(), 2u) << "no attempt after the line went";
  EXPECT_TRUE(progress.Sound());
}

TEST_F(LineFaultTest, WithinARunAPortThatWillNotOpenIsReportedOnce) {
  StartStack();
  platform::WritePortMapEntry("COM8", env.Root() + "/gone");
  platform::WritePortMapEntry("COM12", env.Root() + "/gone");
  auto open = [&](const std::string& name) {
    link.LinkPortName = name;
    return link.OpenPort(false);
  };
  {
    CModuleLink::PortReportScope run(link);
    ui.ExpectPrefix("Unable to open COM8\n");
    EXPECT_FALSE(open("COM8"));
    {
      CModuleLink::PortReportScope nested(link);
      EXPECT_FALSE(open("COM8"));
    }
    EXPECT_FALSE(open("COM8")) << "the nested run's end forgets nothing";
    // Another port has its own box; a port that opens is not held against it.
    ui.ExpectPrefix("Unable to open \\\\.\\COM12\n");
    EXPECT_FALSE(open("\\\\.\\COM12"));
    EXPECT_TRUE(open("COM5"));
    link.ClosePort();
    ui.Verify();
  }
  // A new run, and every command outside a run, tells it again.
  ui.ExpectPrefix("Unable to open COM8\n").ExpectPrefix("Unable to open COM8\n");
  {
    CModuleLink::PortReportScope run(link);
    EXPECT_FALSE(open("COM8"));
  }
  EXPECT_FALSE(open("COM8"));
}

}  // namespace
