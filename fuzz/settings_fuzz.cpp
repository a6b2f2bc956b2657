// Any bytes as the settings files Brenlow.conf and Tamsel.conf, read through the
// programs' own settings code: the readers end, and what they take stays in range.

#include <QSettings>
#include <QString>
#include <filesystem>
#include <fstream>

#include "fuzz/fuzz_support.h"
#include "platform/qt/qt_services.h"
#include "board_address/board_address.h"
#include "programmer/main_window_steps.h"
#include "setup/settings_converters.h"
#include "xmtrlink/xmtr_app_state.h"

namespace {

void WriteFile(const std::filesystem::path& path, const uint8_t* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static int run = 0;
  fuzz::InstallSilentUi();
  // A folder of its own per input, so that no cached settings file is taken for it.
  const std::filesystem::path folder =
      "/tmp/velmora-fuzz-settings-" + std::to_string(getpid()) + "/" + std::to_string(run++);
  std::filesystem::create_directories(folder / "Velmora");
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(folder.string()));
  // The first half is Brenlow's file, the rest Tamsel's.
  const size_t half = size / 2;
  WriteFile(folder / "Velmora" / "Brenlow.conf", data, half);
  WriteFile(folder / "Velmora" / "Tamsel.conf", data + half, size - half);
  platform::SetProfileFactory(platform::OpenQtProfile);
  {
    MainWindowSteps steps;
    steps.LoadSettings();
    XmtrAppState app;
    app.LoadConnectionSettings();
    uint8_t address = 0;
    GetBoardAddress(app.PortText, address);
    int32_t module = 0;
    GetModuleAddress(app.BaudText, module);
    uint8_t port = 0;
    GetPortNumber(app.PortText, port);
    GetCommModule(app.PortText, port);
  }
  platform::SetProfileFactory({});
  std::filesystem::remove_all(folder);
  return 0;
}
