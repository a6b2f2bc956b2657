#include "programmer/window_controls.h"

#include <QComboBox>
#include <QListWidget>
#include <QProgressBar>

#include "platform/qt/data_exchange.h"

namespace {

const char* const kBaudRates[] = {"9600", "19200", "38400", "57600", "115200", "230400"};

void ShowList(QListWidget* widget, const ListBoxModel& model) {
  widget->clear();
  for (const auto& line : model.Lines) widget->addItem(platform::ToQt(line));
  widget->setCurrentRow(model.Selection);
}

}  // namespace

void FillPortAndBaudBoxes(QComboBox* port, QComboBox* baud) {
  for (int n = 1; n <= 20; ++n) port->addItem(QString("COM%1").arg(n));
  for (const char* rate : kBaudRates) baud->addItem(rate);
  port->setCurrentIndex(-1);
  baud->setCurrentIndex(-1);
}

void ExchangeStepLists(bool save, MainWindowSteps& steps, QListWidget* modules, QListWidget* files) {
  if (save) {
    steps.FileListBox.Selection = files->currentRow();
    steps.ModuleListBox.Selection = modules->currentRow();
    steps.SelectedFile =
        steps.FileListBox.HasSelection() ? steps.FileListBox.Lines[steps.FileListBox.Selection] : std::string();
  } else {
    ShowList(files, steps.FileListBox);
    ShowList(modules, steps.ModuleListBox);
  }
}

ProgressBarSink::ProgressBarSink(QProgressBar* bar) : bar_(bar) { bar_->setRange(0, 100); }

void ProgressBarSink::SetProgress(int percent) { bar_->setValue(percent); }
