/*
 * Works out the CRC, address, length and number fields of a serial frame from the frame's own
 * flags and length byte. A request needs flags, length and data in place first, then
 * SetFrameAddress, then SetFrameCrc, as each step reads what the earlier ones wrote. For a reply,
 * ReplyDataEnd sets the limit that the ReplyData functions and FrameText keep to, while FrameU16
 * and FrameU32 stop only at the end of the frame. Nothing is remembered between calls.
 */
#include "modulelink/frame.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::array<uint16_t, 256> MakeCrcTable() {
  std::array<uint16_t, 256> table {};
  for (unsigned i = 0; i < 256; ++i) {
    // Entry i is the CRC of the single byte i. For i = 1, 0x0100 reaches 0x8000 after seven
    // shifts; the eighth drops the top bit and leaves 0x1021.
    uint16_t crc = static_cast<uint16_t>(i << 8);
    for (int bit = 0; bit < 8; ++bit) {
      crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    table[i] = crc;
  }
  return table;
}

constexpr std::array<uint16_t, 256> kCrcTable = MakeCrcTable();
static_assert(kCrcTable[1] == 0x1021 && kCrcTable[2] == 0x2042 && kCrcTable[3] == 0x3063);

}  // namespace

uint16_t UpdateCrc16(uint16_t crc, const uint8_t* bytes, uint16_t count) {
  for (uint16_t i = 0; i < count; ++i) {
    // The top byte of the CRC, mixed with the input byte, picks the entry. From 0, byte 0x01 gives
    // 0x1021; byte 0x02 then picks entry 0x12 and gives 0x1373.
    crc = static_cast<uint16_t>((crc << 8) ^ kCrcTable[((crc >> 8) ^ bytes[i]) & 0xFF]);
  }
  return crc;
}

namespace {

// The frame CRC over header bytes 0..9 and then the data and address block, of
// which at most available bytes behind the header are there. The covered length is
// an 8-bit number.
uint16_t FrameCrc(const uint8_t* bytes, size_t available) {
  // Stops before bytes 10 and 11, which hold the CRC itself; the second part resumes at byte 12.
  uint16_t crc = UpdateCrc16(0, bytes, 10);
  // The sum wraps at 256: a length byte of 252 with the address block covers 2 bytes, not 258.
  const uint8_t covered = static_cast<uint8_t>(bytes[kLength] + ((bytes[kFlags] & kFlagAddressBlock) ? kAddressSize : 0));
  return UpdateCrc16(crc, bytes + kData, static_cast<uint16_t>(std::min<size_t>(covered, available)));
}

}  // namespace

bool SetFrameCrc(Frame& frame) {
  // It can never run past the frame.
  const uint16_t crc = FrameCrc(frame.data(), kFrameSize - kData);
  frame[kCrcLow] = static_cast<uint8_t>(crc & 0xFF);
  frame[kCrcHigh] = static_cast<uint8_t>(crc >> 8);
  return true;
}

bool FrameCrcHolds(const uint8_t* bytes, size_t got) {
  // The length byte is readable only from three bytes on. N = 10 with the address block makes 28
  // bytes; extra bytes behind them are ignored.
  const size_t length = got > kLength ? kHeaderSize + bytes[kLength] +
                                            ((bytes[kFlags] & kFlagAddressBlock) ? kAddressSize : 0)
                                      : 0;
  if (length == 0 || length > kFrameSize || got < length) return false;
  const uint16_t crc = FrameCrc(bytes, length - kHeaderSize);
  return bytes[kCrcLow] == (crc & 0xFF) && bytes[kCrcHigh] == (crc >> 8);
}

void SetFrameAddress(Frame& frame, const stAddress& address) {
  if (frame[kFlags] & kFlagAddressBlock) {
    frame[kSource] = address.SrcNet;
    frame[kDestination] = address.DstNet;
    // With N = 4 the block fills bytes 16 to 21, with N = 138 the last six of the frame. A larger
    // N loses the part that would pass the end.
    size_t at = kData + frame[kLength];
    const uint8_t block[kAddressSize] = {address.SrcNet, address.SrcBridge, address.SrcMod,
                                         address.DstNet, address.DstBridge, address.DstMod};
    for (size_t i = 0; i < kAddressSize && at + i < kFrameSize; ++i) frame[at + i] = block[i];
  } else {
    frame[kSource] = address.SrcMod;
    frame[kDestination] = address.DstMod;
  }
}

size_t FrameLength(const Frame& frame) {
  return FrameLengthFromHeader(frame.data(), kFrameSize);
}

size_t FrameLengthFromHeader(const uint8_t* bytes, size_t known) {
  if (known < 3) return 0;
  size_t length = kHeaderSize + bytes[kLength] + ((bytes[kFlags] & kFlagAddressBlock) ? kAddressSize : 0);
  // An oversized length is cut to 156 here, whereas FrameCrcHolds refuses it. A result of 0 means
  // that the length is not known yet.
  return length < kFrameSize ? length : kFrameSize;
}

namespace {

// Whether the width bytes from offset lie before end, for any offset and width.
bool FieldEndsBy(size_t offset, size_t width, size_t end) { return offset <= end && width <= end - offset; }

}  // namespace

bool ReplyDataHolds(const Frame& reply, size_t offset, size_t count) {
  // Passing kFrameSize as the stored count leaves the header's N as the only judge, not the number
  // of bytes received.
  return FieldEndsBy(offset, count, ReplyDataEnd(reply, kFrameSize));
}

bool CopyReplyData(const Frame& reply, size_t offset, size_t count, uint8_t* destination) {
  const size_t end = ReplyDataEnd(reply, kFrameSize);
  const size_t inside = offset < end ? end - offset : 0;
  // destination needs room for count bytes, since all of them are written even when the result is
  // false.
  for (size_t i = 0; i < count; ++i) destination[i] = i < inside ? reply[offset + i] : 0;
  return ReplyDataHolds(reply, offset, count);
}

size_t ReplyDataEnd(const Frame& reply, size_t stored) {
  // The smallest limit wins: N = 20 announces an end at 32, but with 25 bytes stored the data ends
  // at 25.
  return std::min({kHeaderSize + reply[kLength], stored, kFrameSize});
}

namespace {

bool StoredDataHolds(const Frame& reply, size_t offset, size_t width, size_t stored) {
  return FieldEndsBy(offset, width, ReplyDataEnd(reply, stored));
}

}  // namespace

uint8_t ReplyDataByte(const Frame& reply, size_t offset, size_t stored) {
  return StoredDataHolds(reply, offset, 1, stored) ? reply[offset] : 0;
}

uint16_t ReplyDataU16(const Frame& reply, size_t offset, size_t stored) {
  return StoredDataHolds(reply, offset, 2, stored) ? FrameU16(reply, offset) : 0;
}

uint32_t ReplyDataU32(const Frame& reply, size_t offset, size_t stored) {
  return StoredDataHolds(reply, offset, 4, stored) ? FrameU32(reply, offset) : 0;
}

float ReplyDataFloat(const Frame& reply, size_t offset, size_t stored) {
  const uint32_t bits = ReplyDataU32(reply, offset, stored);
  float value;
  // Copies the bit pattern instead of converting the number; a field outside the data has bits 0
  // and so reads as 0.0.
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

std::string FrameText(const Frame& frame, size_t offset, size_t maxLength, size_t replyLength) {
  std::string text;
  const size_t end = ReplyDataEnd(frame, replyLength);
  // An offset at or past the end gives an empty text, and a field filled to maxLength needs no
  // terminating zero.
  for (size_t i = offset; i < end && i - offset < maxLength && frame[i] != 0; ++i) {
    text += static_cast<char>(frame[i]);
  }
  return text;
}

uint16_t FrameU16(const Frame& frame, size_t offset) {
  if (offset + 2 > kFrameSize) return 0;
  return static_cast<uint16_t>(frame[offset] | (frame[offset + 1] << 8));
}

uint32_t FrameU32(const Frame& frame, size_t offset) {
  if (offset + 4 > kFrameSize) return 0;
  // Widened before shifting, because a byte of 0x80 or more moved up 24 places would not fit a
  // signed int.
  return static_cast<uint32_t>(frame[offset]) | (static_cast<uint32_t>(frame[offset + 1]) << 8) |
         (static_cast<uint32_t>(frame[offset + 2]) << 16) | (static_cast<uint32_t>(frame[offset + 3]) << 24);
}

void PutU16(Frame& frame, size_t offset, uint16_t value) {
  // A field that would cross the end is dropped whole, never half written. A CRC set earlier no
  // longer fits after a change to the bytes it covers.
  if (offset + 2 > kFrameSize) return;
  frame[offset] = static_cast<uint8_t>(value);
  frame[offset + 1] = static_cast<uint8_t>(value >> 8);
}

void PutU32(Frame& frame, size_t offset, uint32_t value) {
  if (offset + 4 > kFrameSize) return;
  // 0x12345678 is stored as 78 56 34 12.
  for (int i = 0; i < 4; ++i) frame[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}
