// Data logs kept in the instrument: directory, state, erase, and the upload of one
// log in blocks of 128 bytes.

#include <algorithm>
#include <cstdio>

#include "platform/ui.h"
#include "xmtrlink/xmtr_comm.h"

namespace {

constexpr uint8_t kCmdLogs = 0x51;
constexpr uint8_t kCmdLogBlock = 0x52;
enum : uint8_t { kDirectory = 0x41, kOpen = 0x42, kClose = 0x44, kEraseAll = 0xC5 };
constexpr uint8_t kAllLogs = 0xFF;
constexpr size_t kLogRequestData = 16;

constexpr size_t kNameAt = 16, kNameWidth = 14;
constexpr size_t kHeadAt = 30, kHeadLength = 120;
constexpr size_t kStartTimeAt = 2, kModuleCountAt = 10, kTitleAt = 12, kTitleWidth = 20;
constexpr size_t kSampleCountAt = 80;
constexpr size_t kBlockLengthAt = 14, kBlockAt = 20;
constexpr uint8_t kFullBlock = 128;

}  // namespace

bool cXmtrComm::SendLogCommand(uint8_t cmd2, uint8_t number, stAddress address, Frame& reply,
                               uint8_t firstReadLength) {
  uint8_t data[kLogRequestData] = {number};
  Frame request = BuildXmtrRequest(kCmdLogs, cmd2, 0, data, sizeof data, address);
  return Send(request, reply, firstReadLength);
}

void cXmtrComm::ShowLogStatusError(const Frame& reply) {
  char text[32];
  std::snprintf(text, sizeof text, "error %d", reply[kGStat]);
  platform::ShowMessage(text, platform::MB_OK);
}

std::string cXmtrComm::ReadLogDirectoryEntry(uint8_t logNumber, stAddress address) {
  Frame reply {};
  if (!SendLogCommand(kDirectory, logNumber, address, reply, 156)) return {};
  if (reply[kGStat] != 0) ShowLogStatusError(reply);
  // The name and the log's head, or nothing: a head cut short would list the log
  // with a start time, title or sample count it does not have.
  if (!DataReaches(reply, kHeadAt + kHeadLength)) return {};
  std::string name = ReplyText(reply, kNameAt, kNameWidth);
  LogBlock.fill(0);
  for (size_t i = 0; i < kHeadLength; ++i) LogBlock[i] = ReplyByte(reply, kHeadAt + i);
  std::copy_n(LogBlock.begin() + kStartTimeAt, LogStartTime.size(), LogStartTime.begin());
  LogModuleCount = LogBlock[kModuleCountAt];
  std::string title;
  for (size_t i = kTitleAt; i < kTitleAt + kTitleWidth && LogBlock[i] != 0; ++i) {
    title += static_cast<char>(LogBlock[i]);
  }
  LogTitle = title;
  LogSampleCount = static_cast<uint32_t>(LogBlock[kSampleCountAt]) |
                   (static_cast<uint32_t>(LogBlock[kSampleCountAt + 1]) << 8) |
                   (static_cast<uint32_t>(LogBlock[kSampleCountAt + 2]) << 16) |
                   (static_cast<uint32_t>(LogBlock[kSampleCountAt + 3]) << 24);
  return name;
}

uint8_t cXmtrComm::ReadLogState(stAddress address) {
  Frame reply {};
  if (!SendLogCommand(kDirectory, kAllLogs, address, reply, 156)) return 0;
  if (reply[kGStat] != 0) ShowLogStatusError(reply);
  if (!DataReaches(reply, kIStat + 1)) return 0;
  return reply[kIStat];
}

bool cXmtrComm::EraseAllLogs(stAddress address) {
  Frame reply {};
  if (!SendLogCommand(kEraseAll, kAllLogs, address, reply, 36)) return false;
  if (reply[kGStat] != 0) {
    SetStatusText(reply[kGStat]);
    return false;
  }
  return true;
}

bool cXmtrComm::OpenLog(uint8_t logNumber, stAddress address) {
  Frame reply {};
  return SendLogCommand(kOpen, logNumber, address, reply, 36);
}

bool cXmtrComm::CloseLog(uint8_t logNumber, stAddress address) {
  Frame reply {};
  return SendLogCommand(kClose, logNumber, address, reply, 36);
}

bool cXmtrComm::ReadLogBlock(uint8_t logNumber, stAddress address) {
  LogReadFailed = true;
  LogBlockLength = 0;
  const uint8_t data[] = {kFullBlock, logNumber, 0, 0, 0, 0};
  Frame request = BuildXmtrRequest(kCmdLogBlock, 0, 0, data, sizeof data, address);
  Frame reply {};
  if (!Send(request, reply, 154)) return false;
  if (reply[kGStat] != 0) {
    ShowLogStatusError(reply);
    return false;
  }
  // A reply whose data ends before its length byte says nothing of the block.
  if (!DataReaches(reply, kBlockLengthAt + 1)) return false;
  // A block longer than a block, or longer than what arrived, is no part of the log.
  const size_t length = reply[kBlockLengthAt];
  if (length > kFullBlock || !DataReaches(reply, kBlockAt + length)) return false;
  LogBlock.fill(0);
  std::copy_n(reply.begin() + kBlockAt, length, LogBlock.begin());
  LogBlockLength = length;
  LogReadFailed = false;
  return length == kFullBlock;
}
