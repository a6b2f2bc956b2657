#pragma once
// Takes one reply frame off the serial line, as both programs read it: a first read
// of the caller's length, then the N further bytes the reply's header announces
// (N from 1 to 127) together with whatever the first read fell short of, then
// whatever of the announced frame the reads did not ask for (the address block
// behind the data, or the tail of a long frame), taken off the line and dropped.
// A reply that fails after bytes of it came, or one with bytes behind its frame,
// leaves the line only once it has fallen quiet. Bytes left on the line would
// arrive after the port closed, slip past the next open's flush, and start the
// next reply: a later exchange would take an earlier command's reply for its own.

#include <cstddef>
#include <cstdint>

#include "modulelink/frame.h"
#include "platform/serial/serial_port.h"

struct ReplyRead {
  Frame frame {};          // the bytes stored, at most 156; the rest read as 0
  size_t stored = 0;       // bytes in frame
  size_t firstRead = 0;    // bytes the first read brought
  size_t secondRead = 0;   // bytes the reads after the first brought
  bool lineOk = true;      // false: the line hung up or failed while the reply came
  // Something came, the line held, the header announces no more than a frame can
  // hold, and the header and the N data bytes it announces are stored (the address
  // block behind them is not needed), and the line did not go on talking behind it:
  // a reply.
  bool whole = false;
  // The frame's CRC holds over every byte its header announces. Replies are taken
  // without it; one that fails it (noise that shifted the header, a frame cut and
  // glued) is taken only once the line has fallen quiet behind it.
  bool crcGood = false;
};

// Reads one reply from the open port. Every read stops waiting once the announced
// frame is complete, and a good reply in step with the line returns without a
// wait; a read waits its timeouts only when bytes are missing, once a read after
// the first has waited in vain the rest is not waited for again, and a header that
// announces more than a frame can hold is not read further. What a failed reply
// leaves coming is dropped until the line has been quiet for its read interval, at
// most for the time two frames take at the line's baud rate; a line still talking
// then fails the exchange. settleBehind asks for a quiet line behind every frame
// taken: after an exchange that received nothing, its reply may still come, just
// before the next one's.
ReplyRead ReadReplyFrame(platform::SerialPort& port, uint8_t firstReadLength, bool settleBehind = false);
