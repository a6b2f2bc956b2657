/*
 * Moves data between the windows' step models and their Qt controls: list rows and selections,
 * port and baud choices, loader progress. It also swallows the advanced form's hot key for the
 * whole application when nothing else has used it.
 */
#include "programmer/window_controls.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>

#include "platform/qt/data_exchange.h"

namespace {

// Takes the hot key's key press wherever no shortcut has taken it before.
class HotKeyFilter : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress &&
        QKeySequence(static_cast<QKeyEvent*>(event)->keyCombination()) == AdvancedFormHotKey()) {
      // Returning true ends delivery, so the focused widget never sees the key press.
      return true;
    }
    return QObject::eventFilter(watched, event);
  }
};

const char* const kBaudRates[] = {"9600", "19200", "38400", "57600", "115200", "230400"};

void ShowList(QListWidget* widget, const ListBoxModel& model) {
  widget->clear();
  for (const auto& line : model.Lines) widget->addItem(platform::ToQt(line));
  widget->setCurrentRow(model.Selection);
}

}  // namespace

QKeySequence AdvancedFormHotKey() { return QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_S); }

void HotKeyTypesNothing() {
  static QPointer<HotKeyFilter> filter;
  // The QPointer turns null when the application deletes the filter, its child, so the test never
  // meets a dangling pointer.
  if (filter || !qApp) return;
  filter = new HotKeyFilter(qApp);
  qApp->installEventFilter(filter);
}

void FillPortAndBaudBoxes(QComboBox* port, QComboBox* baud) {
  for (int n = 1; n <= 20; ++n) port->addItem(QString("COM%1").arg(n));
  for (const char* rate : kBaudRates) baud->addItem(rate);
  // Qt selects the first entry added to an empty box, so the selection is cleared after filling.
  port->setCurrentIndex(-1);
  baud->setCurrentIndex(-1);
}

void ExchangeStepLists(bool save, MainWindowSteps& steps, QListWidget* modules, QListWidget* files) {
  if (save) {
    steps.FileListBox.Selection = files->currentRow();
    steps.ModuleListBox.Selection = modules->currentRow();
    // currentRow gives -1 when no row is current, so HasSelection is asked before indexing.
    steps.SelectedFile =
        steps.FileListBox.HasSelection() ? steps.FileListBox.Lines[steps.FileListBox.Selection] : std::string();
  } else {
    ShowList(files, steps.FileListBox);
    ShowList(modules, steps.ModuleListBox);
  }
}

ProgressBarSink::ProgressBarSink(QProgressBar* bar) : bar_(bar) { bar_->setRange(0, 100); }

void ProgressBarSink::SetProgress(int percent) { bar_->setValue(percent); }
