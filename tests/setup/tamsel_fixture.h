#pragma once
// What Tamsel's window tests share: an offscreen QApplication, a private settings
// and port-map folder with every COM name from COM1 to COM100 mapped to nothing (an
// unmapped name would reach the host's /dev/ttyS<n-1>), the fast clock, an
// installed application state, a scripted Ui and the connect dialogs' memory
// as at program start.

#include <QApplication>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/clock.h"
#include "platform/profile.h"
#include "platform/serial/port_map.h"
#include "platform/ui.h"
#include "setup/connect_dialogs.h"
#include "setup/tamsel_app.h"
#include "tests/support/scripted_ui.h"
#include "tests/support/temp_env.h"
#include "tests/support/test_app.h"
#include "xmtrlink/xmtr_app_state.h"

namespace tamsel_test {

inline QApplication& App() {
  static const bool resources = (InitTamselResources(), true);
  (void)resources;
  return testing_support::TestApp("tamsel-test");
}

class TamselTest : public ::testing::Test {
 protected:
  testing_support::TempEnv env;
  platform::FastClock clock;
  XmtrAppState app;
  testing_support::ScriptedUi ui;

  TamselTest() {
    App();
    platform::SetAppTitle("Tamsel");
    platform::SetProfileFactory({});
    platform::SetClock(&clock);
    SetXmtrApp(&app);
    app.SetBaudText("115200");
    ConnectMemory() = {};
    // Written at once: an entry at a time would rewrite the file a hundred times.
    std::filesystem::create_directories(platform::VelmoraConfigFolder());
    std::ofstream map(platform::PortMapPath());
    map << "[Ports]\n";
    for (int n = 1; n <= 100; ++n) map << "COM" << n << "=" << env.Root() << "/no-port\n";
  }
  ~TamselTest() override {
    SetXmtrApp(nullptr);
    platform::SetClock(nullptr);
    platform::SetProfileFactory({});
  }

  // Tamsel's registry value, or "<missing>".
  static std::string Setting(const std::string& name) {
    return platform::OpenProfile("Tamsel")->GetString("Settings", name, "<missing>");
  }
  static void WriteSetting(const std::string& name, const std::string& value) {
    platform::OpenProfile("Tamsel")->WriteString("Settings", name, value);
  }
};

}  // namespace tamsel_test
