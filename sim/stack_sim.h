#pragma once
// A simulated module stack: the communication module on the line and the modules
// behind it on the internal network, each answering the commands addressed to it.

#include <mutex>
#include <string>
#include <vector>

#include "sim/pty_server.h"

namespace sim {

struct SimModule {
  uint8_t net = 40;
  uint8_t bridge = 128;
  uint8_t address = 40;  // module address on the internal network
  char active = 'F';
  std::string ownerSerial = "Q1234567";
  std::string mySerial = "M0000001";
  uint8_t moduleClass = 1;
  uint8_t moduleType = 0;
  uint8_t hw = 1;
  uint8_t memMap = 1;
  std::string firmware = "1.0.0";
};

class StackSim : public FrameDevice {
 public:
  // modules[0] is the communication module, the one directly on the line.
  explicit StackSim(std::vector<SimModule> modules);

  std::optional<Bytes> Answer(const Bytes& request) override;

  // A typical stack: communication module at 40, pressure module at 64, voltage/current at 65.
  static std::vector<SimModule> DefaultStack();

  std::vector<SimModule> Modules() const;

 protected:
  // The module a request is for, or nullptr when none answers.
  SimModule* Addressee(const Bytes& request);
  // A reply frame to request with the given data (IStat first) and GStat.
  Bytes Reply(const Bytes& request, const SimModule& from, const Bytes& data, uint8_t gstat = 0) const;
  Bytes IdentifyData(const SimModule& module) const;

  mutable std::mutex mutex_;
  std::vector<SimModule> modules_;
};

}  // namespace sim
