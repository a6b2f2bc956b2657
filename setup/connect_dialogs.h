#pragma once
// The questions before a device search over RS232 (the baud rate) and over RS485
// (port, baud rate and the network address the scan starts at). The dialogs only
// hand the answers to the application state; the last answers are shown again at
// the next opening.

#include <QDialog>
#include <cstdint>
#include <memory>
#include <string>

namespace Ui {
class RS232FindDevice;
class RS485FindDevice;
}

// The answers kept between openings, for the life of the program.
struct ConnectDialogMemory {
  std::string Rs232BaudText;
  std::string Rs485PortText;
  std::string Rs485BaudText;
  uint8_t Rs485StartAddress = 40;
};
ConnectDialogMemory& ConnectMemory();

class RS232FindDevice : public QDialog {
  Q_OBJECT

 public:
  explicit RS232FindDevice(QWidget* parent = nullptr);
  ~RS232FindDevice() override;

  bool DoDataExchange(bool save);
  Ui::RS232FindDevice& Controls() { return *ui_; }

 public slots:
  void OnBnClickedOk();
  // Cancel, Esc and the close box.
  void reject() override;

 private:
  std::unique_ptr<Ui::RS232FindDevice> ui_;
};

class RS485FindDevice : public QDialog {
  Q_OBJECT

 public:
  explicit RS485FindDevice(QWidget* parent = nullptr);
  ~RS485FindDevice() override;

  bool DoDataExchange(bool save);
  Ui::RS485FindDevice& Controls() { return *ui_; }

 public slots:
  void OnBnClickedOk();
  void reject() override;

 private:
  std::unique_ptr<Ui::RS485FindDevice> ui_;
};
