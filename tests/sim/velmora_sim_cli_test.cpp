// velmora-sim's command line: the usage on request, every option or value it does
// not take named and refused before anything is served, and what it says when it
// serves: what it serves, and where the programs cannot reach it.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/serial/port_map.h"
#include "sim/port_owners.h"
#include "tests/support/temp_env.h"

namespace {

// Runs the velmora-sim binary through a shell pipe and checks its exit status and what it prints.
// StartSim launches a run and FinishSim reads it to the end and collects the status; RunSim joins
// the two for a single run, while ServeForASecond starts a whole batch before finishing any. Most
// tests walk a table that pairs a command line with text expected in the output. Where ports are
// served or claimed, a TempEnv is set up before the first start, and the simulators of one batch
// share it.
struct SimRun {
  int status;
  std::string output;
};

// Starts velmora-sim with arguments, its errors in the same pipe as its output.
FILE* StartSim(const std::string& arguments) {
  // The shell splits the arguments at spaces, so one string can carry several options, and a
  // character special to the shell would need quoting. A binary that cannot be run still yields a
  // pipe; it shows up as the shell's own failure status.
  return popen((std::string(VELMORA_SIM) + " " + arguments + " 2>&1").c_str(), "r");
}

// Everything a started simulator says, and its exit status.
SimRun FinishSim(FILE* pipe) {
  // The status stays -1 when the pipe could not be opened, which matches neither the 0 nor the 2
  // that the tests expect.
  SimRun run {-1, {}};
  if (!pipe) return run;
  // A line longer than 511 characters arrives in pieces that are joined again in the output.
  // Reading goes on to end of file before pclose, since closing earlier would lose text and could
  // end the simulator on its next write.
  std::array<char, 512> buffer {};
  while (fgets(buffer.data(), buffer.size(), pipe)) run.output += buffer.data();
  const int status = pclose(pipe);
  // pclose returns a wait status, not the exit code: an exit with 2 has to be unpacked by
  // WEXITSTATUS before it compares equal to 2.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

SimRun RunSim(const std::string& arguments) { return FinishSim(StartSim(arguments)); }

// Serves each of several simulators for a second, all at once (each on ports of its
// own), and returns what each said.
std::vector<SimRun> ServeForASecond(const std::vector<std::string>& arguments) {
  // Two loops, so that all simulators are running before the first is waited for; nine cases then
  // take about one second rather than nine. Results keep the order of the arguments, and callers
  // match them by index.
  std::vector<FILE*> pipes;
  for (const std::string& a : arguments) pipes.push_back(StartSim(a + " --seconds 1"));
  std::vector<SimRun> runs;
  for (FILE* pipe : pipes) runs.push_back(FinishSim(pipe));
  return runs;
}

// The lines of a run's output.
std::vector<std::string> Lines(const std::string& output) {
  std::vector<std::string> lines;
  std::istringstream in(output);
  // Newlines are dropped, so a line can be compared whole; a last line without one still counts,
  // and empty output gives no lines.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(VelmoraSimCommandLine, HelpPrintsTheUsageWithItsDefaultsAndSucceeds) {
  SimRun run = RunSim("--help");
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.output.find("usage: velmora-sim k9300"), std::string::npos);
  EXPECT_NE(run.output.find("defaults: --port COM7, --network 40"), std::string::npos);
  // Help wins even after other valid options, and the run ends with 0 instead of serving.
  EXPECT_EQ(RunSim("k9300 --sensors 2 -h").status, 0);
  EXPECT_EQ(RunSim("").status, 2) << "no simulator named";
}

TEST(VelmoraSimCommandLine, RejectedOptionsAndValuesAreNamed) {
  testing_support::TempEnv env;  // a refusal must not reach the port map, but keep it private anyway
  struct Case {
    const char* arguments;
    // Searched for anywhere in the output, so a piece of the message is enough. Networks 0 and 255
    // are the nearest values outside the accepted 1 to 254.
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
    // Exactly 2 is the status of a refusal; a crash or a run that served would give something
    // else.
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.output.find(c.named), std::string::npos) << run.output;
  }
}

TEST(VelmoraSimCommandLine, AComNameServedByARunningSimulatorIsRefused) {
  testing_support::TempEnv env;
  // This test process stands for the simulator that serves COM7.
  ASSERT_TRUE(sim::ClaimPort("COM7", "/dev/pts/70"));
  // The free COM8 comes first on purpose: if ports were taken one by one, it would already be in
  // the map when COM7 is refused. The time limit ends the run should it serve after all.
  SimRun run = RunSim("k9300 --port COM8 --port COM7 --seconds 1");
  EXPECT_EQ(run.status, 2);
  // ClaimPort notes the calling process as the owner, so the id in the message must be this test's
  // own.
  EXPECT_NE(run.output.find("COM7 is served by a running simulator (process " + std::to_string(getpid())),
            std::string::npos)
      << run.output;
  auto map = platform::ReadPortMap();
  EXPECT_EQ(map["COM7"], "/dev/pts/70");
  EXPECT_EQ(map.count("COM8"), 0u) << "refused before anything is served";
  sim::ReleasePort("COM7");
}

TEST(VelmoraSimServing, APortTheProgramsCannotReachIsAnnouncedWithAWarning) {
  testing_support::TempEnv env;
  // A full warning is beyondLists, the port name and one of the two endings. The cases sit on both
  // sides of each limit: COM20 gives none, COM21 the first ending, COM100 still the first, COM101
  // the second.
  const std::string beyondLists =
      "velmora-sim: warning: Brenlow's port lists and Tamsel's RS485 port list stop at COM20 and do not offer ";
  const std::string advanced = "; Brenlow's advanced form takes it typed in its port box";
  const std::string reaches = advanced + ", and Tamsel's device search (COM1 to COM100) reaches it.";
  const std::string neverReaches = advanced + ", but Tamsel's device search (COM1 to COM100) never reaches it.";
  struct Case {
    const char* arguments;
    const char* follows;  // in the line the warning follows
    std::string warning;  // empty: none
  } cases[] = {
      {"k9300 --port COM7", "Use port COM7.", ""},
      {"stack --port COM20", "Use port COM20.", ""},
      {"stack --port COM21", "Use port COM21.", beyondLists + "COM21" + reaches},
      {"k9300 --port COM100", "Use port COM100.", beyondLists + "COM100" + reaches},
      {"k9300 --port COM101", "Use port COM101.", beyondLists + "COM101" + neverReaches},
      {"k9300 --port COM207", "Use port COM207.", beyondLists + "COM207" + neverReaches},
      {"k9300 --port COM22 --port COM8", "Use port COM22.", beyondLists + "COM22" + reaches},
      {"stack --port COM9 --reference COM1", "Simulated reference instrument on COM1 (", ""},
      {"stack --port COM10 --reference COM5", "Simulated reference instrument on COM5 (",
       "velmora-sim: warning: Brenlow reads the reference instrument on COM1 only, never on COM5."},
  };
  // All cases run at once on one port map, so a port may appear in only one row; a new row needs
  // ports no other row uses.
  std::vector<std::string> arguments;
  for (const auto& c : cases) arguments.push_back(c.arguments);
  const std::vector<SimRun> runs = ServeForASecond(arguments);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.arguments);
    EXPECT_EQ(runs[i].status, 0) << "it serves all the same";
    const std::vector<std::string> lines = Lines(runs[i].output);
    auto follows = std::find_if(lines.begin(), lines.end(),
                                [&c](const std::string& line) { return line.find(c.follows) != std::string::npos; });
    ASSERT_NE(follows, lines.end()) << runs[i].output;
    // Counted over the whole output, so a warning in the wrong place, or a second one for COM8 in
    // the row that serves COM22 and COM8, fails too.
    const auto warnings = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
      return line.rfind("velmora-sim: warning: ", 0) == 0;
    });
    if (c.warning.empty()) {
      EXPECT_EQ(warnings, 0) << runs[i].output;
    } else {
      EXPECT_EQ(warnings, 1) << runs[i].output;
      // Must stay an ASSERT: follows[1] below would read past the end if the announcement were the
      // last line.
      ASSERT_NE(follows + 1, lines.end()) << runs[i].output;
      EXPECT_EQ(follows[1], c.warning);
    }
  }
}

TEST(VelmoraSimServing, TheAnnouncementNamesWhatIsServed) {
  testing_support::TempEnv env;
  struct Case {
    const char* arguments;
    // Stops at the opening parenthesis, as what follows it is not compared. Rows without --network
    // expect the default 40, and two networks turn the wording plural.
    const char* announced;  // the first line up to the port
  } cases[] = {
      {"k9300 --port COM7", "Simulated K9300 transmitter (product 930D) at network 40 on COM7 ("},
      {"k9300 --port COM8 --network 45 --network 50",
       "Simulated K9300 transmitters (product 930D) at networks 45, 50 on COM8 ("},
      {"k9300 --port COM9 --product T800 --modular", "Simulated T800 modular instrument at network 40 on COM9 ("},
      {"k9300 --port COM10 --product 932B", "Simulated K9300 transmitter (product 932B) at network 40 on COM10 ("},
      {"stack --port COM11", "Simulated module stack on COM11 ("},
      {"stack --port COM12 --product T800", "Simulated T800 stack on COM12 ("},
      {"stack --port COM13 --update-stack 2", "Simulated 930A stack on COM13 ("},
  };
  std::vector<std::string> arguments;
  for (const auto& c : cases) arguments.push_back(c.arguments);
  const std::vector<SimRun> runs = ServeForASecond(arguments);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].arguments);
    EXPECT_EQ(runs[i].status, 0);
    // rfind with position 0 can match only at the very start, so anything printed ahead of the
    // announcement fails the case.
    EXPECT_EQ(runs[i].output.rfind(cases[i].announced, 0), 0u) << runs[i].output;
  }
}

}  // namespace
