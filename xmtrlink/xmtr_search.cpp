// Finding the transmitter: the walk over the serial ports (USB and RS232 links),
// the probe of RS485 network addresses, and the change of the network address.

#include <algorithm>

#include "platform/ui.h"
#include "xmtrlink/port_numbers.h"
#include "xmtrlink/xmtr_app_state.h"
#include "xmtrlink/xmtr_comm.h"

namespace {

constexpr uint8_t kCmdReset = 0x00;
constexpr uint8_t kCmdIdentify = 0x02;
constexpr uint8_t kCommModule = 40;
constexpr uint8_t kSearchFrame = 18;
constexpr uint8_t kRs485FirstRead = 12;
constexpr uint8_t kLastNetwork = 254;
constexpr uint32_t kNetworkAddressByte = 0x0801;

}  // namespace

void cXmtrComm::SelectPortByNumber() {
  std::string name = PortNameForNumber(PortNumberIndex);
  if (!name.empty()) XmtrApp().PortText = name;
}

void cXmtrComm::FormatBoardAddress() {
  if (FoundAddress >= 1 && FoundAddress <= kLastNetwork) BoardAddressText = std::to_string(FoundAddress);
}

void cXmtrComm::FormatNewAddress() {
  if (NewAddress >= 1 && NewAddress <= kLastNetwork) BoardAddressText = std::to_string(NewAddress);
}

void cXmtrComm::FormatCommModule() {
  if (CommModuleValue >= 16 && CommModuleValue <= 112) CommModuleText = std::to_string(CommModuleValue);
}

void cXmtrComm::WrapToFirstPort() {
  XmtrApp().PortText = "COM1";
  PortsWrapped = 1;
  PortNumberIndex = 1;
}

bool cXmtrComm::TransactScanNewPorts(const Frame& request, Frame& reply) {
  XmtrAppState& app = XmtrApp();
  bool result = false;
  while (true) {
    int error = 0;
    // A pass that fails before its read keeps the result of the pass before it.
    if (OpenLine(&error)) result = Exchange(request, kSearchFrame, reply, kSearchFrame, 0, &error);
    if (RepeatExchange) {
      // The first exchange on a newly selected port is made twice.
      RepeatExchange = 0;
      PortHandle.Close();
      continue;
    }
    if (result) break;
    if (PortNumberIndex >= kLastPortNumber) WrapToFirstPort();
    if (PortsWrapped == 1) {
      PortHandle.Close();
      return false;
    }
    ++PortNumberIndex;
    SelectPortByNumber();
    PortHandle.Close();
  }

  const auto found = FoundPorts.begin() + std::clamp(FoundPortCount, 0, int(FoundPorts.size()));
  if (std::find(FoundPorts.begin(), found, PortNumberIndex) != found) {
    result = false;  // this search has had its answer from this port already
  } else {
    if (found != FoundPorts.end()) {
      *found = PortNumberIndex;
      FoundPortCount = static_cast<int>(found - FoundPorts.begin()) + 1;
    }
    app.WriteSetting(app.PortEntry, app.PortText);
  }
  PortHandle.Close();
  if (PortsWrapped) {
    PortNumberIndex = 1;
    app.PortText = "COM1";
  }
  return result;
}

bool cXmtrComm::FindDeviceOnPorts(stAddress address) {
  XmtrAppState& app = XmtrApp();
  RepeatExchange = 0;
  while (true) {
    stAddress search = address;
    search.SrcNet = SearchSourceNetwork;
    search.DstNet = 0;
    search.DstMod = 0;
    Frame request = BuildXmtrRequest(kCmdIdentify, 0, 0, nullptr, 0, search);
    Frame reply {};
    if (!TransactScanNewPorts(request, reply)) return false;

    // The answering device's network and module stand in the route behind the data;
    // a reply too short to hold it names no device.
    const size_t route = kData + reply[kLength];
    const bool routed = route + kAddressSize <= ReplyLength;
    if (routed) {
      FoundAddress = reply[route];
      ModuleAddress = CommModuleValue = reply[route + 2];
    }
    if (!routed || (ModuleAddress != kCommModule && FoundAddress != kCommModule)) {
      // Another device: go on with the next port, unless this was the last one.
      if (PortNumberIndex >= kLastPortNumber) {
        WrapToFirstPort();
        return false;
      }
      ++PortNumberIndex;
      RepeatExchange = 1;
      SelectPortByNumber();
      continue;
    }
    if (!ReadFirmwareVersion()) return false;
    FormatBoardAddress();
    app.WriteSetting(app.CommBoardAddressEntry, BoardAddressText);
    FormatCommModule();
    app.WriteSetting(app.CommModuleEntry, CommModuleText);
    return true;
  }
}

bool cXmtrComm::TransactScanPorts(const Frame& request, Frame& reply) {
  XmtrAppState& app = XmtrApp();
  while (true) {
    int error = 0;
    if (OpenLine(&error) && Exchange(request, kSearchFrame, reply, kRs485FirstRead, 0, &error)) {
      app.WriteSetting(app.PortEntry, app.PortText);
      PortHandle.Close();
      return true;
    }
    if (PortNumberIndex > kLastPortNumber) WrapToFirstPort();
    if (PortsWrapped == 1) {
      PortHandle.Close();
      return false;
    }
    SelectPortByNumber();
    ++PortNumberIndex;
    PortHandle.Close();
  }
}

uint8_t cXmtrComm::FindRs485Address(uint8_t startAddress) {
  XmtrAppState& app = XmtrApp();
  unsigned probe = startAddress;
  bool answered = false;
  while (true) {
    if (BeforeAddressProbe) BeforeAddressProbe();
    stAddress block {kPcAddress, kPcAddress, kPcAddress, static_cast<uint8_t>(probe), 0xF0, kCommModule};
    Frame request = BuildXmtrRequest(kCmdIdentify, 0, 0, nullptr, 0, block);
    Frame reply {};
    answered = TransactScanPorts(request, reply);
    PortsWrapped = 0;
    if (answered) {
      FoundAddress = static_cast<uint8_t>(probe);
      FormatBoardAddress();
      app.WriteSetting(app.CommBoardAddressEntry, BoardAddressText);
      CommModuleValue = kCommModule;
      FormatCommModule();
      app.WriteSetting(app.CommModuleEntry, CommModuleText);
      break;
    }
    if (probe >= kLastNetwork) break;
    ++probe;
  }
  // The address after the last one probed; past 255 there is none to go on with.
  NextScanAddress = static_cast<uint8_t>(std::min(probe + 1, 255u));
  return answered ? static_cast<uint8_t>(probe) : 0;
}

bool cXmtrComm::SetNetworkAddress(uint8_t newAddress, stAddress address, uint8_t module) {
  NewAddress = newAddress;
  address.DstBridge = 0xF0;
  address.DstMod = module;
  if (newAddress == 0 || newAddress == 255) {
    platform::ShowMessage("Valid Network Address range is 1 - 254", platform::MB_OK);
    return false;
  }
  // The device takes the address into its memory; the setting follows only then.
  if (!MemoryWrite(kNetworkAddressByte, &newAddress, 1, address, 154, &Reply)) return false;
  FormatNewAddress();
  XmtrApp().WriteSetting(XmtrApp().CommBoardAddressEntry, BoardAddressText);
  ResetAfterAddressChange();
  return true;
}

bool cXmtrComm::ResetAfterAddressChange() {
  stAddress old {kPcAddress, kPcAddress, kPcAddress, OldAddress, kPcAddress, ModuleAddress};
  Frame request = BuildXmtrRequest(kCmdReset, 0, 0, nullptr, 0, old);
  Frame reply {};
  return SendAndCheck(request, reply, kSearchFrame);
}
