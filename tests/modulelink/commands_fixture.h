#pragma once
// A link talking to a simulated stack on a pseudo-terminal, for the command tests.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "modulelink/module_link.h"
#include "platform/clock.h"
#include "sim/sim_port.h"
#include "sim/stack_sim.h"
#include "tests/support/guarded.h"
#include "tests/support/patient_clock.h"
#include "tests/support/scripted_ui.h"
#include "tests/support/temp_env.h"

namespace commands_test {

using sim::Bytes;

// Bit-by-bit CRC-16/XMODEM, independent of the table the link uses.
inline uint16_t ReferenceCrc(const Bytes& bytes) {
  uint16_t crc = 0;
  for (uint8_t b : bytes) {
    crc ^= static_cast<uint16_t>(b << 8);
    for (int i = 0; i < 8; ++i) crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return crc;
}

// A request as it must be on the wire: the bytes given with the CRC filled in at
// bytes 10 and 11 over bytes 0..9 and 12..end.
inline Bytes Sealed(Bytes frame) {
  Bytes covered(frame.begin(), frame.begin() + 10);
  covered.insert(covered.end(), frame.begin() + 12, frame.end());
  uint16_t crc = ReferenceCrc(covered);
  frame[10] = static_cast<uint8_t>(crc);
  frame[11] = static_cast<uint8_t>(crc >> 8);
  return frame;
}

inline Bytes Slice(const Bytes& bytes, size_t at, size_t count) {
  return Bytes(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + count));
}

inline stModule Entry(uint8_t net, uint8_t bridge, uint8_t module) {
  stModule m;
  m.NET = net;
  m.BRI = bridge;
  m.MOD = module;
  return m;
}

// Answers every request with the same status bytes and data, as the module the
// request names.
class CannedDevice : public sim::FrameDevice {
 public:
  testing_support::Guarded<uint8_t> gstat {0};
  testing_support::Guarded<Bytes> data {Bytes {0}};  // IStat first

  std::optional<Bytes> Answer(const Bytes& request) override {
    const bool extended = request[1] & 1;
    const Bytes data = this->data.Get();
    const uint8_t gstat = this->gstat.Get();
    Bytes reply;
    reply.reserve(kFrameSize);
    for (uint8_t b : {uint8_t {0x80}, request[1], static_cast<uint8_t>(data.size()), uint8_t {0}, uint8_t {0},
                      request[5], request[6], request[7], gstat, uint8_t {0}, uint8_t {0}, uint8_t {0}}) {
      reply.push_back(b);
    }
    reply.insert(reply.end(), data.begin(), data.end());
    if (extended) {
      Bytes block = Slice(request, 12 + request[2], 6);
      for (int i : {3, 4, 5, 0, 1, 2}) reply.push_back(block[static_cast<size_t>(i)]);
    }
    sim::SealFrame(reply);
    return reply;
  }
};

class StackTest : public ::testing::Test {
 protected:
  testing_support::TempEnv env;
  testing_support::PatientClock clock;
  std::unique_ptr<sim::StackSim> stack;
  // Declared before the port, so that it outlives the server thread that asks it.
  CannedDevice canned;
  std::unique_ptr<sim::SimPort> port;
  CModuleLink link;

  void SetUp() override { platform::SetClock(&clock); }
  void TearDown() override {
    port.reset();
    platform::SetClock(nullptr);
  }

  void Start(std::vector<sim::SimModule> modules = sim::StackSim::DefaultStack()) {
    port.reset();
    stack = std::make_unique<sim::StackSim>(std::move(modules));
    Serve(*stack);
  }
  // Serves device on "COM5" in place of the stack.
  void Serve(sim::FrameDevice& device) {
    port.reset();  // its port map entry goes before the next one is written
    port = std::make_unique<sim::SimPort>(device, "COM5");
    ASSERT_TRUE(port->Ok());
    link.LinkPortName = "COM5";
    link.LongTimeout = 60;
  }
  sim::PtyServer& Server() { return port->Server(); }
  std::vector<Bytes> Requests() { return Server().Requests(); }
  Bytes LastRequest() {
    auto all = Requests();
    return all.empty() ? Bytes {} : all.back();
  }
  // Appends a list entry for a module of the default network and returns its index.
  int AddEntry(uint8_t module, uint8_t net = 40, uint8_t bridge = 128) {
    link.ModuleList.push_back(Entry(net, bridge, module));
    return static_cast<int>(link.ModuleList.size() - 1);
  }
};

}  // namespace commands_test
