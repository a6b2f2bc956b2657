/*
 * Loads the port and baud texts from the profile, keeps the numeric baud rate in step, and hands
 * out the shared state. Settings are not cached: each read or write opens the profile anew. Code
 * that assigns BaudText directly must call UpdateBaudValue, or BaudValue stays stale.
 */
#include "xmtrlink/xmtr_app_state.h"

#include <cstdint>
#include <limits>

#include "platform/profile.h"

namespace {

constexpr const char* kProfileName = "Tamsel";

XmtrAppState* g_installed = nullptr;

}  // namespace

uint32_t XmtrAppState::DecimalValue(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  if (i < text.size() && text[i] == '+') ++i;
  uint64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // Checked after each digit, value stays below 2^32, so the 64-bit product can't overflow;
    // "4294967296" gives 0, "9600x" gives 9600.
    value = value * 10 + static_cast<uint64_t>(text[i] - '0');
    // Out of range is no baud rate at all, never a wrapped-around one.
    if (value > std::numeric_limits<uint32_t>::max()) return 0;
  }
  return static_cast<uint32_t>(value);
}

void XmtrAppState::UpdateBaudValue() { BaudValue = DecimalValue(BaudText); }

void XmtrAppState::SetBaudText(const std::string& text) {
  BaudText = text;
  UpdateBaudValue();
}

std::string XmtrAppState::GetSetting(const std::string& entry, const std::string& fallback) const {
  return platform::OpenProfile(kProfileName)->GetString(SettingsSection, entry, fallback);
}

void XmtrAppState::WriteSetting(const std::string& entry, const std::string& value) const {
  platform::OpenProfile(kProfileName)->WriteString(SettingsSection, entry, value);
}

void XmtrAppState::LoadConnectionSettings() {
  PortText = GetSetting(PortEntry, "COM1");
  SetBaudText(GetSetting(BaudRateEntry, "115200"));
}

XmtrAppState& XmtrApp() {
  static XmtrAppState fallback;
  return g_installed ? *g_installed : fallback;
}

// Put nullptr back before the installed state is destroyed, since XmtrApp dereferences this
// pointer.
void SetXmtrApp(XmtrAppState* state) { g_installed = state; }
