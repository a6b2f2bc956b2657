#pragma once
// CModuleLink: the programmer's connection to one module stack. Each window that
// talks to a stack owns one. A command opens the port, exchanges its frames,
// closes the port and returns a success byte; the status texts and result members
// of the last exchange stay in the link for the window to read.

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "modulelink/checked_image.h"
#include "modulelink/frame.h"
#include "modulelink/module.h"
#include "modulelink/progress.h"
#include "platform/serial/serial_port.h"

class CModuleLink {
 public:
  CModuleLink();

  // ---- Port and transaction -------------------------------------------------
  // Opens and configures LinkPortName; longTimeout selects LongTimeout as the read
  // constant. Shows its own box on failure.
  bool OpenPort(bool longTimeout);
  void ClosePort();
  // One exchange on the open port: writes writeLength bytes of request, reads
  // firstReadLength bytes and then the N further bytes the reply's header asks for;
  // the rest of the announced frame is taken off the line and dropped.
  // False, with the reply left as it was, when no reply came, when it ended before
  // its header and the N data bytes its header announces (the address block behind
  // them is not needed), or when the line went away (PortHandle.LineLost()).
  bool Transact(const Frame& request, Frame& reply, uint8_t writeLength, uint8_t firstReadLength);
  // The connection check's own exclusive open, 18-byte exchange and close; no boxes.
  bool OpenPortAndTransact(const Frame& request, Frame& reply);

  // Held by a run of many commands (an automatic update, a product's load): while
  // one is held, OpenPort shows "Unable to open %s" once per port. A port that went
  // away fails every later command alike, and the run reports its own end. Scopes
  // nest; the ports are forgotten when the outermost one ends.
  class PortReportScope {
   public:
    explicit PortReportScope(CModuleLink& link) : link_(link) { ++link_.portReportScopes_; }
    ~PortReportScope() {
      if (--link_.portReportScopes_ == 0) link_.reportedPorts_.clear();
    }
    PortReportScope(const PortReportScope&) = delete;
    PortReportScope& operator=(const PortReportScope&) = delete;

   private:
    CModuleLink& link_;
  };

  // ---- Module record --------------------------------------------------------
  void ClearCurrentModule();
  void SetModuleDescription();
  static void CopyModule(stModule& destination, const stModule& source);
  static void CopyProductInfo(stModule& destination, const stModule& source);
  // Sets GStatText (general) or IStatText from a status code.
  void SetStatusText(uint8_t code, bool general);

  // ---- Module commands ------------------------------------------------------
  // A command that takes a module index addresses ModuleList[index]; an index
  // outside the list throws std::out_of_range (the broadcast forms take -1).

  // Identification, interrogation and product information.
  // Scans the stack into ModuleList; address's DstMod is left at the last address tried.
  bool Interrogate(stAddress& address, bool extended, bool scan);
  // Finds whichever module is on the line; address receives its network and module.
  bool FindFirstDevice(stAddress& address);
  bool CheckConnection(stAddress address, const std::string& port);
  bool CheckConnectionFinal(stAddress address, const std::string& port);
  bool IdentifyAt(stAddress address);
  bool ReadFirmwareVersion(int index);
  bool GetProductInfo(int index);
  bool GetProductInfoByAddress(stAddress address);
  bool ReadProductIdAt(stAddress address);
  bool SetProductInfo(int index);
  bool ReadMemoryBlock(uint32_t memoryAddress, stAddress address, uint8_t area, uint8_t count);

  // Bootstrap loader and addressing.
  bool InitBSL(stAddress address, int index);
  bool JumpToMem(int index);
  bool UpdateFlash(int index, uint8_t phase);
  bool EraseFlash(int index);
  bool ResetCard(int index);
  // Resets every module of network and bridge, also when ModuleList is empty.
  bool ResetCardAll(uint8_t network, uint8_t bridge);
  bool ResetCardAtModule(uint8_t module);
  // The temporary address the module took, or 0.
  uint8_t AssignTempAddress(stAddress address);
  uint8_t UseFixedAddress(int index);
  void UseFixedAddressAll(uint8_t network);

  // Block writers: they run on the port the image loader has opened. count is at
  // most 132, so that the frame fits 156 bytes; more is refused unsent.
  bool WriteDataToRAM(uint8_t count, int index, uint32_t address, const uint8_t* bytes);
  bool WriteDataToFlash(uint8_t count, int index, uint32_t address, const uint8_t* bytes);
  bool WriteDataToEE(uint8_t count, int index, uint16_t address, const uint8_t* bytes);
  bool WriteDataToEEArea(uint8_t area, uint8_t count, int index, uint16_t address, const uint8_t* bytes);
  // 128 bytes to area 9 of module at network 40, bridge 128.
  bool WriteEEBlockAtModule(uint16_t address, const uint8_t* bytes, uint8_t module);
  // EEPROM probes with their own port. ReadEEBlock fills count bytes of destination
  // in every case (zeros without a reply) and tells whether a reply came.
  bool ReadEEBlock(int index, uint16_t address, uint8_t* destination, uint8_t count,
                   uint8_t sourceNetwork, uint8_t area);
  bool WriteEEByte(int index, uint16_t address, uint8_t value, uint8_t sourceNetwork, uint8_t area);
  // Single writes. kind 0: own serial number, 1: stack serial number, 2: its copy in area 9.
  bool WriteSerialNumber(int index, const std::string& text, int kind);
  bool WriteSerialNumberAt(const std::string& text, stAddress address);
  bool WriteDNSFlag(bool set, int index);
  bool ClearDNSFlag(stAddress address);
  bool SetDefaultContrast(stAddress address);
  bool SetDefaultBacklight(stAddress address);
  bool SetDefaultDisplayFlag(stAddress address);
  bool WriteHWSuiteRev(int index, const std::string& text);
  bool WriteFWSuiteRev(int index, const std::string& text);

  // Module-list file (".dat").
  bool SaveModuleList(const std::string& path);
  bool LoadModuleList(const std::string& path);

  // Production tests.
  bool QuickTestRead(stAddress address);
  bool QuickTestIdentify(stAddress address);
  // Reads the reference instrument on "COM1"; LinkPortName is put back afterwards.
  bool ReadReferenceOnCom1(stAddress address);
  bool ReadTempOffset(stAddress address);
  bool WriteTempOffset(stAddress address, float value);
  bool CopyTempOffsetBlock(stAddress address);
  bool SetSetupMode(uint8_t value, stAddress address);
  bool SelectUsbSetup(uint8_t value, stAddress address);
  // The test code the module returns as its IStat; nothing when no reply came, so
  // that a silent module can never pass.
  std::optional<uint8_t> UsbIsolationRead(stAddress address);
  bool SetRtcTestDate(stAddress address);
  bool ReadRtc(stAddress address);
  std::optional<uint8_t> CheckSdCard(stAddress address);

  // ---- Image loaders --------------------------------------------------------
  // Loads of S-record image files (".s28"). progress is the calling window's
  // progress bar (nullptr for none); it starts and ends at 0 and shows 100 when the
  // whole image went out. index is the module's position in ModuleList (outside
  // the list: std::out_of_range before anything is sent). Each loader shows its own
  // warning box on a failure and returns whether its last write succeeded.

  // Record loaders: one memory write per S2 line, sent once the whole file has
  // been read and found sound, from what was read. An area load sends the lines
  // that hold the area's image revision (0x52 to 0x54) last, so that a load cut
  // short never leaves the new revision over an old image.
  bool WriteRAMFromFile(ProgressSink* progress, const std::string& file, int index);
  bool WriteEEFromFile(int index, const std::string& file, ProgressSink* progress);
  bool WriteEEAreaFromFile(uint8_t area, int index, const std::string& file, ProgressSink* progress);
  bool WriteFlashFromFile(ProgressSink* progress, const std::string& file, int index);

  // Block loaders: the whole file becomes an erased (0xFF) image first, refused
  // unsent when a record lies outside it; then the image goes out in 128-byte
  // blocks. RAM and flash skip blocks that are still erased; the EEPROM loaders
  // send the whole part, 16, 32 or 64 KB as DetectEESize finds it, and refuse an
  // image that holds data beyond that size before any block goes out.
  bool WriteRAMFromFileErase(ProgressSink* progress, int index, const std::string& file);
  bool WriteEEFromFileErase(int index, const std::string& file, ProgressSink* progress, uint8_t sourceNetwork);
  // Area 9 of module on network 40, bridge 128; EeModuleOverride is module for the
  // length of the load only.
  bool WriteEEFromFileEraseAtModule(int index, const std::string& file, ProgressSink* progress,
                                    uint8_t sourceNetwork, uint8_t module);
  bool WriteFlashFromFileErase(ProgressSink* progress, const std::string& file, int index);
  // Reads a flash image whole as the loader largeBlocks chooses would, and sends
  // nothing: true when that loader takes every record and finds data; image then
  // holds what that loader sends (its memory image or its records). Otherwise it
  // shows that loader's box, which names the file and the reason, and leaves its
  // text in refused. A flash update runs it before it erases the flash, and loads
  // the image it read with the overloads below, so that what it checked is what
  // the module receives, whatever becomes of the file meanwhile.
  static bool CheckFlashImage(const std::string& file, bool largeBlocks, std::string& refused,
                              image_loader::FlashImage& image);
  bool WriteFlashFromFile(ProgressSink* progress, const image_loader::RecordImage& image, int index);
  bool WriteFlashFromFileErase(ProgressSink* progress, const image_loader::MemoryImage& image, int index);
  // Sets EeSizeKB to 16, 32 or 64 from where marker bytes written at 0x0000, 0x4000
  // and 0x8000 show up (a smaller part mirrors). It writes nothing unless all three
  // cells could be read first, and it puts each cell's byte back.
  void DetectEESize(uint8_t sourceNetwork, uint8_t area, int index);

  // The productization's current port (ProductizeState.CurrentPort), which belongs
  // to the programmer application: the window copies it here before a load. The
  // loaders' failure texts end with it; empty outside productization.
  std::string CurrentPort;

  // ---- Members ----------------------------------------------------------------
  stModule CurrentModule;
  std::vector<stModule> ModuleList;
  int32_t LongTimeout = 4000;
  int32_t LinkBaudRate = 115200;
  uint8_t FoundNetwork = 0;
  uint8_t FoundModule = 0;
  uint8_t LinkByteSize = 8;
  uint8_t LinkParity = 0;
  uint8_t LinkStopBits = 0;
  std::string LinkPortName;
  std::string GStatText;
  std::string IStatText;
  uint8_t Eeprom32K = 0;
  platform::SerialPort PortHandle;
  uint8_t ConnNetwork = 0;
  uint8_t ConnModule = 0;
  Frame TestRequest {};
  Frame TestReply {};
  uint8_t EeModuleOverride = 0;
  std::string FirmwareVersionText;
  int32_t EeSizeKB = 0;
  int32_t TempOffsetSelector = 0;
  float ReferenceValue = 0.0f;
  std::string StackSerialText;
  std::string ProductIdText;
  uint16_t RtcYear = 0;
  std::array<uint8_t, 500> MemoryData {};

  // Bytes stored by the last Transact (what the reply actually holds); offsets a
  // peer controls are checked against it.
  size_t ReplyLength = 0;
  // Bytes came in answer to the last Transact's request (a reply, or a garbled or
  // cut one): the address is not silent.
  bool ReplyHeard = false;
  // The last reply taken carried a CRC that holds. Replies are taken without it; a
  // caller that can ask again does so when it fails.
  bool ReplyCrcGood = false;

 private:
  platform::SerialLine Line() const;

  // The PortReportScopes held, and the ports whose opening failed while they were.
  int portReportScopes_ = 0;
  std::set<std::string> reportedPorts_;
  // An exchange received nothing: its reply may yet come, just ahead of the next
  // exchange's own, so the next frame taken is followed by a quiet line.
  bool replyMayBeLate_ = false;
};
