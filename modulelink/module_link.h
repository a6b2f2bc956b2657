#pragma once
// CModuleLink: the programmer's connection to one module stack. Each window that
// talks to a stack owns one. A command opens the port, exchanges its frames,
// closes the port and returns a success byte; the status texts and result members
// of the last exchange stay in the link for the window to read.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "modulelink/frame.h"
#include "modulelink/module.h"
#include "platform/serial/serial_port.h"

class CModuleLink {
 public:
  CModuleLink();

  // ---- Port and transaction -------------------------------------------------
  // Opens and configures LinkPortName; longTimeout selects LongTimeout as the read
  // constant. Shows its own box on failure.
  bool OpenPort(bool longTimeout);
  void ClosePort();
  // One exchange on the open port: writes writeLength bytes of request, reads
  // firstReadLength bytes and then the N further bytes the reply's header asks for.
  bool Transact(const Frame& request, Frame& reply, uint8_t writeLength, uint8_t firstReadLength);
  // The connection check's own exclusive open, 18-byte exchange and close; no boxes.
  bool OpenPortAndTransact(const Frame& request, Frame& reply);

  // ---- Module record --------------------------------------------------------
  void ClearCurrentModule();
  void SetModuleDescription();
  static void CopyModule(stModule& destination, const stModule& source);
  static void CopyProductInfo(stModule& destination, const stModule& source);
  // Sets GStatText (general) or IStatText from a status code.
  void SetStatusText(uint8_t code, bool general);

  // ---- Module commands ------------------------------------------------------

  // ---- Image loaders --------------------------------------------------------

  // ---- Members ----------------------------------------------------------------
  stModule CurrentModule;
  std::vector<stModule> ModuleList;
  int32_t LongTimeout = 4000;
  int32_t LinkBaudRate = 115200;
  uint8_t FoundNetwork = 0;
  uint8_t FoundModule = 0;
  uint8_t LinkByteSize = 8;
  uint8_t LinkParity = 0;
  uint8_t LinkStopBits = 0;
  std::string LinkPortName;
  std::string GStatText;
  std::string IStatText;
  uint8_t Eeprom32K = 0;
  platform::SerialPort PortHandle;
  uint8_t ConnNetwork = 0;
  uint8_t ConnModule = 0;
  Frame TestRequest {};
  Frame TestReply {};
  uint8_t EeModuleOverride = 0;
  std::string FirmwareVersionText;
  int32_t EeSizeKB = 0;
  int32_t TempOffsetSelector = 0;
  float ReferenceValue = 0.0f;
  std::string StackSerialText;
  std::string ProductIdText;
  uint16_t RtcYear = 0;
  std::array<uint8_t, 500> MemoryData {};

  // Bytes stored by the last Transact (what the reply actually holds); offsets a
  // peer controls are checked against it.
  size_t ReplyLength = 0;

 private:
  platform::SerialLine Line() const;
  // Reads the reply of one exchange into reply; returns the success of the last read.
  bool ReadReply(Frame& reply, uint8_t firstReadLength);
};
