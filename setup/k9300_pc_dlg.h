#pragma once
// Tamsel's main window: the link mode, Find Device, the network address, the
// feature buttons, Brenlow Firmware and Exit; "About Tamsel..." from its context menu.

#include <QDialog>
#include <memory>

#include "platform/qt/busy_guard.h"
#include "setup/k9300_main_steps.h"

class QPushButton;
namespace Ui {
class CK9300PCDialog;
class CAboutDlg;
}

class CK9300PCDialog : public QDialog, public K9300MainSteps {
  Q_OBJECT

 public:
  explicit CK9300PCDialog(QWidget* parent = nullptr);
  ~CK9300PCDialog() override;

  // Initialises the window and runs it modally; returns the dialog's result.
  int Run();
  // The initialisation alone, for a window shown by other means (tests, pictures).
  bool OnInitDialog();

  bool DoDataExchange(bool save);

  // Whether the dialog a feature button opens is part of this program yet. A
  // button whose dialog is not stays off whatever the search allows.
  static bool DialogBuilt(MainButton button);
  QPushButton* Button(MainButton button);

  Ui::CK9300PCDialog& Controls() { return *ui_; }

 public slots:
  void OnBnClickedUsb();
  void OnBnClickedRs232();
  void OnBnClickedRs485();
  void OnBnClickedFindDevice();
  void OnBnClickedSetNewAddress();
  void OnBnClickedMeasurementConfiguration();
  void OnBnClickedAnalogOutput();
  void OnBnClickedDeviceInfo();
  void OnBnClickedFieldRecalibration();
  void OnBnClickedUpdateFirmware();
  void OnBnClickedDataLogUtility();
  void OnBnClickedExit();
  void OnAbout();
  // Esc and the close box: while a command runs, the close waits until it has returned.
  void reject() override;

 protected:
  bool ExchangeControls() override { return DoDataExchange(true); }
  void ShowMembers() override { DoDataExchange(false); }
  void RepaintNow() override { repaint(); }
  // A search or an address change: the wait cursor shows, and a close waits for it.
  void BeginBusy() override { busy_.Begin({}); }
  void EndBusy() override;
  void SelectBaud(const std::string& text) override;
  void RunConnectDialog(bool rs485) override;

 private:
  void ShowButtons();

  std::unique_ptr<Ui::CK9300PCDialog> ui_;
  platform::BusyWindow busy_;
};

// The About box.
class CAboutDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CAboutDlg(QWidget* parent = nullptr);
  ~CAboutDlg() override;

 private:
  std::unique_ptr<Ui::CAboutDlg> ui_;
};
