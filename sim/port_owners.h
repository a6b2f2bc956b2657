#pragma once
// Which simulator process serves each port-map entry that velmora-sim wrote.
// The notes live in "Ports.owners" beside the port map, which the programs
// never read; a simulator killed outright leaves its entries behind, and the
// next velmora-sim clears those whose process is gone, so that a COM name never
// leads to a terminal some unrelated program has since been given. Each note keeps
// the mapping its entry replaced, so that a port the user had mapped gets that
// mapping back, however its simulator ended.

#include <optional>
#include <string>
#include <vector>

namespace sim {

struct PortOwner {
  std::string comName;     // "COM7"
  std::string devicePath;  // what the entry pointed at
  long pid = 0;
  unsigned long long startTime = 0;  // the process's start, so that a reused pid is not taken for it
  std::optional<std::string> replacedPath;  // the user's mapping it replaced; nothing: the port was unmapped
};

std::string PortOwnersPath();
std::vector<PortOwner> ReadPortOwners();

// Whether the process that made the entry still runs.
bool OwnerAlive(const PortOwner& owner);
// The running simulator that serves comName, if any.
std::optional<PortOwner> LiveOwner(const std::string& comName);

// Notes this process as comName's owner, with the mapping it replaces, then maps
// comName to devicePath in the port map.
bool ClaimPort(const std::string& comName, const std::string& devicePath, std::string* error = nullptr);
// Gives this process's entry back what it replaced (the user's mapping, or no entry)
// and takes its note away. An entry someone else has changed since stays as it is.
void ReleasePort(const std::string& comName);
// A note of a simulator that is gone, taken away with what became of its entry.
struct ClearedPort {
  PortOwner owner;
  bool leftAlone = false;  // someone had changed the entry since: it stays as it is
};
// The same for the entries of simulators that are gone; returns their notes.
std::vector<ClearedPort> ClearDeadPorts();

}  // namespace sim
