#pragma once
// Serves a simulated instrument on the master side of a pseudo-terminal. The
// programs open the slave side as their serial port. The server assembles request
// frames, asks its device for the answer, applies injected faults, paces the bytes
// at a baud rate when asked to, and records every request.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace sim {

using Bytes = std::vector<uint8_t>;

// A simulated instrument: one request frame in, one reply frame out (or silence).
class FrameDevice {
 public:
  virtual ~FrameDevice() = default;
  virtual std::optional<Bytes> Answer(const Bytes& request) = 0;
};

struct Fault {
  enum class Kind {
    NoReply,        // stay silent
    GStat,          // reply with GStat = code
    IStat,          // reply with IStat = code
    ShortFrame,     // send only the first `length` bytes of the reply
    FewerData,      // a well-formed reply whose data ends `length` bytes early
    TrailingBytes,  // send `length` bytes of 0xEE behind the reply
    LeadingBytes,   // send `length` bytes of `code` before the reply (line noise)
    Overlong,       // claim N = code and send `length` bytes in all
    Garbled,        // invert every byte after the header
    HangUp,         // send the first `length` bytes of the reply, then close the line
    Pause,          // send the first `length` bytes, fall silent for `code` ms, send the rest
    Late,           // send the whole reply `length` ms later than it is due
    Lost,           // the request never reaches the device: nothing is done, nothing answers
  };
  Kind kind = Kind::NoReply;
  uint8_t code = 0;
  size_t length = 0;
  int times = 1;      // how many matching requests it hits; -1 for every one
  int cmd1 = -1;      // only requests with this Cmd1 (-1: any)
  int module = -1;    // only requests to this destination module (-1: any)
  int skip = 0;       // let this many matching requests pass first
};

// The destination module of a request: the block's DstMod when extended, byte 4 when plain.
uint8_t RequestDestinationModule(const Bytes& request);
// The destination network: the block's DstNet when extended, 0 when plain.
uint8_t RequestDestinationNetwork(const Bytes& request);
// Stores the frame CRC of a reply or request held in bytes.
void SealFrame(Bytes& frame);

class PtyServer {
 public:
  explicit PtyServer(FrameDevice& device);
  ~PtyServer();
  PtyServer(const PtyServer&) = delete;
  PtyServer& operator=(const PtyServer&) = delete;

  // Opens the pseudo-terminal and starts serving; false when no terminal could be had.
  bool Start();
  void Stop();
  // The path a program opens, for example /dev/pts/4.
  const std::string& SlavePath() const { return slavePath_; }

  // 0 (the default) sends at once; otherwise each byte takes 10 bits at this rate,
  // in both directions: the reply starts after the request's own wire time.
  void SetBaud(int baud) { baud_ = baud; }
  void AddFault(const Fault& fault);
  void ClearFaults();
  // The faults added that have not yet hit all the requests they were meant for.
  size_t FaultsLeft() const;
  // Called on the server thread with each request as it arrives, before it is
  // answered, so that a test can change the world at that very moment (a file
  // replaced while the module erases its flash). An empty hook removes it.
  void OnRequest(std::function<void(const Bytes& request)> hook);
  // Closes the terminal as a port that is unplugged.
  void Vanish();
  // Sends bytes no request asked for (a stray frame on the line), at once.
  void Inject(const Bytes& bytes);

  std::vector<Bytes> Requests() const;
  void ClearRequests();
  size_t RequestCount() const;
  // The length of the reply sent to each request of Requests(), 0 where none went out.
  std::vector<size_t> ReplyLengths() const;

  // For a test clock that waits the whole read timeout only where a reply comes:
  // how many requests have been handled since the start (counted before the reply
  // goes out), whether the last one was answered, and how many bytes wait for the
  // program to read them.
  uint64_t Handled() const { return handled_; }
  bool LastAnswered() const { return lastAnswered_; }
  size_t WaitingForProgram() const;

 private:
  void Serve();
  void Handle(const Bytes& request, std::chrono::steady_clock::time_point firstByte);
  // A pause of pauseMs falls behind the first pauseAfter bytes.
  void Send(const Bytes& reply, std::chrono::steady_clock::time_point notBefore,
            size_t pauseAfter = 0, int pauseMs = 0);

  // Closes both ends from the server thread, as a device that is switched off.
  void HangUpLine();
  // Hangs the line up for good: the port no longer opens.
  void CloseLine();

  FrameDevice& device_;
  bool hangUp_ = false;  // server thread only
  int master_ = -1;
  int slaveKeeper_ = -1;  // keeps the line up while no program has the port open
  int tombstone_ = -1;    // holds a hung-up line's terminal number until Stop
  std::string slavePath_;
  std::atomic<int> baud_ {0};
  std::atomic<bool> running_ {false};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<Fault> faults_;
  std::function<void(const Bytes&)> onRequest_;
  std::vector<Bytes> requests_;
  std::vector<size_t> replyLengths_;
  std::atomic<uint64_t> handled_ {0};
  std::atomic<bool> lastAnswered_ {false};
  std::atomic<int> keeperFd_ {-1};  // slaveKeeper_, for WaitingForProgram
};

}  // namespace sim
