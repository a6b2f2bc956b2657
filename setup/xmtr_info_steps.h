#pragma once
// The transmitter information dialog without widgets: what the selected transmitter
// says about itself, read when the dialog opens, and the save of its description,
// tag and asset numbers.

#include <cstdint>
#include <string>

#include "xmtrlink/xmtr_comm.h"

class XmtrInfoSteps {
 public:
  XmtrInfoSteps() = default;
  virtual ~XmtrInfoSteps() = default;

  // Reads the settings and then the device, in this order: identity, firmware-suite
  // revision, description, tag and asset, information block, product information,
  // P1 sensor, and P2 sensor on a two-sensor device.
  void ReadDevice();
  // Writes the description, then the tag and asset numbers; false (after
  // "Device write error         ") when the device did not take them.
  bool Save();

  cXmtrComm Comm;
  stAddress InfoAddress {0, 0x80, 0x80, 40, 0xF0, 0};
  uint8_t InfoModule = 40;
  std::string QpiText, PortText, BoardText, CommModuleText;
  std::string P1LimitsLine, P2LimitsLine;
  // The three texts can be edited (not on old firmware) and saved (only when they
  // were read, so that empty texts never overwrite what the device holds).
  bool TextsEditable = true;
  bool SaveAllowed = true;
};
