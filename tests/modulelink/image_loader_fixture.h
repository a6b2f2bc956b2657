#pragma once
// A link loading S-record images into a simulated stack, with scripted boxes, the
// fast clock and a progress bar that remembers every value it was given.

#include <fstream>
#include <string>
#include <vector>

#include "modulelink/progress.h"
#include "platform/profile.h"
#include "tests/modulelink/commands_fixture.h"

namespace loader_test {

using sim::Bytes;

inline std::string Fixture(const std::string& name) {
  return std::string(VELMORA_FIXTURES) + "/srecord/" + name;
}

inline Bytes ReadBinary(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class RecordingProgress : public ProgressSink {
 public:
  void SetProgress(int percent) override { values.push_back(percent); }
  std::vector<int> values;
  // Starts and ends at 0, never goes back, stays within 0..100.
  bool Sound() const {
    if (values.empty() || values.front() != 0 || values.back() != 0) return false;
    for (size_t i = 1; i + 1 < values.size(); ++i) {
      if (values[i] < values[i - 1] || values[i] > 100) return false;
    }
    return true;
  }
  bool Reached100() const {
    for (int v : values) {
      if (v == 100) return true;
    }
    return false;
  }
};

// Module addresses of the default stack.
constexpr uint8_t kComm = 40;
constexpr uint8_t kQpi = 64;
constexpr uint8_t kQvi = 65;

constexpr uint8_t kRamWrite = 0x22;
constexpr uint8_t kFlashWrite = 0x26;
constexpr uint8_t kMemory = 0x62;

class LoaderTest : public commands_test::StackTest {
 protected:
  testing_support::ScriptedUi ui;
  RecordingProgress progress;

  void SetUp() override {
    StackTest::SetUp();
    Productize(0, "");
  }
  void TearDown() override {
    Productize(0, "");
    StackTest::TearDown();
  }

  // The settings the failure texts read.
  static void Productize(int close, const std::string& module) {
    auto profile = platform::OpenProfile("Brenlow");
    profile->WriteInt("Addressing", "ProductizeClose", close);
    profile->WriteString("Product", "CurrModule", module);
  }

  // The default stack with the pressure module in its bootstrap loader at its fixed
  // address, so that it takes RAM writes; list entries 0, 1, 2 are modules 40, 64, 65.
  void StartStack(int qpiEepromKB = 32) {
    auto modules = sim::StackSim::DefaultStack();
    modules[1].active = 'B';
    modules[1].loaderDropsAddress = false;
    modules[1].eepromKB = qpiEepromKB;
    Start(modules);
    AddEntry(kComm);
    AddEntry(kQpi);
    AddEntry(kQvi);
    link.CurrentPort = "COM3";
  }
  static constexpr int kQpiIndex = 1;

  // Brings the pressure module to an open flash update, as the steps before a flash load do.
  void OpenFlash() {
    ASSERT_TRUE(link.JumpToMem(kQpiIndex));
    ASSERT_TRUE(link.UpdateFlash(kQpiIndex, 0));
    Server().ClearRequests();
  }

  // The requests with this Cmd1 (and Cmd2 when given).
  std::vector<Bytes> RequestsWith(uint8_t cmd1, int cmd2 = -1) {
    std::vector<Bytes> found;
    for (const Bytes& r : Requests()) {
      if (r.size() > kCmd2 && r[kCmd1] == cmd1 && (cmd2 < 0 || r[kCmd2] == cmd2)) found.push_back(r);
    }
    return found;
  }
  // The memory addresses of those requests (data bytes 2..5).
  std::vector<uint32_t> AddressesOf(const std::vector<Bytes>& requests) {
    std::vector<uint32_t> addresses;
    for (const Bytes& r : requests) {
      uint32_t a = 0;
      for (int i = 3; i >= 0; --i) a = a << 8 | r.at(kData + 2 + static_cast<size_t>(i));
      addresses.push_back(a);
    }
    return addresses;
  }

  // An injected status fault on writes with this Cmd1.
  void FailWrites(uint8_t cmd1, int times, int skip = 0, uint8_t istat = 0x04) {
    sim::Fault fault;
    fault.kind = sim::Fault::Kind::IStat;
    fault.code = istat;
    fault.times = times;
    fault.cmd1 = cmd1;
    fault.skip = skip;
    Server().AddFault(fault);
  }
};

}  // namespace loader_test
