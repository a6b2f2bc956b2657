#pragma once
// The serial frame shared by both programs: a 12-byte header, N data bytes, an
// optional 6-byte address block behind the data, at most 156 bytes in all, and a
// CRC-16 (polynomial 0x1021, start 0, MSB first, no final inversion) over header
// bytes 0..9 and then the data and the address block.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

constexpr size_t kFrameSize = 156;
constexpr size_t kHeaderSize = 12;
constexpr size_t kAddressSize = 6;
// With the address block present the data can hold at most this many bytes.
constexpr size_t kMaxExtendedData = kFrameSize - kHeaderSize - kAddressSize;  // 138

using Frame = std::array<uint8_t, kFrameSize>;

// Header offsets.
enum FrameByte : size_t {
  kStart = 0,
  kFlags = 1,
  kLength = 2,
  kSource = 3,
  kDestination = 4,
  kCmd1 = 5,
  kCmd2 = 6,
  kCmd3 = 7,
  kRequestFlags = 8,  // in a reply: GStat
  kGStat = 8,
  kReserved = 9,
  kCrcLow = 10,
  kCrcHigh = 11,
  kData = 12,  // in a reply: IStat
  kIStat = 12,
};

constexpr uint8_t kStartByte = 0x80;
constexpr uint8_t kFlagAddressBlock = 0x01;
constexpr uint8_t kToAllModules = 0x40;
// The PC side's own address on every network.
constexpr uint8_t kPcAddress = 0x80;

#pragma pack(push, 1)
struct stAddress {
  uint8_t SrcNet = 0;
  uint8_t SrcBridge = 0;
  uint8_t SrcMod = 0;
  uint8_t DstNet = 0;
  uint8_t DstBridge = 0;
  uint8_t DstMod = 0;
  bool operator==(const stAddress&) const = default;
};
#pragma pack(pop)
static_assert(sizeof(stAddress) == kAddressSize);

// Continues a CRC-16/XMODEM from crc over count bytes.
uint16_t UpdateCrc16(uint16_t crc, const uint8_t* bytes, uint16_t count);

// Computes the frame CRC from the frame's own flags and length and stores it at
// bytes 10 (low) and 11 (high). Run it after every other byte is final.
bool SetFrameCrc(Frame& frame);

// Whether the first got bytes hold a whole frame, judged by its header, whose
// stored CRC is the one its bytes give. Replies are taken without this test; a
// frame that fails it tells a reader that the line may be out of step.
bool FrameCrcHolds(const uint8_t* bytes, size_t got);

// Places the address: extended frames get SrcNet/DstNet in the header and the
// block behind the data; plain frames get SrcMod/DstMod in the header only.
void SetFrameAddress(Frame& frame, const stAddress& address);

// Number of bytes a request occupies on the wire: 12 + N, plus 6 with the block.
size_t FrameLength(const Frame& frame);

// Number of bytes a frame whose first bytes are given occupies, judged from its
// header (flags bit 0 and N); 0 while fewer than 3 bytes are known.
size_t FrameLengthFromHeader(const uint8_t* bytes, size_t known);

// Whether the count bytes from offset lie inside the data a reply's header
// announces (bytes 12 to 12 + N - 1), not in the address block behind it.
bool ReplyDataHolds(const Frame& reply, size_t offset, size_t count);
// Copies those count bytes to destination: the ones inside the data as they are,
// zeros for the rest. True when all of them lay inside the data.
bool CopyReplyData(const Frame& reply, size_t offset, size_t count, uint8_t* destination);

// Where a reply's data ends: byte 12 + N, or earlier where fewer bytes were stored.
// Every field a command decodes lies before it; the address block behind it is
// the route, never a value.
size_t ReplyDataEnd(const Frame& reply, size_t stored);
// Numbers of the reply's data, little-endian: 0 unless the data holds every byte
// of the field, as a zeroed reply reads after a failed exchange.
uint8_t ReplyDataByte(const Frame& reply, size_t offset, size_t stored);
uint16_t ReplyDataU16(const Frame& reply, size_t offset, size_t stored);
uint32_t ReplyDataU32(const Frame& reply, size_t offset, size_t stored);
float ReplyDataFloat(const Frame& reply, size_t offset, size_t stored);

// A text field of a reply: the bytes from offset up to a terminating zero, never
// beyond maxLength bytes or the end of the reply's data (ReplyDataEnd with the
// bytes stored, replyLength).
std::string FrameText(const Frame& frame, size_t offset, size_t maxLength, size_t replyLength);

// A 16-bit or 32-bit little-endian number inside a frame.
uint16_t FrameU16(const Frame& frame, size_t offset);
uint32_t FrameU32(const Frame& frame, size_t offset);
void PutU16(Frame& frame, size_t offset, uint16_t value);
void PutU32(Frame& frame, size_t offset, uint32_t value);
