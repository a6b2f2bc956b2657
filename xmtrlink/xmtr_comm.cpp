// The communication object: construction, the exchange and the request and reply
// helpers that every command shares.

#include "xmtrlink/xmtr_comm.h"

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "modulelink/reply_reader.h"
#include "modulelink/status_text.h"
#include "platform/clock.h"
#include "xmtrlink/number_text.h"
#include "xmtrlink/xmtr_app_state.h"

namespace {

// Timeouts of every exchange (ms).
constexpr platform::SerialTimeouts kExchangeTimeouts {50, 10, 50, 10, 50};
constexpr uint8_t kDelayedWrite = 26;
constexpr uint8_t kDelayedFirstRead = 40;
constexpr unsigned kDelayedPauseMs = 200;
constexpr uint8_t kCmdMemory = 0x62;
constexpr uint8_t kMemoryRead = 0x08;
constexpr uint8_t kMemoryWrite = 0x88;
constexpr size_t kMemoryHeader = 6;  // count, 0, 32-bit address

}  // namespace

Frame BuildXmtrRequest(uint8_t cmd1, uint8_t cmd2, uint8_t cmd3, const uint8_t* data,
                       size_t count, const stAddress& address, uint8_t requestFlags) {
  Frame frame {};
  count = std::min(count, kMaxExtendedData);
  frame[kStart] = kStartByte;
  frame[kFlags] = kFlagAddressBlock;
  frame[kLength] = static_cast<uint8_t>(count);
  frame[kCmd1] = cmd1;
  frame[kCmd2] = cmd2;
  frame[kCmd3] = cmd3;
  frame[kRequestFlags] = requestFlags;
  if (count) std::copy(data, data + count, frame.begin() + kData);
  SetFrameAddress(frame, address);
  SetFrameCrc(frame);
  return frame;
}

cXmtrComm::cXmtrComm() { XmtrApp().PortText = "COM1"; }

// ---- Exchange ------------------------------------------------------------------------

bool cXmtrComm::OpenLine(int* error) {
  XmtrAppState& app = XmtrApp();
  // A baud rate of 0 would hang the line up; an unreadable one is no rate at all.
  if (app.BaudValue == 0 || app.BaudValue > static_cast<uint32_t>(INT_MAX)) {
    *error = EINVAL;
    return false;
  }
  auto fail = [&]() {
    *error = PortHandle.LastErrorNumber() ? PortHandle.LastErrorNumber() : EIO;
    PortHandle.Close();
    return false;
  };
  if (!PortHandle.Open(app.PortText, platform::SerialPort::Share::Exclusive)) return fail();
  if (!PortHandle.SetQueueSizes(QueueSize, QueueSize) || !PortHandle.QueryLine()) return fail();
  LineSettings = {static_cast<int>(app.BaudValue), ByteSize, Parity, StopBits};
  if (!PortHandle.Configure(LineSettings)) return fail();
  TimeoutSettings = kExchangeTimeouts;
  if (!PortHandle.SetTimeouts(TimeoutSettings)) return fail();
  return true;
}

bool cXmtrComm::Exchange(const Frame& request, uint8_t writeLength, Frame& reply,
                         uint8_t firstReadLength, unsigned pauseMs, int* error) {
  // Bytes already waiting can't be the reply to this request.
  PortHandle.DropWaiting();
  BytesWritten = PortHandle.Write(request.data(), std::min<size_t>(writeLength, kFrameSize));
  if (pauseMs) platform::SleepMs(pauseMs);

  const ReplyRead read =
      ReadReplyFrame(PortHandle, std::min<uint8_t>(firstReadLength, kFrameSize), ReplyMayBeLate);
  ReplyMayBeLate = read.firstRead == 0 && read.lineOk;
  FirstReadCount = read.firstRead;
  SecondReadCount = read.secondRead;
  if (!read.whole) {
    // Nothing came, the reply was cut, or the line went away mid-reply.
    const int lineError = PortHandle.LastErrorNumber() ? PortHandle.LastErrorNumber() : EIO;
    *error = read.lineOk ? ETIMEDOUT : lineError;
    return false;
  }
  reply = read.frame;
  ReplyLength = read.stored;
  return true;
}

bool cXmtrComm::RunTransaction(const Frame& request, uint8_t writeLength, Frame& reply,
                               uint8_t firstReadLength, unsigned pauseMs, bool recordFailure) {
  ReplyLength = 0;
  int error = 0;
  const bool opened = OpenLine(&error);
  const bool ok = opened && Exchange(request, writeLength, reply, firstReadLength, pauseMs, &error);
  // The port keeps what it found on the line until it is opened again.
  LineGone = !ok && (!opened || PortHandle.LineLost());
  PortHandle.Close();
  if (!ok && recordFailure) {
    char text[256];
    std::snprintf(text, sizeof text, "SerialTransact failed with error %d: %s", error,
                  std::strerror(error));
    GStatText = text;
  }
  return ok;
}

bool cXmtrComm::SerialTransact(const Frame& request, uint8_t writeLength, Frame& reply,
                               uint8_t firstReadLength) {
  return RunTransaction(request, writeLength, reply, firstReadLength, 0, true);
}

bool cXmtrComm::SerialTransactDelayed(const Frame& request, Frame& reply) {
  return RunTransaction(request, kDelayedWrite, reply, kDelayedFirstRead, kDelayedPauseMs, true);
}

void cXmtrComm::SetStatusText(uint8_t code) {
  GStatText = KnownGStatText(code).value_or("Error unknown");
}

// ---- Request helpers -------------------------------------------------------------------

bool cXmtrComm::Send(const Frame& request, Frame& reply, uint8_t firstReadLength) {
  return SerialTransact(request, static_cast<uint8_t>(FrameLength(request)), reply,
                        firstReadLength);
}

bool cXmtrComm::SendAndCheck(const Frame& request, Frame& reply, uint8_t firstReadLength) {
  if (!Send(request, reply, firstReadLength)) return false;
  if (reply[kGStat] != 0) {
    SetStatusText(reply[kGStat]);
    return false;
  }
  return true;
}

bool cXmtrComm::MemoryRead(uint32_t memoryAddress, uint8_t count, stAddress address,
                           Frame& reply, uint8_t firstReadLength, uint8_t used) {
  Frame data {};
  data[0] = count;
  PutU32(data, 2, memoryAddress);
  Frame request = BuildXmtrRequest(kCmdMemory, kMemoryRead, 0, data.data(), kMemoryHeader, address);
  // A reply whose data ends before the bytes the caller decodes is no read: what
  // stands behind its data (the address block) never passes for memory.
  return SendAndCheck(request, reply, firstReadLength) && DataReaches(reply, kMemoryDataAt + used);
}

bool cXmtrComm::MemoryWrite(uint32_t memoryAddress, const uint8_t* bytes, uint8_t count,
                            stAddress address, uint8_t firstReadLength, Frame* replyBuffer) {
  Frame data {};
  count = static_cast<uint8_t>(std::min<size_t>(count, kMaxExtendedData - kMemoryHeader));
  data[0] = count;
  PutU32(data, 2, memoryAddress);
  std::copy(bytes, bytes + count, data.begin() + kMemoryHeader);
  Frame request = BuildXmtrRequest(kCmdMemory, kMemoryWrite, 0, data.data(),
                                   kMemoryHeader + count, address);
  if (replyBuffer) {
    Request = request;
    return SendAndCheck(Request, *replyBuffer, firstReadLength);
  }
  Frame reply {};
  return SendAndCheck(request, reply, firstReadLength);
}

// ---- Reply readers ---------------------------------------------------------------------

bool cXmtrComm::DataReaches(const Frame& reply, size_t end) {
  // A reply is taken only with all the data its header announces, so the data
  // alone decides.
  if (end <= kData || ReplyDataHolds(reply, kData, end - kData)) return true;
  GStatText = "The device returned fewer bytes than were read";
  return false;
}

uint8_t cXmtrComm::ReplyByte(const Frame& reply, size_t offset) const {
  return ReplyDataByte(reply, offset, ReplyLength);
}

float cXmtrComm::ReplyFloat(const Frame& reply, size_t offset) const {
  return ReplyDataFloat(reply, offset, ReplyLength);
}

std::string cXmtrComm::ReplyText(const Frame& reply, size_t offset, size_t width) const {
  return FrameText(reply, offset, width, ReplyLength);
}

size_t cXmtrComm::ReplyDataEnd(const Frame& reply) const { return ::ReplyDataEnd(reply, ReplyLength); }

bool cXmtrComm::RefuseNonNumber(const std::string& text, double& value) {
  // The value goes out as a float: one past the float range would arrive as inf.
  if (ParseNumber(text, value) && std::fabs(value) <= FLT_MAX) return false;
  GStatText = "Not a number: " + text;
  return true;
}
