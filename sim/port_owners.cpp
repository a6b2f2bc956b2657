#include "sim/port_owners.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/atomic_file.h"
#include "platform/bounded_read.h"
#include "platform/serial/port_map.h"

namespace sim {
namespace {

// Parts a note's device from the mapping it replaced. Notes written before the
// mapping was kept have none, and read as a port that was unmapped.
const char kReplacedMark = '\t';

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string Key(const std::string& comName) { return Upper(platform::StripDevicePrefix(comName)); }

// The start time of a process in clock ticks since boot, or 0 when it is gone.
unsigned long long StartTime(long pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return 0;
  // The name in parentheses may hold blanks and parentheses; the fields follow the last ')'.
  size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(stat.substr(close + 1));
  std::string field;
  // Fields 3 (state) to 21 come before the start time, field 22.
  for (int i = 3; i <= 21 && fields >> field; ++i) {
  }
  unsigned long long start = 0;
  fields >> start;
  return start;
}

// Holds the folder of the port map locked, so that simulators starting or ending
// together do not undo each other's edits of the map and the notes.
class FolderLock {
 public:
  FolderLock() {
    std::error_code ec;
    std::filesystem::create_directories(platform::VelmoraConfigFolder(), ec);
    fd_ = ::open(platform::VelmoraConfigFolder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
  }
  ~FolderLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  int fd_ = -1;
};

bool WriteOwners(const std::vector<PortOwner>& owners, std::string* error) {
  if (owners.empty()) {
    std::remove(PortOwnersPath().c_str());
    return true;
  }
  std::string text =
      "# COM name, process id, process start, device, and after a tab the mapping it replaced:"
      " the simulators serving the port map\n";
  for (const PortOwner& o : owners) {
    text += o.comName + ' ' + std::to_string(o.pid) + ' ' + std::to_string(o.startTime) + ' ' + o.devicePath;
    if (o.replacedPath) text += kReplacedMark + *o.replacedPath;
    text += '\n';
  }
  platform::FileError failure;
  if (platform::WriteFileAtomically(PortOwnersPath(), text, &failure)) return true;
  if (error) *error = failure.Text();
  return false;
}

enum class EntryFate { Kept, GivenBack, LeftAlone };

// Gives owner's entry back the mapping it replaced, or removes it, when it still
// points at the simulator's terminal; an entry someone has changed since is left
// alone. Kept when the map could not be read or written: the note stays for a
// later try.
EntryFate GiveEntryBack(const PortOwner& owner) {
  platform::FileError failure;
  auto map = platform::ReadPortMap(&failure);
  if (!failure.path.empty()) return EntryFate::Kept;
  auto it = map.find(Key(owner.comName));
  if (it == map.end() || it->second != owner.devicePath) return EntryFate::LeftAlone;
  const bool written = owner.replacedPath ? platform::WritePortMapEntry(owner.comName, *owner.replacedPath)
                                          : platform::RemovePortMapEntry(owner.comName);
  return written ? EntryFate::GivenBack : EntryFate::Kept;
}

}  // namespace

std::string PortOwnersPath() {
  return (std::filesystem::path(platform::VelmoraConfigFolder()) / "Ports.owners").string();
}

std::vector<PortOwner> ReadPortOwners() {
  std::vector<PortOwner> owners;
  std::string text;
  if (!platform::ReadRegularFile(PortOwnersPath(), text)) return owners;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    PortOwner o;
    if (!(fields >> o.comName >> o.pid >> o.startTime)) continue;
    std::getline(fields >> std::ws, o.devicePath);
    if (size_t mark = o.devicePath.find(kReplacedMark); mark != std::string::npos) {
      o.replacedPath = o.devicePath.substr(mark + 1);
      o.devicePath.erase(mark);
    }
    owners.push_back(o);
  }
  return owners;
}

bool OwnerAlive(const PortOwner& owner) {
  if (owner.pid <= 0) return false;
  const unsigned long long start = StartTime(owner.pid);
  return start != 0 && start == owner.startTime;
}

std::optional<PortOwner> LiveOwner(const std::string& comName) {
  for (const PortOwner& o : ReadPortOwners()) {
    if (o.comName == Key(comName) && OwnerAlive(o)) return o;
  }
  return std::nullopt;
}

bool ClaimPort(const std::string& comName, const std::string& devicePath, std::string* error) {
  FolderLock lock;
  platform::FileError failure;
  auto map = platform::ReadPortMap(&failure);
  if (!failure.path.empty()) {
    if (error) *error = failure.Text();
    return false;
  }
  const long pid = ::getpid();
  const auto mapped = map.find(Key(comName));
  PortOwner claim {Key(comName), devicePath, pid, StartTime(pid),
                   mapped != map.end() ? std::optional(mapped->second) : std::nullopt};
  std::vector<PortOwner> owners;
  for (const PortOwner& o : ReadPortOwners()) {
    if (o.comName != claim.comName) {
      owners.push_back(o);
    } else if (claim.replacedPath == o.devicePath) {
      // Served again over a simulator's entry: what that one replaced is what comes back.
      claim.replacedPath = o.replacedPath;
    }
  }
  owners.push_back(claim);
  // The note first: a mapping overwritten before its note is written could be lost.
  if (!WriteOwners(owners, error)) return false;
  if (!platform::WritePortMapEntry(comName, devicePath, &failure)) {
    if (error) *error = failure.Text();
    return false;
  }
  return true;
}

void ReleasePort(const std::string& comName) {
  FolderLock lock;
  const long pid = ::getpid();
  std::vector<PortOwner> owners;
  for (const PortOwner& o : ReadPortOwners()) {
    if (o.comName != Key(comName) || o.pid != pid || GiveEntryBack(o) == EntryFate::Kept) owners.push_back(o);
  }
  WriteOwners(owners, nullptr);
}

std::vector<ClearedPort> ClearDeadPorts() {
  FolderLock lock;
  std::vector<ClearedPort> cleared;
  std::vector<PortOwner> owners;
  for (const PortOwner& o : ReadPortOwners()) {
    const EntryFate fate = OwnerAlive(o) ? EntryFate::Kept : GiveEntryBack(o);
    if (fate == EntryFate::Kept) {
      owners.push_back(o);
    } else {
      cleared.push_back({o, fate == EntryFate::LeftAlone});
    }
  }
  if (!cleared.empty()) WriteOwners(owners, nullptr);
  return cleared;
}

}  // namespace sim
