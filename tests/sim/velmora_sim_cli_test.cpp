// velmora-sim's command line: the usage on request, and every option or value it
// does not take named and refused before anything is served.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/serial/port_map.h"
#include "sim/port_owners.h"
#include "tests/support/temp_env.h"

namespace {

struct SimRun {
  int status;
  std::string output;
};

SimRun RunSim(const std::string& arguments) {
  std::string command = std::string(VELMORA_SIM) + " " + arguments + " 2>&1";
  SimRun run {-1, {}};
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  std::array<char, 512> buffer {};
  while (fgets(buffer.data(), buffer.size(), pipe)) run.output += buffer.data();
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

TEST(VelmoraSimCommandLine, HelpPrintsTheUsageWithItsDefaultsAndSucceeds) {
  SimRun run = RunSim("--help");
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.output.find("usage: velmora-sim k9300"), std::string::npos);
  EXPECT_NE(run.output.find("defaults: --port COM7, --network 40"), std::string::npos);
  EXPECT_EQ(RunSim("k9300 --sensors 2 -h").status, 0);
  EXPECT_EQ(RunSim("").status, 2) << "no simulator named";
}

TEST(VelmoraSimCommandLine, RejectedOptionsAndValuesAreNamed) {
  testing_support::TempEnv env;  // a refusal must not reach the port map, but keep it private anyway
  struct Case {
    const char* arguments;
    const char* named;
  } cases[] = {
      {"k9300 --colour red", "unknown option --colour for k9300"},
      {"stack --network 45", "unknown option --network for stack"},
      {"modem", "unknown simulator \"modem\""},
      {"k9300 --network 0", "--network 0: not a network address from 1 to 254"},
      {"k9300 --network 255", "--network 255"},
      {"k9300 --network 4x", "--network 4x"},
      {"k9300 --network 45 --network 45", "--network 45 is given twice"},
      {"k9300 --sensors 3", "--sensors 3"},
      {"k9300 --baud fast", "--baud fast"},
      {"k9300 --baud -9600", "--baud -9600"},
      {"stack --seconds 1.5", "--seconds 1.5"},
      {"stack --port COM0", "COM0 is not a COM port name"},
      {"stack --port COM7 --port COM8", "the stack serves one --port"},
      {"k9300 --port", "--port needs a value"},
      {"k9300 --log /no/such/file", "cannot read /no/such/file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    SimRun run = RunSim(c.arguments);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.output.find(c.named), std::string::npos) << run.output;
  }
}

TEST(VelmoraSimCommandLine, AComNameServedByARunningSimulatorIsRefused) {
  testing_support::TempEnv env;
  // This test process stands for the simulator that serves COM7.
  ASSERT_TRUE(sim::ClaimPort("COM7", "/dev/pts/70"));
  SimRun run = RunSim("k9300 --port COM8 --port COM7 --seconds 1");
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.output.find("COM7 is served by a running simulator (process " + std::to_string(getpid())),
            std::string::npos)
      << run.output;
  auto map = platform::ReadPortMap();
  EXPECT_EQ(map["COM7"], "/dev/pts/70");
  EXPECT_EQ(map.count("COM8"), 0u) << "refused before anything is served";
  sim::ReleasePort("COM7");
}

}  // namespace
