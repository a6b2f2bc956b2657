#pragma once
// Which simulator process serves each port-map entry that velmora-sim wrote.
// The notes live in "Ports.owners" beside the port map, which the programs
// never read; a simulator killed outright leaves its entries behind, and the
// next velmora-sim clears those whose process is gone, so that a COM name never
// leads to a terminal some unrelated program has since been given.

#include <optional>
#include <string>
#include <vector>

namespace sim {

struct PortOwner {
  std::string comName;     // "COM7"
  std::string devicePath;  // what the entry pointed at
  long pid = 0;
  unsigned long long startTime = 0;  // the process's start, so that a reused pid is not taken for it
};

std::string PortOwnersPath();
std::vector<PortOwner> ReadPortOwners();

// Whether the process that made the entry still runs.
bool OwnerAlive(const PortOwner& owner);
// The running simulator that serves comName, if any.
std::optional<PortOwner> LiveOwner(const std::string& comName);

// Maps comName to devicePath in the port map and notes this process as its owner.
bool ClaimPort(const std::string& comName, const std::string& devicePath, std::string* error = nullptr);
// Takes this process's entry and note away (an entry someone else has changed since stays).
void ReleasePort(const std::string& comName);
// Takes away the entries and notes of simulators that are gone; returns the names cleared.
std::vector<std::string> ClearDeadPorts();

}  // namespace sim
