// Production test commands of the factory bench: quick tests, the temperature
// offset against the reference instrument, setup mode, USB isolation, the clock
// and the SD card.

#include <cmath>
#include <cstring>

#include "modulelink/command_frame.h"
#include "modulelink/module_link.h"

using namespace command;

namespace {

constexpr uint8_t kIdentify = 0x02;
constexpr uint8_t kTempOffsetRead = 0x03;
constexpr uint8_t kMeasure = 0x04;
constexpr uint8_t kTempOffsetWrite = 0x06;
constexpr uint8_t kClock = 0x07;
constexpr uint8_t kSetupMode = 0x09;
constexpr uint8_t kUsbSetup = 0x40;
constexpr uint8_t kSdCard = 0x51;

constexpr uint8_t kQuickRead = 0x80;
constexpr uint8_t kIsolationRead = 0x10;
constexpr uint8_t kTempOffsetCmd2 = 0x81;
constexpr uint8_t kClockSet = 0x80;
constexpr uint8_t kClockRead = 0x00;
constexpr uint8_t kSetupModeCmd2 = 0x8F;
constexpr uint8_t kSdCardCmd2 = 0x42;

constexpr size_t kSelectorAt = 13;
constexpr size_t kValueAt = 16;
constexpr size_t kYearAt = 14;
constexpr uint16_t kComputedOffsetAt = 0x418;
constexpr uint16_t kOffsetInUseAt = 0x410;
constexpr uint8_t kOffsetBlock = 8;

const char* const kReferencePort = "COM1";

// A test-buffer command: built in TestRequest, answered into TestReply, where the
// reply stays for the window.
bool TestExchange(CModuleLink& link, const stAddress& address, uint8_t cmd1, uint8_t cmd2, uint8_t cmd3,
                  std::span<const uint8_t> data, uint8_t firstRead, bool* opened = nullptr) {
  link.TestRequest = Build(address, cmd1, cmd2, cmd3, data);
  return Exchange(link, link.TestRequest, link.TestReply, firstRead, Timeout::Normal, opened);
}

bool TestCommand(CModuleLink& link, const stAddress& address, uint8_t cmd1, uint8_t cmd2, uint8_t cmd3,
                 std::span<const uint8_t> data, uint8_t firstRead) {
  return TestExchange(link, address, cmd1, cmd2, cmd3, data, firstRead) && BothGood(link, link.TestReply);
}

bool ReadClock(CModuleLink& link, const stAddress& address, uint8_t cmd2, std::span<const uint8_t> data) {
  constexpr uint8_t kClockFirstRead = 30;
  if (!TestExchange(link, address, kClock, cmd2, 0, data, kClockFirstRead)) return false;
  link.RtcYear = ReplyDataU16(link.TestReply, kYearAt, link.ReplyLength);
  return BothGood(link, link.TestReply);
}

// Commands whose result is the test code the module puts in its IStat; a general
// status sets its text for the window's message.
std::optional<uint8_t> TestCode(CModuleLink& link, const stAddress& address, uint8_t cmd1, uint8_t cmd2,
                                std::span<const uint8_t> data, uint8_t firstRead, bool individualText) {
  if (!TestExchange(link, address, cmd1, cmd2, 0, data, firstRead)) return std::nullopt;
  GStatGood(link, link.TestReply);
  // A code the reply's data does not hold is no finding, as no reply is none.
  if (!ReplyDataHolds(link.TestReply, kIStat, 1)) return std::nullopt;
  if (individualText) IStatGood(link, link.TestReply);
  return link.TestReply[kIStat];
}

}  // namespace

bool CModuleLink::QuickTestRead(stAddress address) {
  return TestCommand(*this, address, kMeasure, kQuickRead, 0, {}, 26);
}

bool CModuleLink::QuickTestIdentify(stAddress address) {
  Frame reply {};
  return Exchange(*this, Build(address, kIdentify, 0), reply, 18) && BothGood(*this, reply);
}

bool CModuleLink::ReadReferenceOnCom1(stAddress address) {
  // The reference instrument sits on its own port; the link's port comes back on
  // every way out.
  struct PortRestore {
    std::string& name;
    std::string saved;
    ~PortRestore() { name = saved; }
  } restore {LinkPortName, LinkPortName};
  LinkPortName = kReferencePort;
  if (!TestExchange(*this, address, kMeasure, kQuickRead, 0, {}, 26)) return false;
  ReferenceValue = ReplyDataFloat(TestReply, kValueAt, ReplyLength);
  return BothGood(*this, TestReply);
}

bool CModuleLink::ReadTempOffset(stAddress address) {
  const uint8_t selector[] = {static_cast<uint8_t>(TempOffsetSelector & 0xFF)};
  bool opened = false;
  bool replied = TestExchange(*this, address, kTempOffsetRead, kTempOffsetCmd2, 0, selector, 36, &opened);
  // 0 when no reply came: the reply buffer was cleared for the exchange. A port that
  // did not open keeps the selector for the next call.
  if (opened) TempOffsetSelector = ReplyDataByte(TestReply, kSelectorAt, ReplyLength);
  return replied && BothGood(*this, TestReply);
}

bool CModuleLink::WriteTempOffset(stAddress address, float value) {
  // The offset goes into every reading the module makes: a value that is no number
  // never leaves, whatever the caller checked.
  if (!std::isfinite(value)) return false;
  uint8_t data[4];
  std::memcpy(data, &value, sizeof data);
  return TestCommand(*this, address, kTempOffsetWrite, 0x80, 0x01, data, 19);
}

bool CModuleLink::CopyTempOffsetBlock(stAddress address) {
  Frame reply {};
  Frame read = Build(address, kMemory, kMainEeprom, 0, MemoryCommandData(kOffsetBlock, kComputedOffsetAt));
  if (!Exchange(*this, read, reply, 34, Timeout::Long) || !BothGood(*this, reply)) return false;
  // A reply that stops short of the whole block would write zeros (or its address
  // block) over the offsets in use.
  if (!ReplyDataHolds(reply, kReadData, kOffsetBlock)) return false;
  Frame write = Build(address, kMemory, kMemoryWrite | kMainEeprom, 0,
                      MemoryCommandData(kOffsetBlock, kOffsetInUseAt, reply.data() + kReadData));
  return Exchange(*this, write, reply, 56, Timeout::Long) && BothGood(*this, reply);
}

bool CModuleLink::SetSetupMode(uint8_t value, stAddress address) {
  const uint8_t data[] = {value, 0, 0, 0, 0, 0, 0};
  Frame reply {};
  return Exchange(*this, Build(address, kSetupMode, kSetupModeCmd2, 0, data), reply, 20) &&
         GStatGood(*this, reply);
}

bool CModuleLink::SelectUsbSetup(uint8_t value, stAddress address) {
  const uint8_t data[] = {1, 1, value, 0};
  return TestCommand(*this, address, kUsbSetup, 0, 0, data, 24);
}

std::optional<uint8_t> CModuleLink::UsbIsolationRead(stAddress address) {
  return TestCode(*this, address, kMeasure, kIsolationRead, {}, 26, false);
}

bool CModuleLink::SetRtcTestDate(stAddress address) {
  // 2020 (0xE4, 0x07), month 9, the rest zero.
  const uint8_t date[] = {0xE4, 0x07, 9, 0, 0, 0, 0, 0, 0, 0};
  return ReadClock(*this, address, kClockSet, date);
}

bool CModuleLink::ReadRtc(stAddress address) {
  const uint8_t none[10] = {};
  return ReadClock(*this, address, kClockRead, none);
}

std::optional<uint8_t> CModuleLink::CheckSdCard(stAddress address) {
  const uint8_t none[16] = {};
  return TestCode(*this, address, kSdCard, kSdCardCmd2, none, 53, true);
}
