#include "modulelink/frame.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Bit-by-bit CRC-16/XMODEM, independent of the table the frame code uses.
uint16_t ReferenceCrc(const std::vector<uint8_t>& bytes) {
  uint16_t crc = 0;
  for (uint8_t b : bytes) {
    crc ^= static_cast<uint16_t>(b << 8);
    for (int i = 0; i < 8; ++i) crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return crc;
}

std::vector<uint8_t> Wire(const Frame& f) { return {f.begin(), f.begin() + static_cast<long>(FrameLength(f))}; }

TEST(FrameCrc, MatchesPublishedCheckValue) {
  const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(UpdateCrc16(0, digits, 9), 0x31C3);
  EXPECT_EQ(UpdateCrc16(0x1234, digits, 0), 0x1234);
  // Continuing over two pieces equals one pass.
  EXPECT_EQ(UpdateCrc16(UpdateCrc16(0, digits, 4), digits + 4, 5), 0x31C3);
}

struct GoldenFrame {
  const char* name;
  uint8_t flags;
  std::vector<uint8_t> data;
  stAddress address;
  std::vector<uint8_t> wire;  // with the CRC bytes as the peer must see them
};

TEST(FrameCrc, GoldenFrames) {
  const stAddress pcTo40 {0x80, 0x80, 0x80, 0x28, 0x80, 0x28};
  const GoldenFrame cases[] = {
      {"plain identify N=0", 0, {}, {0x80, 0x80, 0x80, 0, 0, 0},
       {0x80, 0x00, 0x00, 0x80, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0, 0}},
      // A transmitter reset, known from the device's own documentation of its frames.
      {"extended N=0", 1, {}, {0x01, 0x80, 0x80, 0x28, 0xF0, 0x40},
       {0x80, 0x01, 0x00, 0x01, 0x28, 0x00, 0x00, 0x00, 0x00, 0x00, 0xCC, 0x58, 0x01, 0x80, 0x80, 0x28,
        0xF0, 0x40}},
      {"extended N=6", 1, {0x77, 0x00, 0x62, 0x00, 0x00, 0x00}, pcTo40,
       {0x80, 0x01, 0x06, 0x80, 0x28, 0x02, 0x00, 0x00, 0x00, 0x00, 0, 0, 0x77, 0x00, 0x62, 0x00, 0x00,
        0x00, 0x80, 0x80, 0x80, 0x28, 0x80, 0x28}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Frame f {};
    f[kStart] = kStartByte;
    f[kFlags] = c.flags;
    f[kLength] = static_cast<uint8_t>(c.data.size());
    // The reset's command byte is 0; the others identify (2).
    f[kCmd1] = c.wire[kCmd1];
    std::copy(c.data.begin(), c.data.end(), f.begin() + kData);
    SetFrameAddress(f, c.address);
    EXPECT_TRUE(SetFrameCrc(f));
    std::vector<uint8_t> expected = c.wire;
    if (expected[kCrcLow] == 0 && expected[kCrcHigh] == 0) {
      std::vector<uint8_t> covered(expected.begin(), expected.begin() + 10);
      covered.insert(covered.end(), expected.begin() + 12, expected.end());
      uint16_t crc = ReferenceCrc(covered);
      expected[kCrcLow] = crc & 0xFF;
      expected[kCrcHigh] = crc >> 8;
    }
    EXPECT_EQ(Wire(f), expected);
  }
}

TEST(FrameAddress, PlainFrameTakesModulesInHeaderAndLeavesDataAlone) {
  Frame f {};
  f.fill(0xAB);
  f[kFlags] = 0;
  f[kLength] = 2;
  SetFrameAddress(f, {1, 2, 3, 4, 5, 6});
  EXPECT_EQ(f[kSource], 3);
  EXPECT_EQ(f[kDestination], 6);
  for (size_t i = kData; i < kFrameSize; ++i) ASSERT_EQ(f[i], 0xAB) << "byte " << i;
}

// An extended frame of 21 bytes: three data bytes and the address block, sealed.
Frame SealedFrame() {
  Frame f {};
  f[kStart] = kStartByte;
  f[kFlags] = 1;
  f[kLength] = 3;
  f[12] = 1; f[13] = 2; f[14] = 3;
  SetFrameAddress(f, {1, 2, 3, 4, 5, 6});
  SetFrameCrc(f);
  return f;
}

TEST(FrameCrc, EveryCoveredByteCountsAndCrcBytesDoNot) {
  const Frame sealed = SealedFrame();
  for (size_t i = 0; i < 12 + 3 + 6; ++i) {
    if (i == kCrcLow || i == kCrcHigh) continue;
    Frame changed = sealed;
    changed[i] ^= 0x01;
    SetFrameCrc(changed);
    EXPECT_NE(FrameU16(changed, kCrcLow), FrameU16(sealed, kCrcLow)) << "byte " << i;
  }
  Frame beyond = sealed;
  beyond[12 + 3 + 6] = 0x55;  // past the frame: not covered
  SetFrameCrc(beyond);
  EXPECT_EQ(FrameU16(beyond, kCrcLow), FrameU16(sealed, kCrcLow));
}

TEST(FrameText, StopsAtZeroFieldEndAndReplyEnd) {
  Frame f {};
  f[kLength] = 41;  // data up to byte 52, as an identify reply
  const char text[] = "ABCDEFGHIJKL";
  std::copy(text, text + 12, f.begin() + 14);
  EXPECT_EQ(FrameText(f, 14, 10, 59), "ABCDEFGHIJ");
  EXPECT_EQ(FrameText(f, 14, 12, 18), "ABCD");
  EXPECT_EQ(FrameText(f, 14, 40, 59), "ABCDEFGHIJKL");
  // The data ends before the text does: the address block behind it is no text.
  f[kLength] = 6;
  EXPECT_EQ(FrameText(f, 14, 40, 59), "ABCD");
  EXPECT_EQ(FrameText(f, 20, 40, 59), "");
  Frame full {};
  full.fill('x');
  full[kLength] = 0xFF;
  EXPECT_EQ(FrameText(full, 150, 40, 200).size(), 6u);
}

TEST(ReplyData, NumbersOnlyFromInsideTheData) {
  Frame reply {};
  reply[kLength] = 8;  // data 12..19, the address block from byte 20
  for (size_t i = 12; i < 26; ++i) reply[i] = static_cast<uint8_t>(i);
  EXPECT_EQ(ReplyDataEnd(reply, 26), 20u);
  EXPECT_EQ(ReplyDataEnd(reply, 17), 17u) << "fewer bytes stored";
  EXPECT_EQ(ReplyDataByte(reply, 19, 26), 19);
  EXPECT_EQ(ReplyDataByte(reply, 20, 26), 0) << "the address block";
  EXPECT_EQ(ReplyDataByte(reply, 16, 16), 0) << "not stored";
  EXPECT_EQ(ReplyDataU16(reply, 18, 26), 0x1312);
  EXPECT_EQ(ReplyDataU32(reply, 16, 26), 0x13121110u);
  EXPECT_EQ(ReplyDataU32(reply, 17, 26), 0u) << "a field that runs past the data is 0, not a part of it";
  EXPECT_EQ(ReplyDataFloat(reply, 18, 26), 0.0f);
  reply[kLength] = 0xFF;
  EXPECT_EQ(ReplyDataEnd(reply, 300), kFrameSize);
  EXPECT_EQ(ReplyDataU32(reply, kFrameSize - 3, 300), 0u) << "never past the frame";
}

// Offsets and widths that wrap around when added hold nothing.
TEST(ReplyData, NoOffsetReachesPastTheData) {
  Frame reply {};
  reply.fill(0x77);
  reply[kLength] = 8;
  const size_t huge = SIZE_MAX;
  EXPECT_FALSE(ReplyDataHolds(reply, huge, 1));
  EXPECT_FALSE(ReplyDataHolds(reply, 12, huge));
  EXPECT_FALSE(ReplyDataHolds(reply, huge - 4, 8));
  EXPECT_EQ(ReplyDataByte(reply, huge, 156), 0);
  EXPECT_EQ(ReplyDataU32(reply, huge - 1, 156), 0u);
  uint8_t copy[4] = {1, 1, 1, 1};
  EXPECT_FALSE(CopyReplyData(reply, huge - 1, 4, copy));
  EXPECT_EQ(copy[0] | copy[1] | copy[2] | copy[3], 0);
  EXPECT_TRUE(ReplyDataHolds(reply, 12, 8));
  EXPECT_FALSE(ReplyDataHolds(reply, 12, 9));
}

// A frame's CRC is judged over every byte its header announces, the address block
// among them; a frame not yet whole, or one announcing more than a frame holds,
// does not hold.
TEST(FrameCrc, HoldsOnlyForAWholeSealedFrame) {
  const Frame f = SealedFrame();
  EXPECT_TRUE(FrameCrcHolds(f.data(), 21));
  EXPECT_TRUE(FrameCrcHolds(f.data(), 30)) << "bytes behind the frame are not its own";
  EXPECT_FALSE(FrameCrcHolds(f.data(), 20)) << "the address block's last byte missing";
  Frame changed = f;
  changed[20] ^= 0x10;
  EXPECT_FALSE(FrameCrcHolds(changed.data(), 21));
  // One noise byte before the frame shifts its header.
  std::vector<uint8_t> shifted {0x00};
  shifted.insert(shifted.end(), f.begin(), f.begin() + 21);
  EXPECT_FALSE(FrameCrcHolds(shifted.data(), shifted.size()));
  Frame overlong = f;
  overlong[kLength] = 200;
  EXPECT_FALSE(FrameCrcHolds(overlong.data(), kFrameSize));
}

}  // namespace
