#pragma once
// cXmtrComm: the setup program's link to the K9300 transmitter. Every window that
// talks to the device owns one. Each command builds one request frame, runs one
// exchange through SerialTransact (the port named by the application's PortText is
// opened, configured, written, read and closed inside that one call) and decodes
// the reply into members, where the windows read them.
//
// A command decodes only a reply it accepts: after a failed exchange, and after a
// general status other than 0, every member keeps its value (the data-log directory
// entry excepted: it reports the status and still takes what its reply holds).
// Values and texts are read within the reply's data (12 + N bytes, never the address
// block behind it) and within their fields. A reply whose data ends before the end
// of a field the command decodes is no reply to it: the command fails, stores
// nothing, and leaves "The device returned fewer bytes than were read" in GStatText.

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "modulelink/frame.h"
#include "platform/serial/serial_port.h"

class cXmtrComm {
 public:
  cXmtrComm();

  // ---- Transaction ----------------------------------------------------------------
  // Opens PortText at BaudValue, writes writeLength bytes of request, reads up to
  // firstReadLength (at most 156) bytes and then the N further bytes the reply's
  // header asks for, takes the rest of the announced frame off the line (it would
  // otherwise start the next exchange's reply), and closes the port. False when no
  // reply came, when it ended before its header and the N data bytes its header
  // announces (the address block behind them is not needed) or when the line went
  // away mid-reply, with the reason in GStatText ("SerialTransact failed with error
  // %d: %s"). A reply that came replaces the whole reply buffer; bytes it did not
  // supply read as 0.
  bool SerialTransact(const Frame& request, uint8_t writeLength, Frame& reply,
                      uint8_t firstReadLength);
  // The same with a write of 26 bytes, a pause of 200 ms and a first read of 40.
  bool SerialTransactDelayed(const Frame& request, Frame& reply);
  // GStatText := the general table's text of code ("Error unknown" for others).
  void SetStatusText(uint8_t code);

  // ---- Identity, product and sensor information -----------------------------------
  bool ResetDevice(stAddress address);
  bool BroadcastReset();
  bool SetSetupMode(uint8_t value, stAddress address);
  // True when the reply came with general status 0 and was decoded.
  bool ReadIdentity(stAddress address, uint8_t module);
  bool ReadFirmwareVersion();
  bool GetProductInfo(stAddress address, uint8_t module);
  void GetProductInfoByAddress(uint8_t network, stAddress address, uint8_t module);
  bool ReadFwSuiteRev(stAddress address);
  bool ReadSensorInfoP1(stAddress address);
  bool ReadSensorInfoP2(stAddress address);
  // The reads below are true when the reply came with general status 0 and was
  // decoded; after a failure the members keep what they held.
  bool ReadInfoBlockText(stAddress address, uint8_t module);
  bool ReadSensorLimits(stAddress address);
  bool ReadDescription(stAddress address, uint8_t module);
  // The writes are true only when the device took the texts (general status 0).
  bool WriteDescription(stAddress address, uint8_t module);
  bool ReadTagAsset(stAddress address, uint8_t module);
  bool WriteTagAsset(stAddress address, uint8_t module);
  // The P2 status: 0 when a second sensor answers; never 0 without a good reply.
  uint8_t ProbeSecondSensor(stAddress address);
  bool ReadOutputType(stAddress address);

  // ---- Measurements, units and damping --------------------------------------------
  // Display choice 1 selects the precision decimals, any other the accuracy decimals.
  void ReadMeasurements(bool p1, bool p2, bool temperature, stAddress address, bool minMax,
                        int p1Display, int p2Display);
  void ResetMinMax(bool p1, bool p2, bool temperature, stAddress address, bool minMax,
                   int p1Display, int p2Display);
  void ReadUnits(bool p1, bool p2, bool temperature, stAddress address);
  // True when the device answered the write with general status 0.
  bool WriteUnits(bool p1, bool p2, bool temperature, stAddress address);
  // channel 0 = P1, 1 = P2.
  void LookupSensorUnit(stAddress address, int channel);
  // The P1 unit's factor into the application's UnitFactor; false when no reply was taken.
  bool LookupUnitFactor(stAddress address);
  bool ReadDampSettings(bool p1, bool p2, bool temperature, stAddress address);
  bool ReadDampStateP1(stAddress address);
  bool ReadDampStateP2(stAddress address);
  bool WriteDampStateP1(uint8_t value, stAddress address);
  bool WriteDampStateP2(uint8_t value, stAddress address);
  bool ReadDampValueP1(stAddress address);
  bool ReadDampValueP2(stAddress address);
  // Write P1DampText / P2DampText; a text that is not a number is refused unsent.
  // The 32-byte write carries the value and then the 28 bytes the device holds
  // behind it, read first; when they cannot be read, nothing is written.
  bool WriteDampValueP1(stAddress address);
  bool WriteDampValueP2(stAddress address);

  // ---- Recalibration ------------------------------------------------------------------
  void RecalZero(bool p1, bool p2, bool temperature, stAddress address);
  void RestoreFactoryCal(bool p1, bool p2, bool temperature, stAddress address);
  void RecalStart(stAddress address);
  void RecalNextPoint(stAddress address);
  // Sends RecalApplyText; a text that is not a number is refused unsent (false).
  bool RecalSavePoint(stAddress address);
  bool RecalFinish(stAddress address);

  // ---- Parameter memory -------------------------------------------------------------------
  bool ReadParamByte(uint32_t memoryAddress, stAddress address);
  bool ReadParamWord(uint32_t memoryAddress, stAddress address);
  bool ReadParamFloat(uint32_t memoryAddress, stAddress address);
  bool ReadParamBlock(uint32_t memoryAddress, stAddress address);
  bool ReadLrv(stAddress address);
  bool ReadUrv(stAddress address);
  bool WriteParamByte(uint32_t memoryAddress, uint8_t value, stAddress address);
  bool WriteTransferByte(uint8_t value, uint32_t memoryAddress, stAddress address);
  bool WriteParamFloat(uint32_t memoryAddress, float value, stAddress address);

  // ---- Data logs ------------------------------------------------------------------------------
  // The log's file name; empty when no reply came.
  std::string ReadLogDirectoryEntry(uint8_t logNumber, stAddress address);
  uint8_t ReadLogState(stAddress address);
  bool EraseAllLogs(stAddress address);
  bool OpenLog(uint8_t logNumber, stAddress address);
  bool CloseLog(uint8_t logNumber, stAddress address);
  // True while a full block of 128 bytes came. LogBlockLength tells how many bytes
  // of LogBlock the block holds; after a failed exchange or a general status error
  // LogReadFailed is set, LogBlockLength is 0 and nothing of LogBlock belongs to the
  // log: the upload has failed and must not append it.
  bool ReadLogBlock(uint8_t logNumber, stAddress address);

  // ---- Device search and network address ---------------------------------------------------
  bool FindDeviceOnPorts(stAddress address);
  uint8_t FindRs485Address(uint8_t startAddress);
  // Called by FindRs485Address before each address it probes, when set.
  std::function<void()> BeforeAddressProbe;
  bool TransactScanNewPorts(const Frame& request, Frame& reply);
  bool TransactScanPorts(const Frame& request, Frame& reply);
  void SelectPortByNumber();
  bool SetNetworkAddress(uint8_t newAddress, stAddress address, uint8_t module);
  bool ResetAfterAddressChange();
  void FormatBoardAddress();
  void FormatNewAddress();
  void FormatCommModule();

  // ---- Serial settings and scratch of the transaction ----------------------------------------
  const uint8_t ByteSize = 8;
  const uint8_t Parity = 0;
  const uint8_t StopBits = 0;  // one stop bit
  const uint32_t QueueSize = kFrameSize;
  platform::SerialLine LineSettings {};        // of the last exchange
  platform::SerialTimeouts TimeoutSettings {};  // of the last exchange
  platform::SerialPort PortHandle;
  size_t BytesWritten = 0;
  size_t FirstReadCount = 0;
  size_t SecondReadCount = 0;
  // Bytes the last reply really holds (0 when none came).
  size_t ReplyLength = 0;
  // The last exchange failed because its port would not open or its line went away
  // (hang-up, device error): a loop of exchanges stops at it. False after a reply and
  // after a request that merely got no reply in time.
  bool LineGone = false;
  // The last exchange received nothing: its reply may yet come, just ahead of the
  // next exchange's own, so the next frame taken is followed by a quiet line.
  bool ReplyMayBeLate = false;

  // ---- Frame buffers of the channel commands ------------------------------------------------
  Frame Request {};
  Frame Reply {};

  // ---- Status ------------------------------------------------------------------------------
  std::string GStatText;
  std::string IStatText;
  // -1 after a channel command that got no reply, or one whose data does not hold
  // the records or fields it decodes.
  int LastGStat = 0;
  uint8_t DampSettingsGStat = 0;

  // ---- Readings and units ------------------------------------------------------------------
  int P1Status = 0, P2Status = 0, TempStatus = 0;
  int P1AccuracyDecimals = 0, P1PrecisionDecimals = 0;
  int P2AccuracyDecimals = 0, P2PrecisionDecimals = 0;
  int TempAccuracyDecimals = 0, TempPrecisionDecimals = 0;
  std::string P1RawText, P1ValueText, P1MinText, P1MaxText;
  std::string P2RawText, P2ValueText, P2MinText, P2MaxText;
  std::string TempRawText, TempValueText, TempMinText, TempMaxText;
  int P1UnitCode = 0, P2UnitCode = 0, TempUnitCode = 0;
  std::string P1UnitName, P2UnitName, TempUnitName;

  // ---- Recalibration script ----------------------------------------------------------------
  int RecalChannel = 1;
  int RecalSeqA = 0, RecalSeqB = 0, RecalPoint = 0, RecalPointCount = 0;
  std::string RecalApplyText, RecalMinText, RecalMaxText;

  // ---- Identity and sensors ------------------------------------------------------------------
  std::string FirmwareText, SerialText, FwSuiteRevText;
  float P1LowerLimit = 0, P1UpperLimit = 0, P2LowerLimit = 0, P2UpperLimit = 0;
  std::string P1LowerLimitText, P1UpperLimitText, P2LowerLimitText, P2UpperLimitText;
  std::string P1TypeText, P2TypeText;
  uint8_t P1SensorUnitCode = 0, P2SensorUnitCode = 0;
  std::string SensorUnitName;
  uint8_t SensorUnitCode = 0;
  float SensorUnitFactor = 0;
  std::string ProdIdText, ProdNameText, ProdRevText;
  uint8_t ProdRevLength = 0;
  std::string FirmwareVersionText;
  double FirmwareVersion = 0;
  // The device's fields: what goes past them is cut when written.
  static constexpr size_t kDescriptionWidth = 128, kTagAssetWidth = 32;
  std::string Description;  // at most kDescriptionWidth characters
  std::string TagNumber;    // at most kTagAssetWidth
  std::string AssetNumber;  // at most kTagAssetWidth
  std::string InfoText;

  // ---- Damping ---------------------------------------------------------------------------------
  uint8_t P1DampType = 0, P2DampType = 0;
  uint8_t P1DampState = 0, P2DampState = 0;
  float P1DampValue = 0, P2DampValue = 0;
  std::string P1DampText, P2DampText;

  // ---- Parameter memory ----------------------------------------------------------------------
  float LrvValue = 0, UrvValue = 0;
  std::string LrvText, UrvText;
  float FloatResult = 0;
  uint8_t ByteResult = 0;
  uint16_t WordResult = 0;
  std::array<uint8_t, 128> ParamBlock {};
  std::string AoLrvText, AoUrvText;

  // ---- Data logs -------------------------------------------------------------------------------
  std::array<uint8_t, 128> LogBlock {};
  std::array<uint8_t, 8> LogStartTime {};
  uint32_t LogSampleCount = 0;
  uint8_t LogModuleCount = 0;
  std::string LogTitle;
  size_t LogBlockLength = 0;
  bool LogReadFailed = false;

  // ---- Device search and address change ------------------------------------------------------
  uint8_t FoundAddress = 0;
  uint8_t ModuleAddress = 0;
  uint8_t CommModuleValue = 0;
  uint8_t OldAddress = 0;
  uint8_t NewAddress = 0;
  uint8_t NextScanAddress = 0;
  uint8_t PortNumberIndex = 1;
  uint8_t PortsWrapped = 0;
  uint8_t RepeatExchange = 0;
  uint8_t SearchSourceNetwork = 0;
  std::string BoardAddressText;
  std::string CommModuleText;
  std::array<uint8_t, 100> FoundPorts {};
  int FoundPortCount = 0;

  // Whether the reply's data holds every byte before end, where the last field the
  // command decodes ends; when it does not, the failure text goes into GStatText.
  // A dialog that sends a request of its own decodes by it too.
  bool DataReaches(const Frame& reply, size_t end);

 private:
  // Opens and configures the port for one exchange; false with the system error
  // number in *error.
  bool OpenLine(int* error);
  // Writes, pauses, reads by the reply rule; false with the error number in *error.
  bool Exchange(const Frame& request, uint8_t writeLength, Frame& reply,
                uint8_t firstReadLength, unsigned pauseMs, int* error);
  // One whole exchange; recordFailure puts the failure text into GStatText.
  bool RunTransaction(const Frame& request, uint8_t writeLength, Frame& reply,
                      uint8_t firstReadLength, unsigned pauseMs, bool recordFailure);
  // One exchange of a request built by BuildXmtrRequest, whose length it writes.
  bool Send(const Frame& request, Frame& reply, uint8_t firstReadLength);
  // Sends and tests the general status: false on a failed exchange, or with the
  // status text set when the status is not 0.
  bool SendAndCheck(const Frame& request, Frame& reply, uint8_t firstReadLength);
  // Memory read of count bytes or write of bytes at memoryAddress, with the general
  // status tested; the reply of a read is left in reply, and a read whose reply's
  // data does not hold the first `used` of them (the bytes the caller decodes) fails. A write given replyBuffer
  // goes out of Request into it, else through buffers of its own.
  bool MemoryRead(uint32_t memoryAddress, uint8_t count, stAddress address, Frame& reply,
                  uint8_t firstReadLength, uint8_t used);
  bool MemoryWrite(uint32_t memoryAddress, const uint8_t* bytes, uint8_t count,
                   stAddress address, uint8_t firstReadLength, Frame* reply = nullptr);

  // Reply readers bounded by the reply's data: 0 for a field it does not hold.
  uint8_t ReplyByte(const Frame& reply, size_t offset) const;
  float ReplyFloat(const Frame& reply, size_t offset) const;
  std::string ReplyText(const Frame& reply, size_t offset, size_t width) const;
  // Where the reply's data ends: 12 + N, or earlier when fewer bytes arrived.
  size_t ReplyDataEnd(const Frame& reply) const;
  // A reply the command may decode: it came, with general status 0.
  bool Accepted(bool exchanged, const Frame& reply) const;
  // A text field is blank when its sixth character is erased memory (0xCC), or its
  // sixth and seventh are both blank memory (0xFF).
  bool TextIsBlank(const Frame& reply, size_t sixth) const;

  // Channel commands: the request goes out of Request, the reply into Reply, and
  // LastGStat takes its general status (-1 when no reply came, or when its data ends
  // before dataEnd, the end of what the command decodes). True when the reply came
  // with general status 0 and holds that data.
  bool SendChannelCommand(uint8_t cmd1, uint8_t cmd2, const uint8_t* data, size_t count,
                          stAddress address, uint8_t firstReadLength, size_t dataEnd);
  bool TakeChannelReply(bool exchanged, size_t dataEnd);
  // Where the records of the requested channels end: from byte 12 on, one each.
  static size_t RecordsEnd(bool p1, bool p2, bool temperature, size_t recordSize);
  // Calls decode for each requested channel's record in the order P1, P2,
  // temperature (channel 0, 1, 2), records from byte 12 on. The caller has made
  // sure that Reply holds them all.
  void ForEachRecord(bool p1, bool p2, bool temperature, size_t recordSize,
                     const std::function<void(int channel, size_t at)>& decode);
  void DecodeReadings(bool p1, bool p2, bool temperature, size_t recordSize, bool minMax,
                      int p1Display, int p2Display);
  void DecodeUnits(bool p1, bool p2, bool temperature, const char* namePrefix);
  void DecodeUnitLookup();
  bool ReadSensorInfo(int channel, stAddress address);
  bool ReadProductInfo(stAddress address);
  uint8_t RecalChannelBit() const;
  void DecodeRecalReply(bool sequence, bool apply);
  void SendChannelStatusCommand(uint8_t operation, bool p1, bool p2, bool temperature,
                                stAddress address);
  bool ReadDampState(uint32_t memoryAddress, uint8_t& state, stAddress address);
  bool ReadDampValue(uint32_t memoryAddress, float& value, std::string& text, stAddress address);
  bool WriteDampValue(uint32_t memoryAddress, float& value, const std::string& text,
                      stAddress address);
  bool ReadRangeValue(uint32_t memoryAddress, float& value, std::string& text, stAddress address);
  bool SendLogCommand(uint8_t cmd2, uint8_t number, stAddress address, Frame& reply,
                      uint8_t firstReadLength);
  void ShowLogStatusError(const Frame& reply);
  // The walk has passed the last port: back to "COM1", with PortsWrapped set.
  void WrapToFirstPort();
  // True (refused) when text is no number a float can hold, with the reason in GStatText.
  bool RefuseNonNumber(const std::string& text, double& value);
};

// A request frame of the setup program: flags 0x01, the address block behind the
// data, byte 8 requestFlags, the CRC last.
// A memory read's reply carries the memory bytes from this byte on.
constexpr size_t kMemoryDataAt = 20;

Frame BuildXmtrRequest(uint8_t cmd1, uint8_t cmd2, uint8_t cmd3, const uint8_t* data,
                       size_t count, const stAddress& address, uint8_t requestFlags = 0);
