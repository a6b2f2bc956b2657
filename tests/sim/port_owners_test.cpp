// Port-map entries of simulators: a simulator killed outright leaves its entry,
// and the next velmora-sim takes it away; live simulators' entries stay. An entry
// goes back to what the simulator found: the user's own mapping, or none.

#include "sim/port_owners.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>

#include "platform/serial/port_map.h"
#include "tests/support/temp_env.h"

extern char** environ;

namespace {

// A velmora-sim process whose output is read line by line.
class SimProcess {
 public:
  explicit SimProcess(std::vector<std::string> args) {
    int out[2];
    EXPECT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    args.insert(args.begin(), VELMORA_SIM);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&pid_, VELMORA_SIM, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    out_ = ::fdopen(out[0], "r");
  }
  ~SimProcess() {
    End(SIGKILL);
    if (out_) std::fclose(out_);
  }

  // Reads output up to the line that starts with prefix; everything read so far.
  std::string ReadUntil(const std::string& prefix) {
    char line[512];
    while (std::fgets(line, sizeof line, out_)) {
      output_ += line;
      if (std::string(line).rfind(prefix, 0) == 0) break;
    }
    return output_;
  }

  int End(int signal) {
    if (pid_ <= 0) return -1;
    ::kill(pid_, signal);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = 0;
    return status;
  }

 private:
  pid_t pid_ = 0;
  FILE* out_ = nullptr;
  std::string output_;
};

TEST(PortOwners, AKilledSimulatorsEntryIsClearedByTheNextOne) {
  testing_support::TempEnv env;
  SimProcess killed({"stack", "--port", "COM7"});
  ASSERT_NE(killed.ReadUntil("Simulated").find("Use port COM7"), std::string::npos);
  const std::string device = platform::ReadPortMap()["COM7"];
  ASSERT_FALSE(device.empty());
  ASSERT_TRUE(sim::LiveOwner("COM7"));
  killed.End(SIGKILL);
  EXPECT_EQ(platform::ReadPortMap()["COM7"], device) << "nothing ran to take it away";
  EXPECT_FALSE(sim::LiveOwner("COM7"));

  SimProcess next({"stack", "--port", "COM8"});
  const std::string said = next.ReadUntil("Simulated");
  EXPECT_NE(said.find("Removed COM7 from the port map: its simulator is gone."), std::string::npos) << said;
  auto map = platform::ReadPortMap();
  EXPECT_EQ(map.count("COM7"), 0u);
  ASSERT_EQ(map.count("COM8"), 1u);
  ASSERT_TRUE(sim::LiveOwner("COM8"));

  // Ended in the ordinary way it takes its own entry and note away.
  int status = next.End(SIGTERM);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(platform::ReadPortMap().empty());
  EXPECT_TRUE(sim::ReadPortOwners().empty());
}

// A user's own port map that maps COM201, a port the tests serve, and leaves COM7
// unmapped (its line outside [Ports] is not an entry).
const char kUsersMap[] =
    "# the bench\n"
    "[Ports]\n"
    "COM5=/dev/ttyUSB0\n"
    "COM201=/dev/ttyUSB9\n"
    "[Serial]\n"
    "COM7=/dev/ttyACM0\n";

void WriteUsersMap() {
  std::filesystem::create_directories(platform::VelmoraConfigFolder());
  std::ofstream(platform::PortMapPath(), std::ios::binary) << kUsersMap;
}

std::string MapText() {
  std::ifstream in(platform::PortMapPath(), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(PortOwners, TheUsersMappingComesBackWhenTheSimulatorEndsOrIsKilled) {
  for (const bool killed : {false, true}) {
    SCOPED_TRACE(killed ? "killed, cleared by the next simulator" : "ended");
    testing_support::TempEnv env;
    WriteUsersMap();
    SimProcess served({"k9300", "--port", "COM201", "--port", "COM7"});
    served.ReadUntil("Simulated");
    ASSERT_NE(served.ReadUntil("Simulated").find("Use port COM7"), std::string::npos);
    auto map = platform::ReadPortMap();
    ASSERT_EQ(map.count("COM201"), 1u);
    ASSERT_NE(map["COM201"], "/dev/ttyUSB9") << "served on the simulator's terminal";
    ASSERT_EQ(map.count("COM7"), 1u);
    // Another simulator that starts and ends meanwhile rewrites the notes.
    ASSERT_TRUE(sim::ClaimPort("COM9", "/dev/pts/90"));
    sim::ReleasePort("COM9");

    if (killed) {
      served.End(SIGKILL);
      SimProcess next({"stack", "--port", "COM8"});
      const std::string said = next.ReadUntil("Simulated");
      EXPECT_NE(said.find("Mapped COM201 back to /dev/ttyUSB9: its simulator is gone."), std::string::npos) << said;
      EXPECT_NE(said.find("Removed COM7 from the port map: its simulator is gone."), std::string::npos) << said;
      EXPECT_EQ(next.End(SIGTERM), 0);
    } else {
      EXPECT_EQ(served.End(SIGTERM), 0);
    }
    EXPECT_EQ(MapText(), kUsersMap) << "COM201 the user's again, COM7 unmapped again, the rest untouched";
    EXPECT_TRUE(sim::ReadPortOwners().empty());
  }
}

// The next simulator says what it did with a killed one's entry: an entry changed
// since is left alone, and said so. Before the mend it said "Mapped ... back".
TEST(PortOwners, TheNextSimulatorSaysItLeftAChangedEntryAlone) {
  testing_support::TempEnv env;
  WriteUsersMap();
  SimProcess killed({"stack", "--port", "COM201"});
  killed.ReadUntil("Simulated");
  killed.End(SIGKILL);
  ASSERT_TRUE(platform::WritePortMapEntry("COM201", "/dev/ttyUSB3"));

  SimProcess next({"stack", "--port", "COM8"});
  const std::string said = next.ReadUntil("Simulated");
  EXPECT_NE(said.find("Left COM201 alone in the port map: its simulator is gone, and someone has changed the "
                      "entry since."),
            std::string::npos)
      << said;
  EXPECT_EQ(said.find("Mapped COM201"), std::string::npos) << said;
  EXPECT_EQ(next.End(SIGTERM), 0);
  EXPECT_EQ(platform::ReadPortMap()["COM201"], "/dev/ttyUSB3");
  EXPECT_TRUE(sim::ReadPortOwners().empty());
}

TEST(PortOwners, AnEntryGoesBackOnlyWhileItStillLeadsToTheSimulator) {
  // What happens to COM201's entry while this process serves it.
  struct Case {
    const char* meanwhile;
    std::function<bool()> change;
    std::optional<std::string> after;  // nothing: unmapped
  } cases[] = {
      {"nothing", [] { return true; }, "/dev/ttyUSB9"},
      {"served again on a second terminal (a stack and its reference instrument on one name)",
       [] { return sim::ClaimPort("COM201", "/dev/pts/71"); }, "/dev/ttyUSB9"},
      {"pointed elsewhere", [] { return platform::WritePortMapEntry("COM201", "/dev/ttyUSB3"); }, "/dev/ttyUSB3"},
      {"removed", [] { return platform::RemovePortMapEntry("COM201"); }, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.meanwhile);
    testing_support::TempEnv env;
    WriteUsersMap();
    ASSERT_TRUE(sim::ClaimPort("COM201", "/dev/pts/70"));
    ASSERT_TRUE(c.change());
    sim::ReleasePort("COM201");
    auto map = platform::ReadPortMap();
    if (c.after) {
      EXPECT_EQ(map["COM201"], *c.after);
    } else {
      EXPECT_EQ(map.count("COM201"), 0u);
    }
    EXPECT_EQ(map["COM5"], "/dev/ttyUSB0");
    EXPECT_TRUE(sim::ReadPortOwners().empty());
  }
}

TEST(PortOwners, AMappingIsNeverLostToAFileThatCannotBeWritten) {
  testing_support::TempEnv env;
  WriteUsersMap();
  // Notes that cannot be written: the port is not taken, and the map stays as it was.
  std::filesystem::create_directory(sim::PortOwnersPath());
  std::string error;
  EXPECT_FALSE(sim::ClaimPort("COM201", "/dev/pts/70", &error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(MapText(), kUsersMap);
  std::filesystem::remove(sim::PortOwnersPath());

  // A map that cannot be read at the end: the note stays, so that the mapping can
  // still be given back once the map is whole again.
  ASSERT_TRUE(sim::ClaimPort("COM201", "/dev/pts/70"));
  const std::string map = platform::PortMapPath();
  std::filesystem::rename(map, map + ".away");
  std::filesystem::create_directory(map);
  sim::ReleasePort("COM201");
  EXPECT_EQ(sim::ReadPortOwners().size(), 1u);
  std::filesystem::remove(map);
  std::filesystem::rename(map + ".away", map);
  sim::ReleasePort("COM201");
  EXPECT_EQ(MapText(), kUsersMap);
  EXPECT_TRUE(sim::ReadPortOwners().empty());
}

TEST(PortOwners, OnlyEntriesOfProcessesThatAreGoneAreCleared) {
  testing_support::TempEnv env;
  ASSERT_TRUE(sim::ClaimPort("COM3", "/dev/pts/30"));  // this process: alive
  auto self = sim::LiveOwner("COM3");
  ASSERT_TRUE(self);
  // Another note with this process's id but another start: its process is gone and
  // the id was given again. And one whose entry has been pointed elsewhere since.
  ASSERT_TRUE(platform::WritePortMapEntry("COM4", "/dev/pts/40"));
  ASSERT_TRUE(platform::WritePortMapEntry("COM5", "/dev/ttyUSB0"));
  {
    std::ofstream notes(sim::PortOwnersPath(), std::ios::app);
    notes << "COM4 " << self->pid << ' ' << self->startTime + 1 << " /dev/pts/40\n";
    notes << "COM5 999999999 1 /dev/pts/50\n";
  }
  std::vector<std::pair<std::string, bool>> cleared;
  for (const auto& [gone, leftAlone] : sim::ClearDeadPorts()) cleared.emplace_back(gone.comName, leftAlone);
  EXPECT_EQ(cleared, (std::vector<std::pair<std::string, bool>> {{"COM4", false}, {"COM5", true}}));
  auto map = platform::ReadPortMap();
  EXPECT_EQ(map["COM3"], "/dev/pts/30");
  EXPECT_EQ(map.count("COM4"), 0u);
  EXPECT_EQ(map["COM5"], "/dev/ttyUSB0") << "an entry changed since is not the simulator's any more";
  ASSERT_EQ(sim::ReadPortOwners().size(), 1u);

  // Releasing leaves an entry someone else has changed since.
  ASSERT_TRUE(platform::WritePortMapEntry("COM3", "/dev/ttyUSB1"));
  sim::ReleasePort("COM3");
  EXPECT_EQ(platform::ReadPortMap()["COM3"], "/dev/ttyUSB1");
  EXPECT_TRUE(sim::ReadPortOwners().empty());
}

}  // namespace
