#include "modulelink/reply_reader.h"

#include <algorithm>
#include <array>

namespace {

// The most the reads of one reply can bring: a first read of up to 255 bytes and
// the read of up to 127 data bytes behind it; past a frame such bytes are dropped.
constexpr size_t kLongestReads = 255 + 127;

// A line out of step is drained for at most the time two whole frames take on the
// wire (plus the quiet gap the drain waits for): a line that talks longer is not one
// a reply can be read from.
constexpr unsigned kDrainFrames = 2;

unsigned DrainBoundMs(int baud) {
  if (baud <= 0) return 0;
  const unsigned long long bits = 10ull * kDrainFrames * kFrameSize;
  return static_cast<unsigned>((bits * 1000 + static_cast<unsigned long long>(baud) - 1) / baud);
}

// The frame's whole length as its header announces it, also beyond 156; 0 while
// the header's first three bytes are not there.
size_t AnnouncedLength(const uint8_t* bytes, size_t got) {
  if (got <= kLength) return 0;
  return kHeaderSize + bytes[kLength] + ((bytes[kFlags] & kFlagAddressBlock) ? kAddressSize : 0);
}

}  // namespace

ReplyRead ReadReplyFrame(platform::SerialPort& port, uint8_t firstReadLength, bool settleBehind) {
  ReplyRead result;
  std::array<uint8_t, kLongestReads> chunk {};
  bool ok = true;
  size_t got = port.Read(chunk.data(), firstReadLength, [](const uint8_t* data, size_t have) {
    const size_t length = FrameLengthFromHeader(data, have);
    return length ? length : kFrameSize;
  }, &ok);
  result.firstRead = got;
  // A line that went away mid-reply leaves a fragment, not a reply.
  if (got == 0 || !ok) {
    result.lineOk = ok;
    return result;
  }

  // The frame's length by its header (at most 156), 0 while N has not come.
  auto frameLength = [&](size_t have) { return FrameLengthFromHeader(chunk.data(), have); };
  // A header that announces more than a frame can hold is garbled: nothing more of
  // it is waited for.
  auto garbled = [&] { return AnnouncedLength(chunk.data(), got) > kFrameSize; };
  // The N data bytes a reply's second read asks for: N from 1 to 127, once it came.
  auto dataLength = [&]() -> size_t {
    if (got <= kLength) return 0;
    const uint8_t n = chunk[kLength];
    return n >= 1 && n <= 127 ? n : 0;
  };
  // Reads up to count more bytes behind those in, stopping once the frame is
  // complete; false once a read has run into its timeout or the line failed.
  bool quiet = false;
  auto readMore = [&](size_t count) {
    const size_t before = got;
    const size_t more = port.Read(chunk.data() + before, count, [&](const uint8_t*, size_t have) {
      const size_t length = frameLength(before + have);
      return length == 0 ? count : (length > before ? length - before : 0);
    }, &ok);
    got += more;
    result.secondRead += more;
    const size_t length = frameLength(got);
    quiet = more < count && (length == 0 || got < length);
    return ok && !quiet;
  };

  // The read of the N data bytes also asks for what the first read fell short of
  // when that read ran into its timeout (a device that paused inside its header),
  // so that a reply in pieces stores what the same reply in one piece stores. When
  // N itself had not come, the rest of the first read comes first and the data
  // after it.
  const bool lengthKnown = got > kLength;
  const bool firstReadCut = got < firstReadLength && (!lengthKnown || got < frameLength(got));
  const size_t shortfall = firstReadCut ? firstReadLength - got : 0;
  if (!garbled() && shortfall + dataLength() > 0 && readMore(shortfall + dataLength())) {
    const bool dataStillToCome = !lengthKnown && !garbled() && dataLength() > 0;
    if (dataStillToCome) readMore(dataLength());
  }
  result.lineOk = ok;
  for (size_t i = 0; i < got && result.stored < kFrameSize; ++i) result.frame[result.stored++] = chunk[i];
  // A line that went away mid-reply has nothing more to give.
  if (!ok) return result;

  // Only the bytes stored count: a reply whose header or data did not all come is no
  // reply, and its missing status and data bytes must never read as zeros.
  const size_t announced = AnnouncedLength(chunk.data(), got);
  result.whole = got > kLength && !garbled() && result.stored >= kHeaderSize + chunk[kLength];

  // The exchange returns on a quiet line, so that the next one reads its own reply.
  // A good reply's rest (the address block, or the tail of a frame the reads did not
  // ask for) is taken off the line as it comes, without a wait once it is in, and
  // kept for the CRC. Bytes behind it, a reply that failed after bytes of it came, a
  // CRC that does not hold (noise before a reply shifts its header, and the reply is
  // still coming), or a reply that may be late mean the line may be out of step:
  // whatever still comes is dropped until the line falls quiet.
  const bool inStep = result.whole && got <= announced;
  const size_t rest = inStep ? announced - got : platform::SerialPort::kUntilQuiet;
  const unsigned bound = DrainBoundMs(port.BaudRate());
  size_t dropped = 0;
  bool settled = port.Drain(rest, bound, &dropped, inStep ? chunk.data() + got : nullptr);
  result.crcGood = FrameCrcHolds(chunk.data(), inStep ? got + std::min(dropped, rest) : got);
  const bool drainedToQuiet = !inStep || dropped != rest;
  if (settled && !drainedToQuiet && (!result.crcGood || settleBehind)) {
    settled = port.Drain(platform::SerialPort::kUntilQuiet, bound);
  }
  // A line that never falls quiet fails the exchange; one lost while the rest came
  // fails the next exchange, and this reply's data is already in.
  if (!settled && !port.LineLost()) result.whole = false;
  return result;
}
