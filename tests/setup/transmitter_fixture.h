#pragma once
// What the tests of the setup program's feature dialogs share: a private settings
// folder, the fast clock, an installed application state, a scripted Ui, and a
// simulated K9300 on COM3 that the settings point the dialogs at, as the device
// search leaves them.

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>

#include "platform/clock.h"
#include "platform/profile.h"
#include "platform/pump.h"
#include "sim/k9300_sim.h"
#include "sim/sim_port.h"
#include "tests/support/scripted_ui.h"
#include "tests/support/temp_env.h"
#include "xmtrlink/xmtr_app_state.h"

namespace setup_test {

// 2023-11-14 22:13:20 UTC.
constexpr std::time_t kStartTime = 1700000000;

inline sim::K9300Config TwoSensors() {
  sim::K9300Config config;
  config.sensors = 2;
  return config;
}

class TransmitterTest : public ::testing::Test {
 protected:
  testing_support::TempEnv env;
  testing_support::ScriptedUi ui;
  platform::FastClock clock {kStartTime};
  XmtrAppState app;
  std::unique_ptr<sim::K9300Sim> device;
  std::unique_ptr<sim::SimPort> port;

  TransmitterTest() {
    setenv("TZ", "UTC", 1);
    tzset();
    platform::SetProfileFactory({});
    platform::SetClock(&clock);
    SetXmtrApp(&app);
    app.SetBaudText("115200");
    app.WriteSetting("Port", "COM3");
    app.WriteSetting("CommBoardAddress", "40");
    app.WriteSetting("QPIAddress", "64");
    app.WriteSetting("CommModule", "40");
  }
  ~TransmitterTest() override {
    platform::SetPumpHooks({});
    port.reset();
    SetXmtrApp(nullptr);
    platform::SetClock(nullptr);
    platform::SetProfileFactory({});
  }

  // Serves a transmitter on COM3; a two-sensor device is also what the search found.
  void StartDevice(sim::K9300Config config = {}) {
    app.TwoSensorDevice = config.sensors >= 2 ? 1 : 0;
    port.reset();
    device = std::make_unique<sim::K9300Sim>(config);
    port = std::make_unique<sim::SimPort>(*device, "COM3");
    ASSERT_TRUE(port->Ok());
  }
  sim::PtyServer& Server() { return port->Server(); }

  // Runs look at every drain of the message queue, as the user acting meanwhile.
  static void WhilePumping(std::function<void()> look) {
    platform::SetPumpHooks({std::move(look), {}, {}});
  }
};

}  // namespace setup_test
