// The field recalibration dialogue: the device runs a point-by-point script; the
// link starts it, steps through it, sends each applied value and finishes it. Every
// script request carries the sequence bytes that the previous reply returned.

#include <algorithm>
#include <cstring>

#include "xmtrlink/number_text.h"
#include "xmtrlink/xmtr_comm.h"

namespace {

constexpr uint8_t kCmdRecal = 0x06;
enum : uint8_t { kZero = 0, kRestore = 1, kScriptStart = 3, kSavePoint = 4, kNextPoint = 5, kFinish = 6 };

constexpr uint8_t kP1Bit = 0x10, kP2Bit = 0x20, kTempBit = 0x80;
constexpr uint8_t kScriptRead = 40, kFinishRead = 24;
constexpr uint8_t kSaveValueKind = 0x02;

}  // namespace

uint8_t cXmtrComm::RecalChannelBit() const {
  // Channels 1 to 4 fill the high nibble of Cmd2; the script runs on P1 otherwise.
  int channel = std::clamp(RecalChannel, 1, 4);
  return static_cast<uint8_t>(kP1Bit << (channel - 1));
}

void cXmtrComm::DecodeRecalReply(bool sequence, bool apply) {
  P1Status = ReplyByte(Reply, kIStat);
  if (sequence) {
    RecalSeqA = ReplyByte(Reply, 14);
    RecalSeqB = ReplyByte(Reply, 15);
  }
  RecalPoint = ReplyByte(Reply, 16);
  RecalPointCount = ReplyByte(Reply, 17);
  if (apply) RecalApplyText = FormatFixed(ReplyFloat(Reply, 18), 10, 5);
  RecalMinText = FormatFixed(ReplyFloat(Reply, 22), 10, 5);
  RecalMaxText = FormatFixed(ReplyFloat(Reply, 26), 10, 5);
}

void cXmtrComm::SendChannelStatusCommand(uint8_t operation, bool p1, bool p2, bool temperature,
                                         stAddress address) {
  const uint8_t bits = static_cast<uint8_t>((p1 ? kP1Bit : 0) | (p2 ? kP2Bit : 0) | (temperature ? kTempBit : 0));
  const auto firstRead = static_cast<uint8_t>(18 + int(p1) + int(p2) + int(temperature));
  if (!SendChannelCommand(kCmdRecal, bits | operation, nullptr, 0, address, firstRead)) return;
  ForEachRecord(p1, p2, temperature, 1, [&](int channel, size_t at) {
    int* status[] = {&P1Status, &P2Status, &TempStatus};
    *status[channel] = Reply[at];
  });
}

void cXmtrComm::RecalZero(bool p1, bool p2, bool temperature, stAddress address) {
  SendChannelStatusCommand(kZero, p1, p2, temperature, address);
}

void cXmtrComm::RestoreFactoryCal(bool p1, bool p2, bool temperature, stAddress address) {
  SendChannelStatusCommand(kRestore, p1, p2, temperature, address);
}

void cXmtrComm::RecalStart(stAddress address) {
  const uint8_t data[] = {static_cast<uint8_t>(RecalSeqA), static_cast<uint8_t>(RecalSeqB)};
  if (!SendChannelCommand(kCmdRecal, RecalChannelBit() | kScriptStart, data, sizeof data, address, kScriptRead)) {
    return;
  }
  DecodeRecalReply(/*sequence=*/false, /*apply=*/true);
}

void cXmtrComm::RecalNextPoint(stAddress address) {
  const uint8_t data[] = {static_cast<uint8_t>(RecalSeqA), static_cast<uint8_t>(RecalSeqB),
                          static_cast<uint8_t>(RecalPoint), static_cast<uint8_t>(RecalPointCount)};
  if (!SendChannelCommand(kCmdRecal, RecalChannelBit() | kNextPoint, data, sizeof data, address,
                          kScriptRead)) {
    return;
  }
  DecodeRecalReply(/*sequence=*/true, /*apply=*/true);
}

bool cXmtrComm::RecalSavePoint(stAddress address) {
  double typed = 0;
  if (RefuseNonNumber(RecalApplyText, typed)) return false;
  const float value = static_cast<float>(typed);
  uint8_t data[8] = {static_cast<uint8_t>(RecalSeqA), static_cast<uint8_t>(RecalSeqB),
                     static_cast<uint8_t>(RecalPoint), kSaveValueKind};
  std::memcpy(data + 4, &value, sizeof value);
  Request = BuildXmtrRequest(kCmdRecal, RecalChannelBit() | kSavePoint, 0, data, sizeof data, address);
  if (!TakeChannelReply(SerialTransactDelayed(Request, Reply))) return false;
  DecodeRecalReply(/*sequence=*/true, /*apply=*/false);
  return true;
}

bool cXmtrComm::RecalFinish(stAddress address) {
  const uint8_t data[] = {static_cast<uint8_t>(RecalSeqA), static_cast<uint8_t>(RecalSeqB), 0x01, 0x01};
  Request = BuildXmtrRequest(kCmdRecal, RecalChannelBit() | kFinish, 0, data, sizeof data, address);
  const bool exchanged = Send(Request, Reply, kFinishRead);
  if (TakeChannelReply(exchanged)) {
    P1Status = ReplyByte(Reply, kIStat);
    RecalSeqA = ReplyByte(Reply, 14);
    RecalSeqB = ReplyByte(Reply, 15);
  }
  return exchanged;
}
