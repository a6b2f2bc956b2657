// Parameter memory: bytes, words, floats and blocks read and written by address.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "xmtrlink/number_text.h"
#include "xmtrlink/xmtr_comm.h"

namespace {

// Asked for by the byte, word and float reads alike; each then uses only the leading bytes it
// needs, at most four.
constexpr uint8_t kSmallRead = 6;
constexpr uint8_t kBlockRead = 0x77;
// The two floats lie side by side, four bytes apart, so a float written at one address ends where
// the other begins.
constexpr uint32_t kLrvAddress = 0x2830, kUrvAddress = 0x2834;

}  // namespace

bool cXmtrComm::ReadParamByte(uint32_t memoryAddress, stAddress address) {
  Frame reply {};
  // A failed read returns before the assignment, so ByteResult still holds the value of an earlier
  // read; check the return value before using it.
  if (!MemoryRead(memoryAddress, kSmallRead, address, reply, 18, 1)) return false;
  ByteResult = ReplyByte(reply, kMemoryDataAt);
  return true;
}

bool cXmtrComm::ReadParamWord(uint32_t memoryAddress, stAddress address) {
  Frame reply {};
  if (!MemoryRead(memoryAddress, kSmallRead, address, reply, 18, 2)) return false;
  // The low byte comes first: 0x34 followed by 0x12 gives 0x1234.
  WordResult = static_cast<uint16_t>(ReplyByte(reply, kMemoryDataAt) |
                                     (ReplyByte(reply, kMemoryDataAt + 1) << 8));
  return true;
}

bool cXmtrComm::ReadParamFloat(uint32_t memoryAddress, stAddress address) {
  Frame reply {};
  if (!MemoryRead(memoryAddress, kSmallRead, address, reply, 44, sizeof(float))) return false;
  FloatResult = ReplyFloat(reply, kMemoryDataAt);
  return true;
}

bool cXmtrComm::ReadParamBlock(uint32_t memoryAddress, stAddress address) {
  Frame reply {};
  if (!MemoryRead(memoryAddress, kBlockRead, address, reply, 139, kBlockRead)) return false;
  // 128 bytes from byte 20: the 119 read, then zeros; the reply's address block
  // behind them is no memory.
  for (size_t i = 0; i < ParamBlock.size(); ++i) ParamBlock[i] = ReplyByte(reply, kMemoryDataAt + i);
  return true;
}

// Sets value and text together, and only after a successful read, so the pair stays consistent
// when the read fails.
bool cXmtrComm::ReadRangeValue(uint32_t memoryAddress, float& value, std::string& text,
                               stAddress address) {
  Frame reply {};
  if (!MemoryRead(memoryAddress, kSmallRead, address, reply, 12, sizeof(float))) return false;
  value = ReplyFloat(reply, kMemoryDataAt);
  text = FormatFixed(value, 1, P1PrecisionDecimals);
  return true;
}

bool cXmtrComm::ReadLrv(stAddress address) { return ReadRangeValue(kLrvAddress, LrvValue, LrvText, address); }

bool cXmtrComm::ReadUrv(stAddress address) { return ReadRangeValue(kUrvAddress, UrvValue, UrvText, address); }

bool cXmtrComm::WriteParamByte(uint32_t memoryAddress, uint8_t value, stAddress address) {
  return MemoryWrite(memoryAddress, &value, 1, address, 20);
}

// Takes the value before the address, the reverse of WriteParamByte. Both are integers, so swapped
// arguments would still compile.
bool cXmtrComm::WriteTransferByte(uint8_t value, uint32_t memoryAddress, stAddress address) {
  return WriteParamByte(memoryAddress, value, address);
}

bool cXmtrComm::WriteParamFloat(uint32_t memoryAddress, float value, stAddress address) {
  // The last guard, whatever the rules before it checked: no inf or NaN reaches the device.
  if (!std::isfinite(value)) {
    // Nothing has been sent at this point; the caller gets false and the reason in GStatText.
    GStatText = "Not a number: " + FormatFixed(value, 1, 1);
    return false;
  }
  uint8_t bytes[4];
  // Copies the bit pattern in host byte order: on a little-endian machine 1.0f becomes 00 00 80
  // 3F.
  std::memcpy(bytes, &value, sizeof bytes);
  return MemoryWrite(memoryAddress, bytes, sizeof bytes, address, 20);
}
