// velmora-screenshots FOLDER: renders each dialog of both programs offscreen and
// saves it as FOLDER/<dialog>.png, so that the windows can be looked at without a display.

#include <QApplication>
#include <QDir>
#include <QWidget>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/qt/qt_services.h"
#include "programmer/brenlow_app.h"
#include "programmer/brenlow_dlg.h"

namespace {

bool Save(QWidget& widget, const QString& folder, const char* name) {
  widget.adjustSize();
  widget.show();
  QApplication::processEvents();
  QString path = QDir(folder).filePath(QString(name) + ".png");
  bool ok = widget.grab().save(path);
  std::printf("%s %s\n", ok ? "wrote" : "FAILED", path.toLocal8Bit().constData());
  widget.hide();
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  InitBrenlowResources();
  platform::InstallQtServices("Brenlow");
  QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString("screenshots");
  QDir().mkpath(folder);
  bool ok = true;
  {
    CBrenlowDlg dialog;
    dialog.OnInitDialog();
    dialog.StatusText = "Device up to date";
    dialog.DoDataExchange(false);
    ok &= Save(dialog, folder, "brenlow_main");
  }
  return ok ? 0 : 1;
}
