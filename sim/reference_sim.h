#pragma once
// The reference instrument of the production bench: a transmitter on its own port
// that answers the reading command (Cmd1 0x04, Cmd2 0x80) with its value as a
// 32-bit float at frame bytes 16 to 19, whatever module the request names.

#include <mutex>

#include "sim/pty_server.h"

namespace sim {

class ReferenceSim : public FrameDevice {
 public:
  explicit ReferenceSim(float value = 0.0f) : value_(value) {}

  std::optional<Bytes> Answer(const Bytes& request) override;

  void SetValue(float value);
  float Value() const;

 private:
  mutable std::mutex mutex_;
  float value_;
};

}  // namespace sim
