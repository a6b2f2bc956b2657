#include "modulelink/reply_reader.h"

#include <algorithm>
#include <array>

namespace {

// The longest frame a header can announce: 12 + 255 + 6.
constexpr size_t kLongestFrame = kHeaderSize + 255 + kAddressSize;

// The frame's whole length as its header announces it, also beyond 156; 0 while
// the header's first three bytes are not there.
size_t AnnouncedLength(const uint8_t* bytes, size_t got) {
  if (got <= kLength) return 0;
  return kHeaderSize + bytes[kLength] + ((bytes[kFlags] & kFlagAddressBlock) ? kAddressSize : 0);
}

}  // namespace

ReplyRead ReadReplyFrame(platform::SerialPort& port, uint8_t firstReadLength) {
  ReplyRead result;
  auto frameComplete = [](const uint8_t* data, size_t got) {
    const size_t length = FrameLengthFromHeader(data, got);
    return length ? length : kFrameSize;
  };
  std::array<uint8_t, kLongestFrame> chunk {};
  bool ok = true;
  size_t got = port.Read(chunk.data(), firstReadLength, frameComplete, &ok);
  result.firstRead = got;
  // A line that went away mid-reply leaves a fragment, not a reply.
  if (got == 0 || !ok) {
    result.lineOk = ok;
    return result;
  }
  auto store = [&](size_t count) {
    for (size_t i = 0; i < count && result.stored < kFrameSize; ++i) result.frame[result.stored++] = chunk[i];
  };
  store(got);
  const size_t announced = AnnouncedLength(chunk.data(), got);
  // Every byte that came for this reply counts: stored, past the buffer, or drained.
  size_t taken = got;
  // A read that ended on its count or on a complete frame leaves the device still
  // talking, or done; one that ended on a timeout found the line quiet.
  bool quiet = got < firstReadLength && got < frameComplete(chunk.data(), got);

  // N as the reply holds it: a reply too short to carry byte 2 reads as 0.
  const uint8_t n = got > kLength ? chunk[kLength] : 0;
  if (n >= 1 && n <= 127) {
    const size_t needed = FrameLengthFromHeader(chunk.data(), got);
    const size_t missing = needed > got ? needed - got : 0;
    got = port.Read(chunk.data(), n, [missing](const uint8_t*, size_t) { return missing; }, &ok);
    result.secondRead = got;
    store(got);
    taken += got;
    quiet = got < n && got < missing;
  }
  result.lineOk = ok;
  if (ok && !quiet && announced > taken) {
    // A line lost here fails the next exchange; the reply's data is already in.
    const size_t left = announced - taken;
    bool drained = true;
    taken += port.Read(chunk.data(), left, [left](const uint8_t*, size_t) { return left; }, &drained);
  }
  // A reply that ends before its header and data are complete is no reply: its
  // missing status and data bytes must never read as zeros.
  result.whole = ok && taken >= kHeaderSize + n;
  return result;
}
