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
// Script replies: status, sequence bytes, point, point count, then the value to
// apply and the minimum and maximum, the last field read.
constexpr size_t kSeqAAt = 14, kSeqBAt = 15, kPointAt = 16, kPointCountAt = 17;
constexpr size_t kApplyAt = 18, kMinAt = 22, kMaxAt = 26;
constexpr size_t kScriptEnd = kMaxAt + sizeof(float);
constexpr size_t kFinishEnd = kSeqBAt + 1;

}  // namespace

uint8_t cXmtrComm::RecalChannelBit() const {
  // Channels 1 to 4 fill the high nibble of Cmd2; the script runs on P1 otherwise.
  int channel = std::clamp(RecalChannel, 1, 4);
  return static_cast<uint8_t>(kP1Bit << (channel - 1));
}

void cXmtrComm::DecodeRecalReply(bool sequence, bool apply) {
  P1Status = ReplyByte(Reply, kIStat);
  if (sequence) {
    RecalSeqA = ReplyByte(Reply, kSeqAAt);
    RecalSeqB = ReplyByte(Reply, kSeqBAt);
  }
  RecalPoint = ReplyByte(Reply, kPointAt);
  RecalPointCount = ReplyByte(Reply, kPointCountAt);
  if (apply) RecalApplyText = FormatFixed(ReplyFloat(Reply, kApplyAt), 10, 5);
  RecalMinText = FormatFixed(ReplyFloat(Reply, kMinAt), 10, 5);
  RecalMaxText = FormatFixed(ReplyFloat(Reply, kMaxAt), 10, 5);
}

void cXmtrComm::SendChannelStatusCommand(uint8_t operation, bool p1, bool p2, bool temperature,
                                         stAddress address) {
  const uint8_t bits = static_cast<uint8_t>((p1 ? kP1Bit : 0) | (p2 ? kP2Bit : 0) | (temperature ? kTempBit : 0));
  const auto firstRead = static_cast<uint8_t>(18 + int(p1) + int(p2) + int(temperature));
  if (!SendChannelCommand(kCmdRecal, bits | operation, nullptr, 0, address, firstRead,
                          RecordsEnd(p1, p2, temperature, 1))) {
    return;
  }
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
  if (!SendChannelCommand(kCmdRecal, RecalChannelBit() | kScriptStart, data, sizeof data, address, kScriptRead,
                          kScriptEnd)) {
    return;
  }
  DecodeRecalReply(/*sequence=*/false, /*apply=*/true);
}

void cXmtrComm::RecalNextPoint(stAddress address) {
  const uint8_t data[] = {static_cast<uint8_t>(RecalSeqA), static_cast<uint8_t>(RecalSeqB),
                          static_cast<uint8_t>(RecalPoint), static_cast<uint8_t>(RecalPointCount)};
  if (!SendChannelCommand(kCmdRecal, RecalChannelBit() | kNextPoint, data, sizeof data, address, kScriptRead,
                          kScriptEnd)) {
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
  if (!TakeChannelReply(SerialTransactDelayed(Request, Reply), kScriptEnd)) return false;
  DecodeRecalReply(/*sequence=*/true, /*apply=*/false);
  return true;
}

bool cXmtrComm::RecalFinish(stAddress address) {
  const uint8_t data[] = {static_cast<uint8_t>(RecalSeqA), static_cast<uint8_t>(RecalSeqB), 0x01, 0x01};
  Request = BuildXmtrRequest(kCmdRecal, RecalChannelBit() | kFinish, 0, data, sizeof data, address);
  const bool exchanged = Send(Request, Reply, kFinishRead);
  if (TakeChannelReply(exchanged, kFinishEnd)) {
    P1Status = ReplyByte(Reply, kIStat);
    RecalSeqA = ReplyByte(Reply, kSeqAAt);
    RecalSeqB = ReplyByte(Reply, kSeqBAt);
  }
  // A refusal is an answer the caller reads from LastGStat; a reply without the
  // script's status and sequence bytes is none.
  return exchanged && LastGStat != -1;
}
