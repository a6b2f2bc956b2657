#pragma once
// What the transmitter-link tests share: a private settings and port-map folder, the
// fast clock, an installed application state and a scripted Ui, devices that answer
// with canned frames, and an independent CRC-16/XMODEM for golden frames.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/profile.h"
#include "platform/serial/port_map.h"
#include "sim/k9300_sim.h"
#include "sim/pty_server.h"
#include "sim/sim_port.h"
#include "tests/support/scripted_ui.h"
#include "tests/support/temp_env.h"
#include "xmtrlink/xmtr_app_state.h"
#include "xmtrlink/xmtr_comm.h"

namespace xmtr_test {

using sim::Bytes;

// CRC-16/XMODEM bit by bit, as published: polynomial 0x1021, start 0, MSB first.
inline uint16_t ReferenceCrc(const uint8_t* bytes, size_t count, uint16_t crc = 0) {
  for (size_t i = 0; i < count; ++i) {
    crc ^= static_cast<uint16_t>(bytes[i] << 8);
    for (int bit = 0; bit < 8; ++bit) {
      crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
  }
  return crc;
}

// "80 01 0A" -> bytes.
inline Bytes Hex(const std::string& text) {
  Bytes bytes;
  size_t i = 0;
  while (true) {
    while (i < text.size() && text[i] == ' ') ++i;
    if (i >= text.size()) break;
    bytes.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    i += 2;
  }
  return bytes;
}

// A frame with its CRC computed by the reference: bytes 0..9, then 12 onwards.
inline Bytes WithReferenceCrc(Bytes frame) {
  uint16_t crc = ReferenceCrc(frame.data(), 10);
  crc = ReferenceCrc(frame.data() + 12, frame.size() - 12, crc);
  frame[10] = static_cast<uint8_t>(crc & 0xFF);
  frame[11] = static_cast<uint8_t>(crc >> 8);
  return frame;
}

// An extended reply frame: header, data (IStat first), the answering route.
inline Bytes ReplyFrame(const Bytes& data, uint8_t gstat = 0,
                        std::vector<uint8_t> route = {40, 0xF0, 0x40, 0x01, 0x80, 0x80}) {
  Bytes reply = {0x80, 0x01, static_cast<uint8_t>(data.size()), 0, 0, 0, 0, 0, gstat, 0, 0, 0};
  reply.reserve(reply.size() + data.size() + route.size());
  reply.insert(reply.end(), data.begin(), data.end());
  reply.insert(reply.end(), route.begin(), route.end());
  sim::SealFrame(reply);
  return reply;
}

inline void PutFloatAt(Bytes& data, size_t at, float value) {
  uint8_t raw[4];
  std::memcpy(raw, &value, 4);
  if (data.size() < at + 4) data.resize(at + 4, 0);
  std::copy(raw, raw + 4, data.begin() + static_cast<long>(at));
}

inline void PutTextAt(Bytes& data, size_t at, const std::string& text) {
  if (data.size() < at + text.size()) data.resize(at + text.size(), 0);
  std::copy(text.begin(), text.end(), data.begin() + static_cast<long>(at));
}

// Answers each request with the next canned reply (the last one again when they
// run out); silent without any.
class CannedDevice : public sim::FrameDevice {
 public:
  std::optional<Bytes> Answer(const Bytes&) override {
    std::lock_guard lock(mutex_);
    if (replies_.empty()) return std::nullopt;
    const Bytes& reply = replies_[std::min(next_, replies_.size() - 1)];
    ++next_;
    return reply;
  }
  void Set(Bytes reply) { SetAll({std::move(reply)}); }
  // These replies in turn from the next request on; none: silent.
  void SetAll(std::vector<Bytes> replies) {
    std::lock_guard lock(mutex_);
    replies_ = std::move(replies);
    next_ = 0;
  }

 private:
  std::mutex mutex_;
  std::vector<Bytes> replies_;
  size_t next_ = 0;
};

// Never answers.
class SilentDevice : public sim::FrameDevice {
 public:
  std::optional<Bytes> Answer(const Bytes&) override { return std::nullopt; }
};

// The usual block of the setup program's windows: source network 1, the device at
// network 40, module 0x40.
inline const stAddress kBlock {0x01, 0x80, 0x80, 0x28, 0xF0, 0x40};

class XmtrTest : public ::testing::Test {
 protected:
  testing_support::TempEnv env;
  testing_support::ScriptedUi ui;
  platform::FastClock clock;
  XmtrAppState app;

  XmtrTest() {
    platform::SetProfileFactory({});
    platform::SetClock(&clock);
    SetXmtrApp(&app);
    app.SetBaudText("115200");
  }
  ~XmtrTest() override {
    SetXmtrApp(nullptr);
    platform::SetClock(nullptr);
    platform::SetProfileFactory({});
  }

  // Tamsel's registry value, or "<missing>".
  std::string Setting(const std::string& name) {
    return platform::OpenProfile("Tamsel")->GetString("Settings", name, "<missing>");
  }
  // Points every port from COM1 to COM100 at a path that does not exist, so that a
  // walk over the ports never touches a real one; SimPorts made afterwards win.
  void MapAllPortsToNothing() {
    for (int n = 1; n <= 100; ++n) {
      platform::WritePortMapEntry("COM" + std::to_string(n), env.Root() + "/no-port");
    }
  }
};

// A simulated K9300 on COM6 that sends its bytes at 115200 baud, as a real line
// does: unpaced, a reply's tail is already waiting when a read ends.
class PacedK9300Test : public XmtrTest {
 protected:
  explicit PacedK9300Test(sim::K9300Config config) : device(std::move(config)) {}

  sim::K9300Sim device;
  sim::SimPort port {device, "COM6"};
  cXmtrComm comm;

  void SetUp() override {
    ASSERT_TRUE(port.Ok());
    port.Server().SetBaud(115200);
    app.PortText = "COM6";
  }
};

}  // namespace xmtr_test
