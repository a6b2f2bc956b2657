#include "modulelink/module_link.h"

#include <cstdio>

#include "modulelink/reply_reader.h"
#include "modulelink/status_text.h"
#include "platform/ui.h"

namespace {

// Read timeouts of every exchange (ms); the constant of a long command is LongTimeout.
constexpr unsigned kReadInterval = 50;
constexpr unsigned kReadMultiplier = 10;
constexpr unsigned kReadConstant = 50;
constexpr unsigned kWriteMultiplier = 10;
constexpr unsigned kWriteConstant = 50;
constexpr size_t kQueueSize = 156;
constexpr size_t kCheckFrameSize = 18;

platform::SerialTimeouts ExchangeTimeouts(unsigned readConstant) {
  return {kReadInterval, kReadMultiplier, readConstant, kWriteMultiplier, kWriteConstant};
}

}  // namespace

CModuleLink::CModuleLink() { ClearCurrentModule(); }

platform::SerialLine CModuleLink::Line() const {
  return {LinkBaudRate, LinkByteSize, LinkParity, LinkStopBits};
}

bool CModuleLink::OpenPort(bool longTimeout) {
  auto fail = [this](const std::string& text) {
    PortHandle.Close();
    platform::ShowMessage(text, platform::MB_OK | platform::MB_ICONINFORMATION);
    return false;
  };
  if (!PortHandle.Open(LinkPortName, platform::SerialPort::Share::Shared)) {
    if (portReportScopes_ > 0 && !reportedPorts_.insert(LinkPortName).second) {
      PortHandle.Close();
      return false;
    }
    char text[300];
    std::snprintf(text, sizeof text, "Unable to open %s", LinkPortName.c_str());
    // A COM name stands for a device through the port map: the second line says
    // which device was tried and why it did not open.
    return fail(std::string(text) + "\n" + PortHandle.LastError());
  }
  if (!PortHandle.SetQueueSizes(kQueueSize, kQueueSize)) return fail("SetupComm failed");
  if (!PortHandle.QueryLine()) return fail("GetCommState failed");
  if (!PortHandle.Configure(Line())) return fail("SetCommState failed");
  // The timeouts are held by the port object itself, so reading them cannot fail.
  unsigned constant = longTimeout ? static_cast<unsigned>(LongTimeout < 0 ? 0 : LongTimeout) : kReadConstant;
  if (!PortHandle.SetTimeouts(ExchangeTimeouts(constant))) return fail("SetCommTimeouts failed");
  return true;
}

void CModuleLink::ClosePort() { PortHandle.Close(); }

bool CModuleLink::Transact(const Frame& request, Frame& reply, uint8_t writeLength,
                           uint8_t firstReadLength) {
  GStatText.clear();
  IStatText.clear();
  ReplyLength = 0;
  size_t length = writeLength < kFrameSize ? writeLength : kFrameSize;
  // Bytes already waiting can't be the reply to this request.
  PortHandle.DropWaiting();
  // The outcome of the write is not judged: a failed write shows up as no reply.
  PortHandle.Write(request.data(), length);
  const ReplyRead read = ReadReplyFrame(PortHandle, firstReadLength, replyMayBeLate_);
  ReplyHeard = read.firstRead > 0;
  ReplyCrcGood = read.whole && read.crcGood;
  replyMayBeLate_ = !ReplyHeard && read.lineOk;
  // A failed exchange leaves the caller's reply as it was.
  if (!read.whole) return false;
  reply = read.frame;
  ReplyLength = read.stored;
  return true;
}

bool CModuleLink::OpenPortAndTransact(const Frame& request, Frame& reply) {
  platform::SerialPort port;
  if (!port.Open(LinkPortName, platform::SerialPort::Share::Exclusive) ||
      !port.SetQueueSizes(kCheckFrameSize, kCheckFrameSize) || !port.QueryLine() ||
      !port.Configure(Line()) || !port.SetTimeouts(ExchangeTimeouts(kReadConstant))) {
    return false;
  }
  std::swap(port, PortHandle);
  bool result = Transact(request, reply, kCheckFrameSize, kCheckFrameSize);
  std::swap(port, PortHandle);
  return result;
}

void CModuleLink::ClearCurrentModule() { ClearModule(CurrentModule); }

void CModuleLink::SetModuleDescription() {
  CurrentModule.Description = ModuleDescription(CurrentModule.Class, CurrentModule.Type);
}

void CModuleLink::CopyModule(stModule& destination, const stModule& source) {
  ::CopyModule(destination, source);
}

void CModuleLink::CopyProductInfo(stModule& destination, const stModule& source) {
  ::CopyProductInfo(destination, source);
}

void CModuleLink::SetStatusText(uint8_t code, bool general) {
  if (general) {
    GStatText = GStatTextFor(code);
  } else {
    IStatText = IStatTextFor(code);
  }
}
