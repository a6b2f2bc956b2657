/*
 * Runs the main window modally from the stored command line, and keeps a table of form openers
 * indexed by the form enum, so that a window can open another form without including its header.
 */
#include "programmer/brenlow_app.h"

#include <QtGlobal>

#include "programmer/brenlow_dlg.h"
#include "programmer/command_line.h"
#include "platform/ui.h"

CBrenlowApp& theApp() {
  static CBrenlowApp app;
  return app;
}

bool CBrenlowApp::InitInstance(const std::vector<std::string>& arguments) {
  // Stored before the dialog runs, because its initialisation parses the form switches from
  // theApp().Arguments().
  arguments_ = arguments;
  platform::SetAppTitle("Brenlow");
  CCmdLine commandLine;
  ParseCommandLine(commandLine, arguments_);
  CBrenlowDlg dialog;
  dialog.LogDisabled = commandLine.NoLogSwitch;
  dialog.Run();
  return false;
}

void CBrenlowApp::RegisterForm(BrenlowForm form, FormOpener opener) {
  openers_[static_cast<int>(form)] = std::move(opener);
}

bool CBrenlowApp::HasForm(BrenlowForm form) const { return static_cast<bool>(openers_[static_cast<int>(form)]); }

bool CBrenlowApp::RunForm(BrenlowForm form) {
  const FormOpener& opener = openers_[static_cast<int>(form)];
  if (!opener) return false;
  opener();
  return true;
}

void InitBrenlowResources() { Q_INIT_RESOURCE(brenlow); }
