#pragma once
// One disturbed reply at a time during an automatic update of the firmware set's
// stack, for the windows that run one: module 64 (class 0, type 0) runs older
// firmware and takes the list's area-A image; module 65 (type 1) and the
// communication module run the list's firmware. The handing-out of temporary
// addresses gives 64 address 96 and 65 address 95.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "sim/pty_server.h"
#include "sim/stack_sim.h"

namespace line_faults {

// A fault and the status at which it goes in, the first time that shows; an
// empty status: from the start of the run.
struct ArmedFault {
  std::string armedAt;
  sim::Fault fault;
};

struct LineFault {
  std::string name;
  std::vector<ArmedFault> faults;
  // The box the run fails with; empty: the run brings every module up to date with
  // its own images and says so.
  std::string box;
};

inline void PrintTo(const LineFault& c, std::ostream* os) { *os << c.name; }

inline std::string TestName(const std::string& name) {
  std::string text;
  for (char c : name) text += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return text;
}

// Puts each fault of a case into server once its status shows.
class FaultArmer {
 public:
  FaultArmer(sim::PtyServer& server, const std::vector<ArmedFault>& faults) : server_(server), faults_(faults) {
    Status("");
  }
  void Status(const std::string& status) {
    for (const ArmedFault& f : faults_) {
      if (f.armedAt == status && armed_.insert(&f).second) server_.AddFault(f.fault);
    }
  }

 private:
  sim::PtyServer& server_;
  const std::vector<ArmedFault>& faults_;
  std::set<const ArmedFault*> armed_;
};

// One byte before the reply to the next `times` requests with cmd1 to module.
inline sim::Fault Noise(uint8_t byte, int module, int times = 1, int cmd1 = 0x02, int skip = 0) {
  sim::Fault fault;
  fault.kind = sim::Fault::Kind::LeadingBytes;
  fault.code = byte;
  fault.length = 1;
  fault.times = times;
  fault.cmd1 = cmd1;
  fault.module = module;
  fault.skip = skip;
  return fault;
}

// The cases of a window whose handing-out of temporary addresses follows
// handingOutStatus and whose scan of the whole stack follows inventoryStatus.
inline std::vector<LineFault> LineFaults(const std::string& handingOutStatus, const std::string& inventoryStatus) {
  std::vector<LineFault> cases;
  // One byte before the communication module's first identify reply (the one it
  // is listed alone by) and before each identify reply of the scan: each reply is
  // asked for once more, and every module is listed whole.
  for (uint8_t byte : {0x00, 0x55}) {
    cases.push_back({std::string(byte ? "noise 0x55" : "noise 0x00") + " before each module's identify reply",
                     {{"", Noise(byte, 40)},
                      {inventoryStatus, Noise(byte, 40)},
                      {inventoryStatus, Noise(byte, 96)},
                      {inventoryStatus, Noise(byte, 95)}},
                     ""});
  }
  // Both replies disturbed: the module is listed without an identity.
  cases.push_back({"noise before both of module 95's identify replies",
                   {{inventoryStatus, Noise(0x55, 95, 2)}},
                   "ERROR Incomplete identify reply from module address 95"});
  sim::Fault unanswered;
  unanswered.kind = sim::Fault::Kind::NoReply;
  unanswered.cmd1 = 0x02;
  unanswered.module = 96;
  cases.push_back({"module 96's identify unanswered",
                   {{inventoryStatus, unanswered}},
                   "ERROR retrieving stack inventory: no module at temporary address 96"});
  // The reply to the first temporary address shifted (the broadcast to fixed
  // addresses goes first): module 64 took 96, and 65 still waits at 0.
  cases.push_back({"noise before the first temporary address's reply",
                   {{handingOutStatus, Noise(0x00, 0, 1, 0x21, 1)}},
                   "ERROR assigning temporary addresses: garbled reply for address 96"});
  return cases;
}

// Each module holds only its own kind's firmware and images: a firmware image
// names its kind ("firmware 00"), and the area-A image is the type-0 module's alone.
inline void ExpectOnlyOwnImages(sim::StackSim& stack) {
  const std::string areaImage = "eeprom A ";
  for (const auto& m : stack.Modules()) {
    SCOPED_TRACE("module " + std::to_string(m.address));
    const sim::Bytes flash = stack.Flash(m.address);
    const std::string text(flash.begin(), flash.end());
    const std::string own = "firmware " + std::to_string(m.moduleClass) + std::to_string(m.moduleType);
    for (size_t at = text.find("firmware "); at != std::string::npos; at = text.find("firmware ", at + 1)) {
      EXPECT_EQ(text.substr(at, own.size()), own);
    }
    if (m.moduleClass != 0 || m.moduleType != 0) {
      const sim::Bytes area = stack.Eeprom(m.address, 0xA);
      EXPECT_EQ(std::search(area.begin(), area.end(), areaImage.begin(), areaImage.end()), area.end());
    }
  }
}

}  // namespace line_faults
