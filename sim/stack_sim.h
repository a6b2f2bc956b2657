#pragma once
// A simulated module stack: the communication module on the line and the modules
// behind it on the internal network, each answering the commands addressed to it
// with its own memories (RAM, flash, EEPROM areas), bootstrap-loader state,
// temporary or fixed address and production-test answers.
//
// Addressing: a request reaches the module whose present address is its
// destination module on its network (destination network 0 reaches any network).
// Destination module 0 is whoever is on the line, the communication module, except
// for the temporary-address command, which the first module waiting at address 0
// takes. Request flags 0x40 with module 0 reach every module of the network; the
// communication module answers. A module's present address is its temporary one
// while it has one (until Use Fixed Address or a power cycle), else 0 while a
// module behind the communication module runs its loader (unless
// loaderDropsAddress is false), else its fixed address.
//
// Bootstrap loader: Init BSL puts a module into its loader ('B'); sent to all, it
// reaches the modules behind the communication module, which forwards it. Jump to
// Mem starts the RAM loader ('R'); Update Flash phase 0 opens the flash, Erase
// Flash erases it, flash writes can only clear bits, phase 1 closes it with the
// firmware in place (and its revision text, see TakeFirmwareRevision). Reset Card
// restarts the firmware ('F'), or the loader when no firmware is in place. Commands a state does not take answer GStat 0x13, or 0xF2
// from a loader with no firmware. Memory commands work in every state.

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "sim/pty_server.h"

namespace sim {

struct SimModule {
  uint8_t net = 40;
  uint8_t bridge = 128;
  uint8_t address = 40;  // fixed module address on the internal network
  // 'F' firmware, 'B' bootstrap loader, 'R' RAM loader. A module behind the
  // communication module that starts in a loader waits at address 0 unless
  // loaderDropsAddress is false.
  char active = 'F';
  // Written into the EEPROM when the simulator starts (area 8 at 0x00 and 0x20, the
  // stack serial also in area 9 at 0x00); identify reports what the EEPROM holds.
  std::string ownerSerial = "Q1234567";
  std::string mySerial = "M0000001";
  uint8_t moduleClass = 1;
  uint8_t moduleType = 0;
  uint8_t hw = 1;
  uint8_t memMap = 1;
  std::string firmware = "1.0.0";
  // Product information, written at 0x62 of area 8; an empty productId leaves the
  // block blank (0xFF).
  std::string productId;
  std::string productName;
  std::string productRev;
  std::string fwSuiteRev;
  int eepromKB = 32;        // area 8: 16, 32 or 64; a smaller part mirrors
  int secondEepromKB = 16;  // area 9 (areas 10 to 15 are 16 KB)
  bool loaderDropsAddress = true;
  float reading = 0.0f;       // value of a quick-test read
  float temperature = 25.0f;  // value of a temperature-offset read
  uint8_t sdCardStatus = 0;   // IStat of the SD card check (0x50: cabling fault)
  bool usbIsolationBroken = false;
  bool rtcBattery = true;  // the clock keeps its date over a power cycle
  // Area-8 EEPROM addresses whose bytes keep their value whatever is written (a
  // stuck cell); the write is still acknowledged.
  std::set<uint32_t> stuckEeprom;
  // Reset Card also drops a temporary address, so the module answers at its fixed one.
  bool resetReturnsToFixedAddress = false;
};

class StackSim : public FrameDevice {
 public:
  static constexpr size_t kRamSize = 0x20000;
  static constexpr size_t kFlashSize = 150000;
  static constexpr size_t kAreaKB = 16;  // areas other than 8 and 9

  // modules[0] is the communication module, the one directly on the line.
  explicit StackSim(std::vector<SimModule> modules);

  std::optional<Bytes> Answer(const Bytes& request) override;

  // A typical stack: communication module at 40, pressure module at 64, voltage/current at 65.
  static std::vector<SimModule> DefaultStack();
  // A full T8 stack: control 16, graphics 17, power supply 24, repository 32,
  // communication 40, QPI 64, QVI 65.
  static std::vector<SimModule> T8Stack();
  // The communication module at 40 and a measurement module at every other address
  // from 16 to 112 but those in silent, so that a scan waits only where asked.
  static std::vector<SimModule> FullStack(const std::set<int>& silent = {});
  // The stack of a finished product as the factory bench sees it: a T8 stack for
  // "T800" and "T802", else the typical stack, with module 67 for "930D" and "932D"
  // and module 68 for "KR9B". The communication module reports product as its
  // product ID and the placeholder stack serial number "9999999999". The module at
  // 65 returns to its fixed address when it is reset.
  static std::vector<SimModule> ProductStack(const std::string& product);

  // A stack for the automatic update: the communication module at 40 with product
  // 930A, product revision 01.00 and firmware suite 01.02, and `modules` modules of
  // class 0 and types 0, 1, ... at 64, 65, ...; every one runs firmware 01.02.
  static std::vector<SimModule> UpdateStack(int modules);

  std::vector<SimModule> Modules() const;

  // What a module (by its fixed address) holds. A module not in the stack gives an
  // empty result.
  Bytes Ram(uint8_t module);
  Bytes Flash(uint8_t module);
  // The whole part, eepromKB x 1024 bytes for area 8.
  Bytes Eeprom(uint8_t module, uint8_t area = 8);
  // Writes bytes at address of an EEPROM area, mirrored as the part mirrors.
  void SetEeprom(uint8_t module, uint8_t area, uint32_t address, const Bytes& bytes);
  // Replaces an EEPROM area by a blank (0xFF) part of kb KB.
  void SetEepromSize(uint8_t module, uint8_t area, int kb);

  char Active(uint8_t module);
  uint8_t CurrentAddress(uint8_t module);
  bool FlashUpdateOpen(uint8_t module);
  uint8_t SetupMode(uint8_t module);
  // The USB setup last selected through the communication module.
  uint8_t UsbSetup();
  // Power off and on: every module restarts at its fixed address; a clock without
  // battery loses its date.
  void PowerCycle();

 protected:
  struct Live {
    SimModule info;
    uint8_t tempAddress = 0;  // 0: none
    bool flashOpen = false;
    bool firmwareValid = true;
    uint8_t setupMode = 0;
    std::array<uint8_t, 10> clock {};
    Bytes ram, flash;                // made on first use
    std::map<uint8_t, Bytes> eeprom;  // area -> part, made on first use
  };

  // The modules a request reaches and the one that answers (nullptr: silence).
  struct Route {
    Live* replier = nullptr;
    std::vector<Live*> targets;
    bool toAll = false;  // sent to every module of the network
  };
  Route Addressees(const Bytes& request);
  // A reply frame to request with the given data (IStat first) and GStat.
  Bytes Reply(const Bytes& request, const Live& from, const Bytes& data, uint8_t gstat = 0) const;
  Bytes IdentifyData(Live& module);

  Live* Find(uint8_t fixedAddress);
  uint8_t Present(const Live& module) const;
  Bytes& EepromPart(Live& module, uint8_t area);
  Bytes& RamOf(Live& module);
  Bytes& FlashOf(Live& module);
  void Restart(Live& module);
  // A firmware image carries its revision text ("01.03") in its first five flash
  // bytes; a module whose flash update completes reports it from then on.
  void TakeFirmwareRevision(Live& module);

  // Command handlers; each returns the reply data and may set gstat.
  Bytes Memory(Live& module, const Bytes& request, uint8_t& gstat);
  Bytes LoaderWrite(Live& module, const Bytes& request, uint8_t& gstat);
  Bytes Loader(const Route& route, const Bytes& request, uint8_t& gstat);
  Bytes Addressing(const Route& route, const Bytes& request, uint8_t& gstat);
  Bytes ProductionTest(Live& module, const Bytes& request, uint8_t& gstat);

  mutable std::mutex mutex_;
  std::vector<Live> modules_;
  uint8_t usbSetup_ = 0;
};

}  // namespace sim
