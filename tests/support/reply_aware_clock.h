#pragma once
// A fast clock for tests against simulators on pseudo-terminals that shortens a
// serial read's timeouts only where the simulator has already met the request
// with silence. Shortened everywhere, a reply held up by a loaded machine was
// taken for silence; whole everywhere, the many silent exchanges of a stack scan
// would take minutes. A read waits the whole timeout when a reply went out or
// bytes are waiting, and also whenever it cannot tell (a read with no new
// request, a simulator that has not answered yet): waiting longer is the safe side.

#include <chrono>
#include <cstdint>
#include <ctime>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "sim/pty_server.h"

namespace testing_support {

class ReplyAwareClock : public platform::FastClock {
 public:
  using FastClock::FastClock;

  // The servers to follow; a server must stay alive until Forget or another Follow.
  void Follow(std::vector<sim::PtyServer*> servers) {
    watched_.clear();
    for (auto* server : servers) watched_.push_back({server, server->Handled()});
    staleOwed_ = 0;
  }
  void Forget() { watched_.clear(); }

  unsigned SerialTimeoutMs(unsigned ms) override {
    // A read asks for its total timeout and then its interval: decide at the first.
    if (!secondCall_) shorten_ = SilenceMet();
    secondCall_ = !secondCall_;
    return shorten_ ? FastClock::SerialTimeoutMs(ms) : ms;
  }

 private:
  struct Watched {
    sim::PtyServer* server;
    uint64_t consumed;
  };

  bool SilenceMet() {
    if (watched_.empty()) return false;
    bool continuation = lastAnswered_;
    lastAnswered_ = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(40);
    bool skipped = false;
    while (true) {
      for (auto& w : watched_) {
        if (w.server->WaitingForProgram() > 0) {
          // A reply is there: it and every request before it are accounted for.
          w.consumed = w.server->Handled();
          staleOwed_ = 0;
          lastAnswered_ = true;
          return false;
        }
      }
      for (auto& w : watched_) {
        uint64_t handled = w.server->Handled();
        if (handled == w.consumed) continue;
        // A request handled after its own read had given up belongs to no read.
        uint64_t fresh = handled - w.consumed;
        const bool silent = !w.server->LastAnswered();
        w.consumed = handled;
        if (staleOwed_ > 0) {
          uint64_t skip = std::min<uint64_t>(staleOwed_, fresh);
          staleOwed_ -= static_cast<unsigned>(skip);
          fresh -= skip;
          skipped = skipped || skip > 0;
          if (fresh == 0) continue;
        }
        lastAnswered_ = !silent;
        return fresh == 1 && silent;
      }
      if (continuation) {
        // The rest of the last reply: its request is accounted for, and the next
        // request, if one went out, is left to the next read.
        staleOwed_ = 1;
        return false;
      }
      if (std::chrono::steady_clock::now() >= until) {
        // Nothing handled yet: this read may be waiting for a late one.
        if (!skipped) staleOwed_ = 1;
        return false;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }

  std::vector<Watched> watched_;
  unsigned staleOwed_ = 0;
  bool lastAnswered_ = false;  // the last read met a reply
  bool secondCall_ = false;
  bool shorten_ = false;
};

}  // namespace testing_support
