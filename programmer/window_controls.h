#pragma once
// The controls that the windows built on MainWindowSteps share: the port and baud
// boxes, the module and file lists, the loaders' progress bar.

#include "modulelink/progress.h"
#include "programmer/main_window_steps.h"

#include <QKeySequence>

class QComboBox;
class QListWidget;
class QProgressBar;

// Alt+Shift+S, which opens the advanced form from the main window.
QKeySequence AdvancedFormHotKey();
// Wherever the hot key opens nothing (a form or box over the main window, a form
// started by a switch) it does nothing at all: it types no letter into a text box.
// Each window with text boxes calls this; the first call sets it up for the whole
// program.
void HotKeyTypesNothing();

// "COM1" to "COM20" and the baud rates, neither box with a selection.
void FillPortAndBaudBoxes(QComboBox* port, QComboBox* baud);

// The list models are the steps' truth and the list widgets show them; exchanging
// (save) takes the widgets' selections and the selected file into the steps.
void ExchangeStepLists(bool save, MainWindowSteps& steps, QListWidget* modules, QListWidget* files);

// The loaders' progress on a window's progress bar.
class ProgressBarSink : public ProgressSink {
 public:
  explicit ProgressBarSink(QProgressBar* bar);
  void SetProgress(int percent) override;

 private:
  QProgressBar* bar_;
};
