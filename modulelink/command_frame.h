#pragma once
// What every module command shares: building a request frame, the one-shot
// exchange (open the port, exchange, close) and the tests of the two status bytes.

#include <cstdint>
#include <span>
#include <vector>

#include "modulelink/frame.h"

class CModuleLink;
struct stModule;

namespace command {

// Memory command (and RAM/flash write) data: count, 0, 32-bit address, bytes.
constexpr size_t kMemoryHeader = 6;
// Reply offset of the bytes a memory read returns (data offset 8).
constexpr size_t kReadData = 20;
// The most one memory read returns and one write carries with the frame still
// inside 156 bytes.
constexpr size_t kMaxReadCount = kFrameSize - kReadData - kAddressSize;                       // 130
constexpr size_t kMaxWriteCount = kFrameSize - kHeaderSize - kMemoryHeader - kAddressSize;  // 132

constexpr uint8_t kMemory = 0x62;
constexpr uint8_t kMemoryWrite = 0x80;  // Cmd2 bit 7
constexpr uint8_t kAreaMask = 0x0F;
constexpr uint8_t kMainEeprom = 8;
constexpr uint8_t kSecondEeprom = 9;

enum class Timeout { Normal, Long };

// A request frame: extended (address block behind the data) unless told otherwise.
Frame Build(const stAddress& address, uint8_t cmd1, uint8_t cmd2, uint8_t cmd3 = 0,
            std::span<const uint8_t> data = {}, uint8_t requestFlags = 0, bool extended = true);

// Memory data: count, 0, address as 32 bits little-endian, then count bytes when
// bytes is given (a write) and none otherwise (a read).
std::vector<uint8_t> MemoryCommandData(uint8_t count, uint32_t address, const uint8_t* bytes = nullptr);

// The PC (128/128/128) speaking to network, bridge and module.
stAddress FromPc(uint8_t network, uint8_t bridge, uint8_t module);
// The PC speaking to a module of the list.
stAddress ToEntry(const stModule& module);
// ModuleList[index]; an index outside the list throws std::out_of_range.
const stModule& Entry(const CModuleLink& link, int index);

// Clears reply (and the link's ReplyLength and ReplyHeard), opens the port with
// the timeout, writes the whole request frame, reads the reply and closes the
// port. True when a reply came. opened, when given, tells whether the port
// opened: a command whose port did not open returns before it touches its result
// members.
bool Exchange(CModuleLink& link, const Frame& request, Frame& reply, uint8_t firstRead,
              Timeout timeout = Timeout::Normal, bool* opened = nullptr);

// Each sets its status text when the byte is not 0 and returns whether it is 0.
bool GStatGood(CModuleLink& link, const Frame& reply);
// locationInvalidIsGood: an IStat of 2 counts as good and sets no text (RAM, flash).
bool IStatGood(CModuleLink& link, const Frame& reply, bool locationInvalidIsGood = false);
// A request refused before it is sent: clears the texts an earlier exchange left,
// so that no caller quotes them; returns false.
bool Refuse(CModuleLink& link);
// Both bytes tested, so one reply can set both texts; true when both are 0.
bool BothGood(CModuleLink& link, const Frame& reply);

}  // namespace command
