#pragma once
// The productization steps against a simulated stack on "COM5" and the bench's
// reference instrument on "COM1", with scripted boxes, the fast clock and settings
// kept in memory for one test.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/folders.h"
#include "platform/profile.h"
#include "programmer/brenlow_app.h"
#include "sim/reference_sim.h"
#include "sim/sim_port.h"
#include "sim/stack_sim.h"
#include "tests/support/reply_aware_clock.h"
#include "tests/support/scripted_ui.h"
#include "tests/support/temp_env.h"

namespace productize_test {

using sim::Bytes;

// Hands every opener of the program's profile the one test's settings.
class SharedProfile : public platform::Profile {
 public:
  explicit SharedProfile(std::shared_ptr<platform::MemoryProfile> values) : values_(std::move(values)) {}
  std::string GetString(const std::string& s, const std::string& n, const std::string& f) override {
    return values_->GetString(s, n, f);
  }
  int GetInt(const std::string& s, const std::string& n, int f) override { return values_->GetInt(s, n, f); }
  bool WriteString(const std::string& s, const std::string& n, const std::string& v) override {
    return values_->WriteString(s, n, v);
  }
  bool WriteInt(const std::string& s, const std::string& n, int v) override { return values_->WriteInt(s, n, v); }

 private:
  std::shared_ptr<platform::MemoryProfile> values_;
};

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

inline void WriteFile(const std::string& path, const std::string& content) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

inline Bytes Slice(const Bytes& bytes, size_t at, size_t count) {
  return Bytes(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + count));
}

class BenchTest : public ::testing::Test {
 public:  // the cases of a table reach the fixture
  testing_support::TempEnv env;
  testing_support::ReplyAwareClock clock {1700000000};
  std::shared_ptr<platform::MemoryProfile> settings = std::make_shared<platform::MemoryProfile>();
  ProductizeState state;
  std::unique_ptr<sim::StackSim> stack;
  std::unique_ptr<sim::SimPort> port;
  sim::ReferenceSim reference {0.5f};
  std::unique_ptr<sim::SimPort> com1;

  void SetUp() override {
    platform::SetClock(&clock);
    platform::SetProfileFactory([this](const std::string&) { return std::make_unique<SharedProfile>(settings); });
  }
  void TearDown() override {
    clock.Forget();
    port.reset();
    com1.reset();
    platform::SetProfileFactory(nullptr);
    platform::SetClock(nullptr);
  }

  // Serves the stack on com and the reference on "COM1"; the product's state
  // points at com.
  void Serve(std::vector<sim::SimModule> modules, const std::string& com = "COM5") {
    clock.Forget();
    port.reset();
    stack = std::make_unique<sim::StackSim>(std::move(modules));
    port = std::make_unique<sim::SimPort>(*stack, com);
    ASSERT_TRUE(port->Ok());
    if (!com1) {
      com1 = std::make_unique<sim::SimPort>(reference, "COM1");
      ASSERT_TRUE(com1->Ok());
    }
    clock.Follow({&port->Server(), &com1->Server()});
    state.CurrentPort = com;
  }
  sim::PtyServer& Stack() { return port->Server(); }
  sim::PtyServer& Reference() { return com1->Server(); }
  std::string Folder() const { return env.Root() + "/work"; }
};

}  // namespace productize_test
