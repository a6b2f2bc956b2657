#pragma once
// One serial port opened by its COM name, with the read model of the Windows
// communications timeouts: a read returns when every byte asked for has come, when
// its total time (multiplier x bytes + constant) has run out, or when the interval
// time has passed after the last byte that arrived.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace platform {

struct SerialTimeouts {
  unsigned readIntervalMs = 0;
  unsigned readTotalMultiplierMs = 0;
  unsigned readTotalConstantMs = 0;
  unsigned writeTotalMultiplierMs = 0;
  unsigned writeTotalConstantMs = 0;
};

struct SerialLine {
  int baudRate = 115200;
  int byteSize = 8;  // 5..8
  int parity = 0;    // 0 none, 1 odd, 2 even
  int stopBits = 0;  // 0 one, 2 two
};

// A stand-in for the device on the other end, for fuzzing the programs' readers of
// replies: while one is installed, every port talks to it instead of a terminal and
// no read waits (a read takes what the double offers and its time runs out at once).
class LineDouble {
 public:
  virtual ~LineDouble() = default;
  // A port opens the device at path; false refuses it (as a missing device).
  virtual bool Open(const std::string& path) = 0;
  virtual void Written(const uint8_t* data, size_t count) = 0;
  // Up to count bytes that have arrived; 0 when none are waiting, -1 when the line
  // hung up.
  virtual long Arrived(uint8_t* buffer, size_t count) = 0;
};
// Installs line (not owned); nullptr puts real terminals back.
void SetLineDouble(LineDouble* line);

class SerialPort {
 public:
  enum class Share { Shared, Exclusive };

  SerialPort() = default;
  ~SerialPort();
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;
  SerialPort(SerialPort&& other) noexcept;
  SerialPort& operator=(SerialPort&& other) noexcept;

  // Opens the port named portName ("COM3", "\\.\COM10") through the port map.
  // Only terminal character devices are opened. A shared open fails while another
  // holds the port exclusively; an exclusive open fails while anyone holds it.
  // Bytes waiting in either direction are discarded. On failure LastError() says why.
  bool Open(const std::string& portName, Share share);
  void Close();
  bool IsOpen() const { return fd_ >= 0 || double_; }

  // Queue sizes are the driver's own here; accepted while the port is open.
  bool SetQueueSizes(size_t input, size_t output);
  // Reads the present line settings; fails when the device refuses.
  bool QueryLine();
  // Raw line settings; fails for a baud rate the line cannot run (0 among them).
  bool Configure(const SerialLine& line);
  bool SetTimeouts(const SerialTimeouts& timeouts);
  const SerialTimeouts& Timeouts() const { return timeouts_; }
  // The baud rate of the last Configure; 0 before it.
  int BaudRate() const { return baudRate_; }

  // Writes count bytes; returns how many were written before the write timeout.
  size_t Write(const uint8_t* data, size_t count);

  // Reads up to count bytes by the read model. complete, when given, is asked after
  // each arrival how many bytes make the data complete; once that many are there the
  // read stops waiting and takes only what has already arrived, up to count.
  // Returns the number of bytes stored; false in ok on a device error or when the
  // line hung up (the peer closed, the adapter went away): such a read ends at once,
  // and every later read and write on this open port fails the same way.
  using CompleteFn = std::function<size_t(const uint8_t* data, size_t got)>;
  size_t Read(uint8_t* buffer, size_t count, const CompleteFn& complete = nullptr,
              bool* ok = nullptr);

  // Takes bytes off the line and drops them, to bring the line back in step. Returns
  // as soon as exactly `expected` bytes have gone and no more are waiting (the rest
  // of a frame); otherwise, when more come or they stop short, once the line has
  // been quiet for the read interval. False when the line is still talking boundMs
  // plus that interval after the call, or when it hung up. dropped, when given,
  // receives the number of bytes dropped; kept, when given, receives the first of
  // them, up to expected (a frame's rest, for its CRC).
  static constexpr size_t kUntilQuiet = static_cast<size_t>(-1);
  bool Drain(size_t expected, unsigned boundMs, size_t* dropped = nullptr, uint8_t* kept = nullptr);

  // Drops the bytes that are already waiting, without a wait: whatever arrived
  // before a request is written can't be its reply. False once the line is lost.
  bool DropWaiting();

  const std::string& LastError() const { return lastError_; }
  // The system error number of the last failure (ENOENT for a port that is not there).
  int LastErrorNumber() const { return lastErrno_; }
  const std::string& DevicePath() const { return devicePath_; }
  // True once a read or write found the line hung up or the device failing; cleared
  // by the next Open. Callers that walk many exchanges stop at it.
  bool LineLost() const { return lineLost_; }

 private:
  void Fail(const std::string& what, int err);
  void LoseLine(int err);
  size_t ReadDouble(uint8_t* buffer, size_t count, const CompleteFn& complete, bool* ok);
  bool DrainDouble(size_t expected, size_t* dropped, uint8_t* kept);
  // One read of what is waiting, without a wait: the bytes read, 0 when none wait,
  // -1 once the line is found lost (a device error; or a hung-up terminal, which the
  // last poll called readable but which has nothing to read).
  ssize_t ReadWaiting(uint8_t* buffer, size_t count, bool saidReadable);
  // Reads what has already arrived, up to count, without a wait.
  size_t TakeWaiting(uint8_t* buffer, size_t count);
  enum class Wait { Readable, Timeout, HungUp, Failed };
  // Waits up to waitMs (-1: without end) for bytes; Failed when poll itself failed.
  Wait WaitForBytes(int waitMs);

  int fd_ = -1;
  LineDouble* double_ = nullptr;
  SerialTimeouts timeouts_;
  int baudRate_ = 0;
  std::string lastError_;
  int lastErrno_ = 0;
  bool lineLost_ = false;
  std::string devicePath_;
};

}  // namespace platform
