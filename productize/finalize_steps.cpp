/*
 * Runs the finalization handlers on members that outlive each click. The connection check comes
 * first: it fills the product and serial texts in Link, which decide the groups enabled and the
 * work the other handlers do. Address is also shared, and most handlers change only its DstMod, so
 * the rest of it carries over from the call before. Failures are shown in a box, and the display
 * is refreshed through the hooks.
 */
#include "productize/finalize_steps.h"

#include <cstdlib>
#include <vector>

#include "platform/ui.h"
#include "productize/product_file.h"
#include "programmer/port_names.h"

namespace {

constexpr uint16_t kDnsFlagAt = 0x50;
constexpr uint8_t kMainEeprom = 8;

void Box(const std::string& text) { platform::ShowMessage(text, platform::MB_OK); }

bool IsT8(const std::string& product) { return product == "T800" || product == "T802"; }

// The modules of a product whose do-not-ship flag is cleared, in order, and
// whether the byte read back is tested after each.
struct DnsModule {
  uint8_t module;
  bool tested;
};

std::vector<DnsModule> DnsModules(const std::string& product) {
  if (IsT8(product)) {
    // On a T8 only 40 and 24 must read back as zero, but a failed write or read on the other
    // modules still counts as an error.
    return {{40, true}, {64, false}, {16, false}, {17, false}, {24, true}, {32, false}, {65, false}};
  }
  for (const char* p : {"930A", "930B", "930C", "932A", "932B", "932C"}) {
    if (product == p) return {{64, true}, {40, true}};
  }
  if (product == "930D" || product == "932D") return {{64, true}, {40, true}, {67, true}};
  if (product == "KR9B") return {{64, true}, {40, true}, {68, true}};
  // An unlisted product gets no modules, which the clearing handler does not count as success.
  return {};
}

}  // namespace

FinalizeSteps::FinalizeSteps(ProductizeState& state) : state_(state) {}

void FinalizeSteps::OnBnClickedCheckConnection() {
  {
    // The inner block ends before ShowMembers, so the refresh happens after the busy state is
    // over.
    Busy busy(*this);
    ExchangeControls();
    // Nothing a former stack showed or enabled carries over to this one.
    Link.ProductIdText.clear();
    Link.StackSerialText.clear();
    SerialGroupEnabled = DisplayGroupEnabled = ShippingGroupEnabled = false;
    ConnectText.clear();

    Link.LinkBaudRate = std::atoi(BaudText.c_str());
    // The link needs the device name and the form the shown name, so both branches below convert
    // it back.
    PortText = PortDeviceName(PortText);
    const stAddress identify {128, 128, 128, 0, 128, 0};
    bool connected = false;
    if (!PortText.empty()) {
      Link.CheckConnectionFinal(identify, PortText);
      // The check runs twice, and only the second answer decides.
      connected = Link.CheckConnectionFinal(identify, PortText);
    }
    if (!connected) {
      Link.StackSerialText.clear();
      Link.ProductIdText.clear();
      PortText = PortShownName(PortText);
      Box("Device not found");
    } else {
      Address.DstNet = 40;
      Address.DstMod = 40;
      Link.ReadProductIdAt(Address);
      PortText = PortShownName(PortText);
      ConnectText = "Product Connected (" + PortText + ")";
      Address.DstMod = 40;
      Link.IdentifyAt(Address);
      // A serial number can be entered only while module 40 reports the placeholder; this is
      // settled before module 64 is identified below.
      SerialGroupEnabled = Link.StackSerialText == kPlaceholderSerial;
      DisplayGroupEnabled = IsT8(Link.ProductIdText);
      ShippingGroupEnabled = true;
      Address.DstMod = 64;
      // A failure here only shows a box: the product stays connected and the groups stay enabled.
      if (!Link.IdentifyAt(Address)) Box("ERROR reading EE (Get Serial Number)");
    }
  }
  ShowMembers();
  RepaintNow();
}

void FinalizeSteps::OnBnClickedClearDoNotShip() {
  {
    Busy busy(*this);
    const std::vector<DnsModule> modules = DnsModules(Link.ProductIdText);
    // With no modules the loop does not run and DnsText keeps its former text, instead of
    // reporting a cleared flag.
    bool cleared = !modules.empty();
    for (const DnsModule& m : modules) {
      Address.DstMod = m.module;
      const char* failure = nullptr;
      if (!Link.ClearDNSFlag(Address)) failure = "ERROR writing DNS = 0";
      else if (!Link.ReadMemoryBlock(kDnsFlagAt, Address, kMainEeprom, 1)) failure = "ERROR reading EE";
      else if (m.tested && Link.MemoryData[0] != 0) failure = "ERROR did not clear DNS";
      // The first failure stops the loop. If 64 fails on a T800, module 40 is already cleared and
      // 16, 17, 24, 32 and 65 are not touched.
      if (failure) {
        DnsText = "ERROR";
        Box(failure);
        cleared = false;
        break;
      }
    }
    if (cleared) DnsText = "DO NOT SHIP: 0";
  }
  ShowMembers();
  RepaintNow();
}

void FinalizeSteps::OnBnClickedSetDisplayDefaults() {
  Busy busy(*this);
  if (!IsT8(Link.ProductIdText)) return;
  // Replaces every field, and the new values stay in the member for later handlers.
  Address = {128, 128, 40, 40, 128, 16};
  // Each setting is sent only after the one before it succeeded; an early return leaves
  // DisplayText as it was.
  if (!Link.SetDefaultBacklight(Address)) return Box("set backlight brightness failed");
  if (!Link.SetDefaultContrast(Address)) return Box("set contrast failed");
  if (!Link.SetDefaultDisplayFlag(Address)) return Box("set backlight timer failed");
  DisplayText = "Brightness: 90  Contrast: 55  Timer: 0";
  ShowMembers();
  RepaintNow();
}

void FinalizeSteps::OnBnClickedWriteSerialNumber() {
  ExchangeControls();
  // An empty serial, or one longer than the module's field, is never written: the
  // field would lose the stack's identity or be cut without a word.
  if (!SerialNumberFits(Link.StackSerialText)) {
    Box("Serial Number must be 1 to 10 characters");
    return;
  }
  Busy busy(*this);
  Address.DstMod = 64;
  if (!Link.WriteSerialNumberAt(Link.StackSerialText, Address)) Box("ERROR Serial Number not written");
  // Runs after a failed write too, so Address points at module 40 again either way.
  Address.DstMod = 40;
}

void FinalizeSteps::OnSelChangePort() {
  // The port just chosen, not the one shown before the choice.
  ExchangeControls();
  state_.CurrentPort = PortText;
}
