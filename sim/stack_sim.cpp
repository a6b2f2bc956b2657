/*
 * Plays a whole module stack against one request at a time. Answer locks the state, lets
 * Addressees choose who replies and who is affected, runs one command handler, and frames its data
 * with Reply. Handlers and private helpers expect the lock to be held already; the public
 * accessors take it themselves, so a handler that called one would lock the mutex twice. The first
 * entry of modules_ is special throughout: it stands on the line and never waits for an address. A
 * flash update needs the order loader, RAM loader, open, erase, write, close, reset.
 */
#include "sim/stack_sim.h"

#include <algorithm>
#include <cstring>

#include "modulelink/frame.h"

namespace sim {
namespace {

// Commands (Cmd1).
constexpr uint8_t kReset = 0x00;
constexpr uint8_t kIdentify = 0x02;
constexpr uint8_t kTempOffsetRead = 0x03;
constexpr uint8_t kMeasure = 0x04;
constexpr uint8_t kTempOffsetWrite = 0x06;
constexpr uint8_t kClock = 0x07;
constexpr uint8_t kSetupMode = 0x09;
constexpr uint8_t kInitBsl = 0x20;
constexpr uint8_t kAddressing = 0x21;
constexpr uint8_t kRamWrite = 0x22;
constexpr uint8_t kJumpToMem = 0x23;
constexpr uint8_t kUpdateFlash = 0x24;
constexpr uint8_t kEraseFlash = 0x25;
constexpr uint8_t kFlashWrite = 0x26;
constexpr uint8_t kUsbSetup = 0x40;
constexpr uint8_t kSdCard = 0x51;
constexpr uint8_t kMemory = 0x62;

// Sub-commands (Cmd2).
constexpr uint8_t kAssignTemp = 0xC0;
constexpr uint8_t kUseFixed = 0x20;
constexpr uint8_t kQuickRead = 0x80;
constexpr uint8_t kIsolationRead = 0x10;
constexpr uint8_t kClockSet = 0x80;
constexpr uint8_t kMemoryWrite = 0x80;

// General and individual status codes.
constexpr uint8_t kCmd1Unsupported = 0x10;
constexpr uint8_t kCmd2Unsupported = 0x11;
constexpr uint8_t kCmd1NotNow = 0x13;
constexpr uint8_t kCmd2NotNow = 0x14;
constexpr uint8_t kLoaderOnly = 0xF2;
constexpr uint8_t kLocationInvalid = 0x02;
constexpr uint8_t kUsbSeen = 0x63;

constexpr uint8_t kRepositoryClass = 2;
constexpr uint8_t kCommClass = 1;
constexpr uint8_t kPowerClass = 4;

// EEPROM map of area 8.
constexpr size_t kMySerialAt = 0x00;
constexpr size_t kOwnerSerialAt = 0x20;
constexpr size_t kSerialWidth = 10;
constexpr size_t kProductBlockAt = 0x62;
constexpr size_t kProductBlockSize = 119;
constexpr size_t kComputedOffsetAt = 0x418;
constexpr size_t kOffsetInUseAt = 0x410;

// A memory reply carries IStat and an echo of the request's count and address
// before the bytes read (which start at frame byte 20).
constexpr size_t kMemoryEcho = 8;
// A read reply must hold the header, the echo, the bytes read and, for an extended request, the
// address block in one frame. Memory refuses longer reads.
constexpr size_t kMaxReadCount = kFrameSize - kHeaderSize - kMemoryEcho - kAddressSize;

// The year comes low byte first: 0xE8, 0x07 is 0x07E8, or 2024.
constexpr std::array<uint8_t, 10> kClockStart = {0xE8, 0x07, 1, 1, 0, 0, 0, 0, 0, 0};  // 2024-01-01
constexpr std::array<uint8_t, 10> kClockLost = {0xD0, 0x07, 1, 1, 0, 0, 0, 0, 0, 0};   // 2000-01-01

// Fills exactly width bytes, so the fields after it keep their offsets. "1.4.2" in 8 bytes gets
// three zeros; a longer text is cut and has no terminator.
void PutText(Bytes& data, const std::string& text, size_t width) {
  for (size_t i = 0; i < width; ++i) data.push_back(i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
}

void PutFloat(Bytes& data, float value) {
  uint8_t raw[4];
  std::memcpy(raw, &value, 4);
  data.insert(data.end(), raw, raw + 4);
}

// Bytes past the end of data count as 0, so a short request cannot cause a read out of range.
float GetFloat(const Bytes& data, size_t at) {
  uint8_t raw[4] = {};
  for (size_t i = 0; i < 4 && at + i < data.size(); ++i) raw[i] = data[at + i];
  float value;
  std::memcpy(&value, raw, 4);
  return value;
}

// Low byte first: 0x10, 0x04, 0, 0 gives 0x410. Missing bytes count as 0.
uint32_t GetU32(const Bytes& data, size_t at) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4 && at + i < data.size(); ++i) value |= static_cast<uint32_t>(data[at + i]) << (8 * i);
  return value;
}

// The data bytes a request carries, as far as it really holds them.
Bytes RequestData(const Bytes& request) {
  // A length byte of 20 with 8 bytes behind the header yields 8. The request must hold a full
  // header, which Addressees checks before any handler runs.
  size_t n = request[kLength];
  size_t available = request.size() > kHeaderSize ? request.size() - kHeaderSize : 0;
  n = std::min(n, available);
  return Bytes(request.begin() + kHeaderSize, request.begin() + static_cast<long>(kHeaderSize + n));
}

// IStat, count, 0, the 32-bit address as the request gave them, and a reserved 0.
Bytes MemoryEcho(uint8_t istat, const Bytes& data) {
  // One status byte, six echoed bytes and the reserved one make the 8 of kMemoryEcho. Short data
  // is padded with zeros, so a refusal has the same layout as a success.
  Bytes reply = {istat};
  for (size_t i = 0; i < 6; ++i) reply.push_back(i < data.size() ? data[i] : 0);
  reply.push_back(0);
  return reply;
}

void WriteText(Bytes& part, size_t at, const std::string& text, size_t width) {
  for (size_t i = 0; i < width; ++i) part[(at + i) % part.size()] = i < text.size() ? static_cast<uint8_t>(text[i]) : 0;
}

// A size of zero or less becomes 1 KB, because the EEPROM code takes addresses modulo the part
// size and an empty part would mean division by zero.
size_t PartSize(int kb) { return static_cast<size_t>(kb > 0 ? kb : 1) * 1024; }

}  // namespace

// The order of modules is kept, as index 0 decides which one is on the line. No method here
// resizes modules_ afterwards, so the pointers from Find and Addressees stay valid. firmwareValid
// starts true even for a module given as 'B', so a reset takes that module to 'F'.
StackSim::StackSim(std::vector<SimModule> modules) {
  for (auto& info : modules) {
    Live live;
    live.info = std::move(info);
    live.clock = kClockStart;
    modules_.push_back(std::move(live));
  }
}

std::vector<SimModule> StackSim::DefaultStack() {
  SimModule comm;
  comm.address = 40;
  comm.moduleClass = 1;
  comm.moduleType = 1;
  comm.mySerial = "C1000001";
  comm.firmware = "2.1.0";
  SimModule qpi;
  qpi.address = 64;
  qpi.moduleClass = 0;
  qpi.moduleType = 0;
  qpi.mySerial = "P2000001";
  qpi.firmware = "1.4.2";
  SimModule qvi;
  qvi.address = 65;
  qvi.moduleClass = 0;
  qvi.moduleType = 1;
  qvi.mySerial = "V3000001";
  qvi.firmware = "1.3.0";
  return {comm, qpi, qvi};
}

std::vector<SimModule> StackSim::FullStack(const std::set<int>& silent) {
  std::vector<SimModule> modules = {DefaultStack()[0]};
  for (int a = 16; a <= 112; ++a) {
    // Address 40 is skipped because the communication module already holds it; naming 40 in silent
    // therefore does not remove it. With silent empty, the stack has 97 modules.
    if (a == 40 || silent.count(a)) continue;
    SimModule m;
    m.address = static_cast<uint8_t>(a);
    m.moduleClass = 0;
    m.moduleType = static_cast<uint8_t>(a % 5);
    m.mySerial = "F" + std::to_string(a);
    m.firmware = "1." + std::to_string(a);
    modules.push_back(m);
  }
  return modules;
}

std::vector<SimModule> StackSim::T8Stack() {
  // The extra modules go behind the default ones although their addresses are lower, since the
  // communication module must stay at index 0.
  std::vector<SimModule> stack = DefaultStack();
  struct Extra {
    uint8_t address, moduleClass, moduleType;
    const char* serial;
  };
  for (const Extra& e : {Extra {16, 3, 0, "K4000001"}, Extra {17, 3, 1, "G5000001"},
                         Extra {24, 4, 0, "S6000001"}, Extra {32, 2, 0, "R7000001"}}) {
    SimModule m;
    m.address = e.address;
    m.moduleClass = e.moduleClass;
    m.moduleType = e.moduleType;
    m.mySerial = e.serial;
    stack.push_back(m);
  }
  return stack;
}

std::vector<SimModule> StackSim::ProductStack(const std::string& product) {
  const bool t8 = product == "T800" || product == "T802";
  std::vector<SimModule> stack = t8 ? T8Stack() : DefaultStack();
  auto add = [&stack](uint8_t address, const char* serial) {
    SimModule m;
    m.address = address;
    m.moduleClass = 0;
    m.moduleType = 2;
    m.mySerial = serial;
    stack.push_back(m);
  };
  if (product == "930D" || product == "932D") add(67, "D8000001");
  if (product == "KR9B") add(68, "E9000001");
  // Productization resets the voltage/current module and then loads it at its fixed address.
  for (auto& m : stack) m.resetReturnsToFixedAddress = m.address == 65;
  stack[0].productId = product;
  stack[0].productName = "Demo " + product;
  stack[0].productRev = "A";
  stack[0].ownerSerial = "9999999999";
  return stack;
}

std::vector<SimModule> StackSim::Modules() const {
  std::lock_guard lock(mutex_);
  std::vector<SimModule> result;
  for (const auto& m : modules_) result.push_back(m.info);
  return result;
}

void StackSim::TakeFirmwareRevision(Live& m) {
  const Bytes& flash = FlashOf(m);
  auto digit = [&flash](size_t i) { return flash[i] >= '0' && flash[i] <= '9'; };
  // Only two digits, a point and two digits count as a revision: "01.03" is taken over, while
  // "1.3.0" or erased flash leaves the earlier text in place.
  if (digit(0) && digit(1) && flash[2] == '.' && digit(3) && digit(4)) {
    m.info.firmware.assign(flash.begin(), flash.begin() + 5);
  }
}

std::vector<SimModule> StackSim::UpdateStack(int modules) {
  SimModule comm = DefaultStack().front();
  comm.ownerSerial = "Q1000001";
  comm.firmware = "01.02";
  comm.productId = "930A";
  comm.productName = "Simulated stack";
  comm.productRev = "01.00";
  comm.fwSuiteRev = "01.02";
  std::vector<SimModule> stack = {comm};
  for (int i = 0; i < modules; ++i) {
    SimModule m;
    m.address = static_cast<uint8_t>(64 + i);
    m.moduleClass = 0;
    m.moduleType = static_cast<uint8_t>(i);
    m.mySerial = "M" + std::to_string(2000001 + i);
    m.ownerSerial = comm.ownerSerial;
    m.firmware = "01.02";
    stack.push_back(m);
  }
  return stack;
}

// Searches by fixed address, so tests can reach a module even while it waits at address 0 or uses
// a temporary one. Requests go by Present instead.
StackSim::Live* StackSim::Find(uint8_t fixedAddress) {
  for (auto& m : modules_) {
    if (m.info.address == fixedAddress) return &m;
  }
  return nullptr;
}

Bytes& StackSim::EepromPart(Live& m, uint8_t area) {
  auto it = m.eeprom.find(area);
  // Once a part exists, its content counts and info is not written into it again. Changes made by
  // memory writes thus last, and a part blanked by SetEepromSize stays blank.
  if (it != m.eeprom.end()) return it->second;
  int kb = area == 8 ? m.info.eepromKB : area == 9 ? m.info.secondEepromKB : static_cast<int>(kAreaKB);
  Bytes& part = m.eeprom[area];
  part.assign(PartSize(kb), 0xFF);
  if (area == 8) {
    WriteText(part, kMySerialAt, m.info.mySerial, kSerialWidth);
    WriteText(part, kOwnerSerialAt, m.info.ownerSerial, kSerialWidth);
    if (!m.info.productId.empty()) {
      for (size_t i = 0; i < kProductBlockSize; ++i) part[(kProductBlockAt + i) % part.size()] = 0;
      // The four fields fill the block without gaps: 8, 64, 40 and 7 bytes at offsets 0, 8, 72 and
      // 112 make 119.
      WriteText(part, kProductBlockAt, m.info.productId, 8);
      WriteText(part, kProductBlockAt + 8, m.info.productName, 64);
      WriteText(part, kProductBlockAt + 72, m.info.productRev, 40);
      WriteText(part, kProductBlockAt + 112, m.info.fwSuiteRev, 7);
    }
  } else if (area == 9) {
    WriteText(part, 0, m.info.ownerSerial, kSerialWidth);
  }
  return part;
}

Bytes& StackSim::RamOf(Live& m) {
  if (m.ram.empty()) m.ram.assign(kRamSize, 0xFF);
  return m.ram;
}

Bytes& StackSim::FlashOf(Live& m) {
  // Flash never written reads as 0xFF although firmwareValid is true. Opening and closing it
  // without a write therefore leaves the module with no firmware in place.
  if (m.flash.empty()) m.flash.assign(kFlashSize, 0xFF);
  return m.flash;
}

uint8_t StackSim::Present(const Live& m) const {
  if (m.tempAddress) return m.tempAddress;
  // The front module is recognised by its place in memory, so m must be the element of modules_
  // itself; a copy of the front module would be taken for one behind it. Module 64 in state 'B' is
  // present at 0, after being assigned 5 at 5, and back in 'F' without a temporary address at 64.
  bool waits = m.info.active != 'F' && m.info.loaderDropsAddress && &m != &modules_.front();
  return waits ? 0 : m.info.address;
}

void StackSim::Restart(Live& m) {
  // A restart closes an open flash but leaves firmwareValid alone, so a module erased and not
  // completed comes back in 'B'. The temporary address survives unless the module is set to drop
  // it.
  m.flashOpen = false;
  if (m.info.resetReturnsToFixedAddress) m.tempAddress = 0;
  m.info.active = m.firmwareValid ? 'F' : 'B';
}

StackSim::Route StackSim::Addressees(const Bytes& request) {
  Route route;
  // This length check covers the header reads in all later steps, which index the request without
  // checking again.
  if (modules_.empty() || request.size() < kHeaderSize) return route;
  const uint8_t net = RequestDestinationNetwork(request);
  const uint8_t target = RequestDestinationModule(request);
  auto reachable = [net](const Live& m) { return net == 0 || m.info.net == net; };
  Live& front = modules_.front();
  if (target == 0 && (request[kRequestFlags] & kToAllModules)) {
    route.toAll = true;
    for (auto& m : modules_) {
      if (reachable(m)) route.targets.push_back(&m);
    }
    // If the communication module is not on the requested network there is no replier, and Answer
    // then stops before the handler, so the targets stay unchanged too.
    if (reachable(front)) route.replier = &front;
    return route;
  }
  // Each assignment takes its module out of the waiting ones, so repeating the command walks
  // through the stack. With 64 and 65 waiting, the first goes to 64, the second to 65, and a third
  // meets silence.
  if (target == 0 && request[kCmd1] == kAddressing && request[kCmd2] == kAssignTemp) {
    // The next module of the network still waiting for a temporary address.
    for (size_t i = 1; i < modules_.size() && !route.replier; ++i) {
      if (reachable(modules_[i]) && Present(modules_[i]) == 0) route.replier = &modules_[i];
    }
  } else if (target == 0) {
    if (reachable(front)) route.replier = &front;
  } else {
    for (auto& m : modules_) {
      if (reachable(m) && Present(m) == target) {
        route.replier = &m;
        break;
      }
    }
  }
  // A single addressee is listed as a target as well, so handlers can loop over targets for both
  // kinds of request.
  if (route.replier) route.targets.push_back(route.replier);
  return route;
}

Bytes StackSim::Reply(const Bytes& request, const Live& from, const Bytes& data, uint8_t gstat) const {
  const bool extended = request[kFlags] & kFlagAddressBlock;
  Bytes reply;
  reply.reserve(kHeaderSize + data.size() + kAddressSize);
  reply.resize(kHeaderSize, 0);
  reply[kStart] = kStartByte;
  reply[kFlags] = extended ? kFlagAddressBlock : 0;
  reply[kLength] = static_cast<uint8_t>(data.size());
  reply[kCmd1] = request[kCmd1];
  reply[kCmd2] = request[kCmd2];
  reply[kCmd3] = request[kCmd3];
  reply[kGStat] = gstat;
  reply.insert(reply.end(), data.begin(), data.end());
  if (extended) {
    size_t at = kData + request[kLength];
    // The sender's three bytes are used only if all of them arrived; otherwise network, bridge and
    // module are all 0.
    uint8_t srcNet = at + 2 < request.size() ? request[at] : 0;
    uint8_t srcBridge = at + 2 < request.size() ? request[at + 1] : 0;
    uint8_t srcMod = at + 2 < request.size() ? request[at + 2] : 0;
    reply[kSource] = from.info.net;
    reply[kDestination] = srcNet;
    // Present is read after the handler has run, so the reply comes from the new address: a module
    // just given 5 answers as 5, and its old address appears only in the data. With an address
    // block, the header's source and destination hold networks, without one modules.
    const uint8_t block[] = {from.info.net, from.info.bridge, Present(from), srcNet, srcBridge, srcMod};
    reply.insert(reply.end(), std::begin(block), std::end(block));
  } else {
    reply[kSource] = Present(from);
    reply[kDestination] = request[kSource];
  }
  SealFrame(reply);
  return reply;
}

Bytes StackSim::IdentifyData(Live& m) {
  const Bytes& eeprom = EepromPart(m, 8);
  auto serial = [&eeprom](Bytes& data, size_t at) {
    // Serial numbers come from the EEPROM, not from info, so a serial changed by a memory write
    // shows at the next identify. Ten stored bytes and two zeros make each 12-byte field.
    for (size_t i = 0; i < 12; ++i) data.push_back(i < kSerialWidth ? eeprom[(at + i) % eeprom.size()] : 0);
  };
  Bytes data;
  data.push_back(0);  // IStat
  data.push_back(static_cast<uint8_t>(m.info.active));
  serial(data, kOwnerSerialAt);
  serial(data, kMySerialAt);
  data.push_back(m.info.moduleClass);
  data.push_back(m.info.moduleType);
  data.push_back(m.info.hw);
  data.push_back(m.info.memMap);
  PutText(data, m.info.firmware, 8);
  data.push_back(m.info.net);
  data.push_back(m.info.bridge);
  data.push_back(Present(m));
  return data;  // 41 bytes
}

Bytes StackSim::Memory(Live& m, const Bytes& request, uint8_t& gstat) {
  const uint8_t cmd2 = request[kCmd2];
  // Bit 7 selects writing and the low four bits the area: 0x08 reads area 8, 0x88 writes it. Any
  // bit between them is refused through GStat, whereas a bad location is reported in IStat with
  // GStat 0.
  if (cmd2 & 0x70) {
    gstat = kCmd2Unsupported;
    return {0};
  }
  const Bytes data = RequestData(request);
  const uint8_t area = cmd2 & 0x0F;
  const bool write = cmd2 & kMemoryWrite;
  const size_t count = data.empty() ? 0 : data[0];
  if (area < 8 || data.size() < 6) return MemoryEcho(kLocationInvalid, data);
  Bytes& part = EepromPart(m, area);
  // A smaller part repeats over the address range: with 32 KB, 0x8010 reaches the byte at 0x0010.
  const size_t address = GetU32(data, 2) & 0xFFFF;  // EEPROM addresses are 16 bits
  if (write) {
    // The length is checked before the first byte is stored, so a refused write changes nothing.
    if (data.size() < 6 + count) return MemoryEcho(kLocationInvalid, data);
    for (size_t i = 0; i < count; ++i) {
      const size_t at = (address + i) % part.size();
      // The stuck address is compared after wrapping, so a write through a mirrored address is
      // held off as well.
      if (area == 8 && m.info.stuckEeprom.count(static_cast<uint32_t>(at))) continue;
      part[at] = data[6 + i];
    }
    return MemoryEcho(0, data);
  }
  if (count > kMaxReadCount) return MemoryEcho(kLocationInvalid, data);
  Bytes reply = MemoryEcho(0, data);
  for (size_t i = 0; i < count; ++i) reply.push_back(part[(address + i) % part.size()]);
  return reply;
}

Bytes StackSim::LoaderWrite(Live& m, const Bytes& request, uint8_t& gstat) {
  const bool flash = request[kCmd1] == kFlashWrite;
  const Bytes data = RequestData(request);
  if (request[kCmd2] != (flash ? 0x80 : 0xC0)) {
    gstat = kCmd2Unsupported;
    return {0};
  }
  // RAM can be written in either loader state, flash only between phase 0 and phase 1 of Update
  // Flash.
  if (flash ? !m.flashOpen : m.info.active == 'F') {
    gstat = kCmd1NotNow;
    return {0};
  }
  const size_t count = data.empty() ? 0 : data[0];
  const size_t address = GetU32(data, 2);
  Bytes& memory = flash ? FlashOf(m) : RamOf(m);
  // Testing address first keeps the subtraction from wrapping below zero. Unlike EEPROM, these
  // memories do not mirror: in RAM of 0x20000 bytes, one byte at 0x1FFFF fits and two are refused.
  if (data.size() < 6 + count || address > memory.size() || memory.size() - address < count) {
    return MemoryEcho(kLocationInvalid, data);
  }
  for (size_t i = 0; i < count; ++i) {
    // Programming flash can only clear bits; erasing sets them again.
    memory[address + i] = flash ? (memory[address + i] & data[6 + i]) : data[6 + i];
  }
  return MemoryEcho(0, data);
}

Bytes StackSim::Loader(const Route& route, const Bytes& request, uint8_t& gstat) {
  Live& m = *route.replier;
  const uint8_t cmd2 = request[kCmd2];
  switch (request[kCmd1]) {
    case kInitBsl:
      for (Live* t : route.targets) {
        // The communication module forwards a request to all and stays as it is,
        // also when no module stands behind it.
        if (route.toAll && t == &modules_.front()) continue;
        t->info.active = 'B';
        t->flashOpen = false;
      }
      break;
    case kJumpToMem:
      // Here and in the two flash commands below only the replier changes state. Init BSL and
      // Reset Card are the ones that go through all targets.
      if (m.info.active == 'F') gstat = kCmd1NotNow;
      else m.info.active = 'R';
      break;
    case kUpdateFlash:
      // Phase 0 needs the RAM loader, phase 1 an open flash. The loader state stays 'R' after
      // phase 1; the firmware runs only after a restart.
      if (cmd2 > 1) gstat = kCmd2Unsupported;
      else if (cmd2 == 0 && m.info.active != 'R') gstat = kCmd1NotNow;
      else if (cmd2 == 1 && !m.flashOpen) gstat = kCmd2NotNow;
      else if (cmd2 == 0) m.flashOpen = true;
      else {
        m.flashOpen = false;
        const Bytes& flash = FlashOf(m);
        // One byte other than 0xFF counts as firmware. This decides whether the next restart ends
        // in 'F' or 'B'.
        m.firmwareValid = std::any_of(flash.begin(), flash.end(), [](uint8_t b) { return b != 0xFF; });
        TakeFirmwareRevision(m);
      }
      break;
    case kEraseFlash:
      if (!m.flashOpen) {
        gstat = kCmd1NotNow;
      } else {
        FlashOf(m).assign(kFlashSize, 0xFF);
        // The firmware counts as gone from here until phase 1, so a power cycle in between ends in
        // the loader even if bytes were already written.
        m.firmwareValid = false;
      }
      break;
    case kReset:
      for (Live* t : route.targets) Restart(*t);
      break;
  }
  return {0};
}

Bytes StackSim::Addressing(const Route& route, const Bytes& request, uint8_t& gstat) {
  Live& m = *route.replier;
  // The old address must be read before tempAddress changes, since Present depends on it.
  // Assigning 5 to a waiting module on network 40, bridge 128 returns 0, 40, 128, 0, 5.
  const uint8_t old = Present(m);
  uint8_t now = 0;
  if (request[kCmd2] == kAssignTemp) {
    const Bytes data = RequestData(request);
    if (data.size() < 3) return {kLocationInvalid};
    m.tempAddress = data[2];
    now = data[2];
  } else if (request[kCmd2] == kUseFixed) {
    for (Live* t : route.targets) t->tempAddress = 0;
    now = m.info.address;
  } else {
    gstat = kCmd2Unsupported;
    return {0};
  }
  // Data byte 4: the temporary address taken, or the fixed address returned to.
  return {0, m.info.net, m.info.bridge, old, now};
}

Bytes StackSim::ProductionTest(Live& m, const Bytes& request, uint8_t& gstat) {
  // These commands need running firmware. A module that has firmware but is in a loader answers
  // 0x13, one without firmware 0xF2.
  if (m.info.active != 'F') {
    gstat = m.firmwareValid ? kCmd1NotNow : kLoaderOnly;
    return {0};
  }
  const Bytes data = RequestData(request);
  const uint8_t cmd1 = request[kCmd1];
  const uint8_t cmd2 = request[kCmd2];
  auto only = [&](uint8_t moduleClass) {
    if (m.info.moduleClass == moduleClass) return true;
    gstat = kCmd1Unsupported;
    return false;
  };
  Bytes reply = {0};
  switch (cmd1) {
    case kTempOffsetRead: {
      // Byte 13 tells the next call which selector to send.
      reply.push_back(static_cast<uint8_t>((data.empty() ? 0 : data[0]) + 1));
      reply.push_back(0);
      reply.push_back(0);
      PutFloat(reply, m.info.temperature);
      // This reads 0x410, while the offset write below stores at 0x418, so a written offset does
      // not show up here until 0x410 itself is changed.
      PutFloat(reply, GetFloat(EepromPart(m, 8), kOffsetInUseAt));
      reply.resize(18, 0);
      return reply;
    }
    case kMeasure:
      if (cmd2 == kIsolationRead) {
        if (!only(kPowerClass)) return {0};
        // usbSetup_ belongs to the whole stack: the communication module sets it, and the power
        // supply's check reads it here. Selecting 3 thus makes USB visible even with intact
        // isolation.
        reply[0] = (usbSetup_ == 3 || m.info.usbIsolationBroken) ? kUsbSeen : 0;
        reply.resize(8, 0);
        return reply;
      }
      if (cmd2 != kQuickRead) break;
      reply.resize(4, 0);
      PutFloat(reply, m.info.reading);
      return reply;
    case kTempOffsetWrite: {
      // The module works out its offset block from the value: the value and its
      // bitwise complement as a check.
      Bytes& eeprom = EepromPart(m, 8);
      for (size_t i = 0; i < 4; ++i) {
        uint8_t b = i < data.size() ? data[i] : 0;
        eeprom[(kComputedOffsetAt + i) % eeprom.size()] = b;
        // For example, 0x41 is stored with 0xBE four bytes further on.
        eeprom[(kComputedOffsetAt + 4 + i) % eeprom.size()] = static_cast<uint8_t>(~b);
      }
      return reply;
    }
    case kClock:
      if (!only(kRepositoryClass)) return {0};
      // Any other sub-command only reads. After setting, the reply already carries the new clock,
      // with 0 for bytes the request left out.
      if (cmd2 == kClockSet) {
        for (size_t i = 0; i < m.clock.size(); ++i) m.clock[i] = i < data.size() ? data[i] : 0;
      }
      reply.push_back(0);
      reply.insert(reply.end(), m.clock.begin(), m.clock.end());
      return reply;
    case kSetupMode:
      m.setupMode = data.empty() ? 0 : data[0];
      reply.push_back(m.setupMode);
      return reply;
    case kUsbSetup:
      if (!only(kCommClass)) return {0};
      usbSetup_ = data.size() > 2 ? data[2] : 0;
      for (size_t i = 0; i < 5; ++i) reply.push_back(i < data.size() ? data[i] : 0);
      return reply;
    case kSdCard:
      if (!only(kRepositoryClass)) return {0};
      reply[0] = m.info.sdCardStatus;
      reply.resize(35, 0);
      return reply;
  }
  // Reached from a measure command with an unknown sub-command; the other cases return on their
  // own.
  gstat = kCmd2Unsupported;
  return {0};
}

std::optional<Bytes> StackSim::Answer(const Bytes& request) {
  // Held for the whole request, so an accessor called from another thread sees the state before or
  // after a command, not in between.
  std::lock_guard lock(mutex_);
  Route route = Addressees(request);
  if (!route.replier) return std::nullopt;
  Live& m = *route.replier;
  uint8_t gstat = 0;
  Bytes data;
  switch (request[kCmd1]) {
    case kIdentify:
      data = IdentifyData(m);
      break;
    case kMemory:
      data = Memory(m, request, gstat);
      break;
    case kRamWrite:
    case kFlashWrite:
      data = LoaderWrite(m, request, gstat);
      break;
    case kReset:
    case kInitBsl:
    case kJumpToMem:
    case kUpdateFlash:
    case kEraseFlash:
      data = Loader(route, request, gstat);
      break;
    case kAddressing:
      data = Addressing(route, request, gstat);
      break;
    case kTempOffsetRead:
    case kMeasure:
    case kTempOffsetWrite:
    case kClock:
    case kSetupMode:
    case kUsbSetup:
    case kSdCard:
      data = ProductionTest(m, request, gstat);
      break;
    default:
      data = {0};
      gstat = kCmd1Unsupported;
  }
  return Reply(request, m, data, gstat);
}

Bytes StackSim::Ram(uint8_t module) {
  std::lock_guard lock(mutex_);
  Live* m = Find(module);
  // Returns a copy that stays usable after the lock is released. RAM not used yet is created here,
  // filled with 0xFF.
  return m ? RamOf(*m) : Bytes {};
}

Bytes StackSim::Flash(uint8_t module) {
  std::lock_guard lock(mutex_);
  Live* m = Find(module);
  return m ? FlashOf(*m) : Bytes {};
}

Bytes StackSim::Eeprom(uint8_t module, uint8_t area) {
  std::lock_guard lock(mutex_);
  Live* m = Find(module);
  return m ? EepromPart(*m, area) : Bytes {};
}

void StackSim::SetEeprom(uint8_t module, uint8_t area, uint32_t address, const Bytes& bytes) {
  std::lock_guard lock(mutex_);
  Live* m = Find(module);
  if (!m) return;
  Bytes& part = EepromPart(*m, area);
  // Goes past stuckEeprom, so a test can give a stuck cell its value. The address is not cut to 16
  // bits first.
  for (size_t i = 0; i < bytes.size(); ++i) part[(address + i) % part.size()] = bytes[i];
}

void StackSim::SetEepromSize(uint8_t module, uint8_t area, int kb) {
  std::lock_guard lock(mutex_);
  Live* m = Find(module);
  if (!m) return;
  if (area == 8) m->info.eepromKB = kb;
  if (area == 9) m->info.secondEepromKB = kb;
  // The serial numbers are not written again, so after blanking area 8 identify reports 0xFF bytes
  // for them.
  m->eeprom[area].assign(PartSize(kb), 0xFF);
}

char StackSim::Active(uint8_t module) {
  std::lock_guard lock(mutex_);
  Live* m = Find(module);
  return m ? m->info.active : 0;
}

uint8_t StackSim::CurrentAddress(uint8_t module) {
  std::lock_guard lock(mutex_);
  Live* m = Find(module);
  // 0 can mean an unknown module or one waiting for an address.
  return m ? Present(*m) : 0;
}

bool StackSim::FlashUpdateOpen(uint8_t module) {
  std::lock_guard lock(mutex_);
  Live* m = Find(module);
  return m && m->flashOpen;
}

uint8_t StackSim::SetupMode(uint8_t module) {
  std::lock_guard lock(mutex_);
  Live* m = Find(module);
  return m ? m->setupMode : 0;
}

uint8_t StackSim::UsbSetup() {
  std::lock_guard lock(mutex_);
  return usbSetup_;
}

void StackSim::PowerCycle() {
  std::lock_guard lock(mutex_);
  for (auto& m : modules_) {
    // Cleared here because Restart drops the temporary address only for some modules. All
    // memories, the setup mode and the USB setup are kept.
    m.tempAddress = 0;
    Restart(m);
    if (!m.info.rtcBattery) m.clock = kClockLost;
  }
}

}  // namespace sim
