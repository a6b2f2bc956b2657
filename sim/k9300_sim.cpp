/*
 * Answers module-link requests as a K9300 device would, from state set up by the configuration.
 * Answer finds the replying module, picks a handler by Cmd1 and wraps the handler's data into a
 * reply; an unsupported command is reported through gstat, while a missing sensor or bad unit
 * shows as a status byte in the data. Pressures are kept in psi and temperature in Celsius, and
 * Shown converts them as replies are built. The methods called from outside take mutex_, and the
 * handlers rely on Answer holding it. Log blocks need an opened log, and recalibration steps need
 * a started script.
 */
#include "sim/k9300_sim.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "modulelink/frame.h"

namespace sim {
namespace {

// Commands (Cmd1).
constexpr uint8_t kReset = 0x00;
constexpr uint8_t kIdentify = 0x02;
constexpr uint8_t kUnits = 0x03;
constexpr uint8_t kReadings = 0x04;
constexpr uint8_t kOutputType = 0x05;
constexpr uint8_t kRecal = 0x06;
constexpr uint8_t kDampSettings = 0x08;
constexpr uint8_t kSetupMode = 0x09;
constexpr uint8_t kLogs = 0x51;
constexpr uint8_t kLogBlock = 0x52;
constexpr uint8_t kMemory = 0x62;

// Status codes.
constexpr uint8_t kCmd1Unsupported = 0x10;
constexpr uint8_t kCmd2Unsupported = 0x11;
constexpr uint8_t kCmd3Unsupported = 0x12;
constexpr uint8_t kCmd1NotNow = 0x13;
constexpr uint8_t kUnitInvalid = 0x01;
constexpr uint8_t kLocationInvalid = 0x02;
constexpr uint8_t kNoSensor = 0x03;
constexpr uint8_t kRecalNotAllowed = 0x40;
constexpr uint8_t kRecalOutOfRange = 0x42;
constexpr uint8_t kRecalScriptError = 0x44;
constexpr uint8_t kRecalOutOfSequence = 0x46;

// Parameter memory (EEPROM area 8 of each module).
constexpr uint32_t kNetworkAddressAt = 0x0801;
constexpr uint32_t kFwSuiteRevAt = 0xD2;
constexpr uint32_t kP1Damping = 0x2810, kP2Damping = 0x2A10;  // state, type, value
constexpr uint32_t kLrvAt = 0x2830, kUrvAt = 0x2834;
constexpr uint32_t kMilliampAt = 0x2A30;
constexpr uint32_t kParamBasesAt = 0x3014;  // factory block base, then the working one
constexpr uint32_t kFactoryBlockAt = 0x2000, kWorkingBlockAt = 0x2100;
constexpr uint32_t kCutoffAt = 0x3406;

constexpr size_t kDescriptionWidth = 128, kTagWidth = 32;
// AddText cuts or pads to these widths, which fixes the reply lengths noted at the handlers'
// returns.
constexpr size_t kLogNameWidth = 14, kLogHeadLength = 120, kBlockLength = 128;

struct Unit {
  const char* name;
  float factor;  // from psi
};
// The index is the unit code used in requests and replies, so the order of the entries is part of
// the protocol.
constexpr Unit kPressureUnits[] = {
    {"psi", 1.0f}, {"bar", 0.0689476f}, {"kPa", 6.89476f}, {"inH2O", 27.6799f}, {"mmHg", 51.7149f}};
// The literals are split because a hex escape takes in every hex digit that follows, and F and C
// are hex digits.
const char* const kTemperatureUnits[] = {"\xB0" "F", "\xB0" "C"};
constexpr int kCelsius = 1;
// Cmd2 carries the channels in its high four bits and the operation in its low four: 0x91 is
// operation 1 on P1 and temperature.
constexpr uint8_t kChannelBits[3] = {0x10, 0x20, 0x80};
constexpr uint8_t kSensorTypes[2] = {1, 0};  // P1 gauge, P2 absolute

// Takes the declared length or the bytes that really arrived, whichever is less: a length of 10
// with 4 bytes after the header gives 4 bytes.
Bytes DataOf(const Bytes& request) {
  size_t n = std::min<size_t>(request[kLength], request.size() > kHeaderSize ? request.size() - kHeaderSize : 0);
  return Bytes(request.begin() + kHeaderSize, request.begin() + static_cast<long>(kHeaderSize + n));
}

// Writes exactly width bytes: a longer text is cut without a closing zero, a shorter one is filled
// with zeros.
void AddText(Bytes& data, const std::string& text, size_t width) {
  for (size_t i = 0; i < width; ++i) data.push_back(i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
}

// Copies the float's bytes in the host's own order; memcpy avoids reading the value through a
// pointer of another type.
void AddFloat(Bytes& data, float value) {
  uint8_t raw[4];
  std::memcpy(raw, &value, sizeof raw);
  data.insert(data.end(), raw, raw + 4);
}

// Bytes past the end of data count as zero, so a request without the value reads as 0.0.
float FloatAt(const Bytes& data, size_t at) {
  uint8_t raw[4] = {};
  for (size_t i = 0; i < 4 && at + i < data.size(); ++i) raw[i] = data[at + i];
  float value;
  std::memcpy(&value, raw, sizeof value);
  return value;
}

Bytes FloatBytes(float value) {
  Bytes b;
  AddFloat(b, value);
  return b;
}

// Temperature has codes 0 and 1, a pressure channel 0 to 4; the test for negatives lets callers
// pass -1 for a missing code.
bool KnownUnit(int channel, int code) {
  return code >= 0 && code < (channel == 2 ? 2 : static_cast<int>(std::size(kPressureUnits)));
}

std::string UnitName(int channel, int code) {
  if (!KnownUnit(channel, code)) return {};
  return channel == 2 ? kTemperatureUnits[code] : kPressureUnits[code].name;
}

}  // namespace

// The base class is built first, from the modules the lambda makes out of config; only then is
// config moved into config_. The body therefore reads config_, as config no longer holds the
// values.
K9300Sim::K9300Sim(K9300Config config)
    : StackSim([&config] {
        auto module = [&config](uint8_t address, uint8_t moduleClass, uint8_t type) {
          SimModule m;
          m.net = config.network;
          m.address = address;
          m.moduleClass = moduleClass;
          m.moduleType = type;
          m.ownerSerial = config.serial;
          m.mySerial = config.serial;
          m.firmware = config.firmware;
          return m;
        };
        // The communication module goes first in the list, because Network() reads the address of
        // the front module.
        SimModule comm = module(kCommModule, 1, 1);
        comm.productId = config.productId;
        comm.productName = config.productName;
        comm.productRev = config.productRev;
        comm.fwSuiteRev = config.fwSuiteRev;
        std::vector<SimModule> modules = {comm, module(kPressureModule, 0, 0), module(kOutputModule, 0, 2)};
        if (config.modular) {
          modules.push_back(module(16, 3, 0));
          modules.push_back(module(32, 2, 0));
        }
        return modules;
      }()),
      config_(std::move(config)) {
  const float p[3] = {config_.p1, config_.p2, config_.temperature};
  const float low[3] = {config_.p1Min, config_.p2Min, config_.temperatureMin};
  const float high[3] = {config_.p1Max, config_.p2Max, config_.temperatureMax};
  for (int c = 0; c < 3; ++c) {
    Channel& ch = channels_[c];
    // Only P2 can be absent; P1 and temperature exist whatever the sensor count.
    ch.present = c != 1 || config_.sensors >= 2;
    // factory keeps the configured reading, which the restore operation of Recal puts back after a
    // zero.
    ch.reading = ch.factory = p[c];
    ch.low = low[c];
    ch.high = high[c];
    ch.accuracy = c == 2 ? config_.temperatureAccuracy : config_.pressureAccuracy;
    ch.precision = c == 2 ? config_.temperaturePrecision : config_.pressurePrecision;
    ch.unit = c == 2 ? kCelsius : 0;
  }
  description_.assign(kDescriptionWidth, '\xCC');  // erased
  tag_.assign(kTagWidth, '\xFF');
  asset_.assign(kTagWidth, '\xFF');

  SetEeprom(kCommModule, 8, kNetworkAddressAt, {config_.network});
  // The firmware-suite revision is also kept by the pressure module, where the
  // information dialog reads it.
  Bytes suite(config_.fwSuiteRev.begin(), config_.fwSuiteRev.end());
  // The stored revision is exactly 6 bytes: a shorter text is filled with zeros, a longer one is
  // cut.
  suite.resize(6, 0);
  SetEeprom(kPressureModule, 8, kFwSuiteRevAt, suite);
  Bytes damping = {1, 1};  // state on, smart damping
  Bytes dampValue = FloatBytes(0.5f);
  // Gives the layout DampSettings relies on: state at offset 0, type at 1, the four bytes of the
  // value from 2.
  damping.insert(damping.end(), dampValue.begin(), dampValue.end());
  SetEeprom(kPressureModule, 8, kP1Damping, damping);
  SetEeprom(kPressureModule, 8, kP2Damping, damping);
  // A range not configured falls back to the sensor's full limits.
  SetEeprom(kPressureModule, 8, kLrvAt, FloatBytes(config_.lrv.value_or(config_.lowerLimit)));
  SetEeprom(kPressureModule, 8, kUrvAt, FloatBytes(config_.urv.value_or(config_.upperLimit)));
  SetEeprom(kOutputModule, 8, kCutoffAt, FloatBytes(config_.sqrtCutoff));
  Bytes volts = FloatBytes(config_.voltsAtLrv), voltsAtUrv = FloatBytes(config_.voltsAtUrv);
  // One write covers both ends of the range: the second float lands 4 bytes on, at kUrvAt. The
  // addresses match the pressure module's range, but this is the output module's own memory.
  volts.insert(volts.end(), voltsAtUrv.begin(), voltsAtUrv.end());
  SetEeprom(kOutputModule, 8, kLrvAt, volts);
  Bytes milliamps = FloatBytes(config_.milliampsAtLrv), milliampsAtUrv = FloatBytes(config_.milliampsAtUrv);
  milliamps.insert(milliamps.end(), milliampsAtUrv.begin(), milliampsAtUrv.end());
  SetEeprom(kOutputModule, 8, kMilliampAt, milliamps);
  // The two base addresses are stored low byte first, so 00 20 is 0x2000 and 00 21 is 0x2100; they
  // must agree with kFactoryBlockAt and kWorkingBlockAt.
  SetEeprom(kOutputModule, 8, kParamBasesAt, {0x00, 0x20, 0x00, 0x21});
  // The output-parameter blocks (factory and working); by default linear transfer, a
  // minimum span of a tenth of the sensor's, alarm off, both digital outputs inactive.
  auto outputBlock = [](const K9300OutputBlock& settings) {
    // A block of 0x100 bytes starting at 0x2000 ends just before the working block at 0x2100, so a
    // longer one would overlap it. Offsets not set below stay zero.
    Bytes block(0x100, 0);
    auto putFloat = [&block](size_t at, float value) {
      Bytes raw = FloatBytes(value);
      std::copy(raw.begin(), raw.end(), block.begin() + static_cast<long>(at));
    };
    block[0x00] = settings.transfer;
    putFloat(0x0A, settings.minSpanRatio);
    block[0x40] = settings.alarm;
    block[0x60] = settings.alarm;
    block[0x80] = settings.do1Mode;
    block[0x82] = settings.do1Condition;
    putFloat(0x8C, settings.do1Lower);
    putFloat(0x90, settings.do1Upper);
    putFloat(0x94, settings.do1Deadband);
    block[0xA0] = settings.do2Mode;
    block[0xA2] = settings.do2Condition;
    putFloat(0xAC, settings.do2Lower);
    putFloat(0xB0, settings.do2Upper);
    putFloat(0xB4, settings.do2Deadband);
    return block;
  };
  SetEeprom(kOutputModule, 8, kFactoryBlockAt, outputBlock(config_.factoryOutput));
  SetEeprom(kOutputModule, 8, kWorkingBlockAt, outputBlock(config_.workingOutput));

  // Logs are numbered from 1 in this order. A file that cannot be opened still takes its number,
  // as an empty log. Binary mode keeps the bytes as they are on every platform.
  for (const std::string& path : config_.logFiles) {
    std::ifstream in(path, std::ios::binary);
    Log log;
    log.name = std::filesystem::path(path).filename().string();
    log.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    logs_.push_back(std::move(log));
  }
}

uint8_t K9300Sim::Network() const {
  std::lock_guard lock(mutex_);
  return modules_.front().info.net;
}

// A channel outside 0 to 2 is taken as the nearest valid one, as in the two setters below.
int K9300Sim::UnitCode(int channel) const {
  std::lock_guard lock(mutex_);
  return channels_[std::clamp(channel, 0, 2)].unit;
}

std::string K9300Sim::DescriptionBytes() const {
  std::lock_guard lock(mutex_);
  return description_;
}

int K9300Sim::SavedRecalPoints() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(std::count(recalSaved_.begin(), recalSaved_.end(), true));
}

void K9300Sim::SetChannelStatus(int channel, uint8_t status) {
  std::lock_guard lock(mutex_);
  channels_[std::clamp(channel, 0, 2)].status = status;
}

// Values are in the stored units, psi or Celsius, whatever unit the channel currently shows. The
// minimum and maximum are taken as given, not worked out from the reading.
void K9300Sim::SetReading(int channel, float reading, float minimum, float maximum) {
  std::lock_guard lock(mutex_);
  Channel& ch = channels_[std::clamp(channel, 0, 2)];
  ch.reading = reading;
  ch.low = minimum;
  ch.high = maximum;
}

// Converts from the stored unit to the one the channel shows: 10 psi becomes about 0.689 in bar,
// 25 Celsius becomes 77 Fahrenheit. An unknown pressure code falls back to psi.
float K9300Sim::Shown(int channel, float value) const {
  const int unit = channels_[channel].unit;
  if (channel == 2) return unit == kCelsius ? value : value * 9.0f / 5.0f + 32.0f;
  return value * kPressureUnits[KnownUnit(channel, unit) ? unit : 0].factor;
}

// A network address written to the communication module's memory takes effect only here, and then
// for every module at once, so the device keeps a single address. 0 and 255 are ignored and the
// old address stays.
void K9300Sim::TakeNewNetwork() {
  Live* comm = Find(kCommModule);
  if (!comm) return;
  const uint8_t network = EepromPart(*comm, 8)[kNetworkAddressAt];
  if (network == 0 || network == 255) return;
  for (Live& m : modules_) m.info.net = network;
}

std::optional<Bytes> K9300Sim::Answer(const Bytes& request) {
  // Held for the whole exchange, so a test thread changing a reading or status cannot alter a
  // reply half built.
  std::lock_guard lock(mutex_);
  Route route = Addressees(request);
  // No module is to reply to this address, so the host gets silence and not an error reply.
  if (!route.replier) return std::nullopt;
  Live& m = *route.replier;
  uint8_t gstat = 0;
  Bytes data;
  switch (request[kCmd1]) {
    case kReset:
      data = {0};
      break;
    case kIdentify:
      data = Identify(m, request, gstat);
      break;
    case kUnits:
      data = Units(request, gstat);
      break;
    case kReadings:
      data = Readings(request, gstat);
      break;
    case kOutputType:
      data = {0, 0, config_.outputType};
      break;
    case kRecal:
      data = Recal(request, gstat);
      break;
    case kDampSettings:
      data = DampSettings(m, request);
      break;
    case kSetupMode: {
      Bytes in = DataOf(request);
      // The mode is kept in the addressed module and echoed; a request without data sets it to 0.
      m.setupMode = in.empty() ? 0 : in[0];
      data = {0, m.setupMode, 0};
      break;
    }
    case kLogs:
      data = Logs(request, gstat);
      break;
    case kLogBlock:
      data = LogBlock(request, gstat);
      break;
    case kMemory:
      data = Memory(m, request, gstat);
      break;
    // gstat reports the failure, and the data still holds one byte, as in the other refusals.
    default:
      data = {0};
      gstat = kCmd1Unsupported;
  }
  Bytes reply = Reply(request, m, data, gstat);
  // The reset answers from the old address; the device comes back at the new one.
  if (request[kCmd1] == kReset) TakeNewNetwork();
  return reply;
}

Bytes K9300Sim::Identify(Live& m, const Bytes& request, uint8_t& gstat) {
  const Bytes in = DataOf(request);
  // The top bit of Cmd2 turns a read into a write; the description and tag branches store first
  // and then answer with what is now held.
  const bool write = request[kCmd2] & 0x80;
  switch (request[kCmd3]) {
    case 0x00:
      return IdentifyData(m);
    case 0x11:
    case 0x21: {
      const int c = request[kCmd3] == 0x11 ? 0 : 1;
      // An absent sensor shortens the reply to its status byte alone, so the length must be
      // checked before the limits are read.
      if (!channels_[c].present) return {kNoSensor};
      Bytes data = {0, 0, kSensorTypes[c], 0, 0, 0};
      AddFloat(data, c == 0 ? config_.lowerLimit : config_.p2LowerLimit);
      AddFloat(data, c == 0 ? config_.upperLimit : config_.p2UpperLimit);
      return data;  // 14 bytes
    }
    case 0x80: {
      // The information block gives the sensor's limits in the unit P1 shows, as the
      // analog output compares them with the range shown in that unit. (The sensor
      // information above keeps them in the sensor's own unit, which it names.)
      Bytes data(36, 0);
      AddText(data, "K9300 " + config_.productId, 44);
      AddFloat(data, Shown(0, config_.lowerLimit));
      AddFloat(data, Shown(0, config_.upperLimit));
      return data;  // 88 bytes
    }
    case 0xC0: {
      // The text starts after two leading bytes, the same layout as the reply. Fewer than two
      // bytes leave an empty text, which the resize below fills up with zeros; a longer text is
      // cut to 128.
      if (write) description_.assign(in.begin() + std::min<size_t>(2, in.size()), in.end());
      description_.resize(kDescriptionWidth, 0);
      Bytes data = {0, 0};
      AddText(data, description_, kDescriptionWidth);
      return data;
    }
    case 0xC1: {
      if (write) {
        // Copying into a zeroed buffer of 66 bytes lets a short request through: the tag is at 2
        // to 33, the asset number at 34 to 65, and whatever was not sent becomes zeros.
        Bytes fields(2 + 2 * kTagWidth, 0);
        std::copy_n(in.begin(), std::min(in.size(), fields.size()), fields.begin());
        tag_.assign(fields.begin() + 2, fields.begin() + 2 + kTagWidth);
        asset_.assign(fields.begin() + 2 + kTagWidth, fields.end());
      }
      Bytes data = {0, 0};
      AddText(data, tag_, kTagWidth);
      AddText(data, asset_, kTagWidth);
      return data;
    }
  }
  gstat = kCmd3Unsupported;
  return {0};
}

// Operation 0 reads the units of the channels named in Cmd2, 1 sets them, 2 looks up one pressure
// unit without touching a channel. Each channel answers with 18 bytes, in channel order.
Bytes K9300Sim::Units(const Bytes& request, uint8_t& gstat) {
  const Bytes in = DataOf(request);
  const uint8_t bits = request[kCmd2] & 0xF0;
  const uint8_t operation = request[kCmd2] & 0x0F;
  if (operation == 2) {
    // Lookup of a pressure unit: its name and factor.
    const int code = in.empty() ? -1 : in[0];
    const bool known = KnownUnit(0, code);
    Bytes data = {static_cast<uint8_t>(known ? 0 : kUnitInvalid), 0, 0, 0, static_cast<uint8_t>(code), 0};
    AddText(data, known ? kPressureUnits[code].name : "", 8);
    AddFloat(data, known ? kPressureUnits[code].factor : 0.0f);
    return data;  // 18 bytes
  }
  if (operation > 1) {
    gstat = kCmd2Unsupported;
    return {0};
  }
  Bytes data;
  size_t next = 0;
  for (int c = 0; c < 3; ++c) {
    if (!(bits & kChannelBits[c])) continue;
    Channel& ch = channels_[c];
    uint8_t status = ch.present ? 0 : kNoSensor;
    if (operation == 1) {
      // The codes follow each other for the requested channels only: Cmd2 0x91 with data 1, 0 sets
      // P1 to bar and temperature to Fahrenheit. An absent channel uses up its code too, so the
      // later ones stay in step.
      const int code = next < in.size() ? in[next] : -1;
      ++next;
      if (!KnownUnit(c, code)) status = kUnitInvalid;
      else if (ch.present) ch.unit = code;
    }
    // The unit reported is the one now in force, so a refused code comes back with the old unit
    // beside the invalid status.
    data.insert(data.end(), {status, static_cast<uint8_t>(ch.unit), 0, static_cast<uint8_t>(ch.accuracy),
                             static_cast<uint8_t>(ch.precision), 0});
    AddText(data, UnitName(c, ch.unit), 12);
  }
  if (data.empty()) data = {0};
  return data;
}

// Operation 0 gives the reading alone, 8 bytes a channel; 1 and 2 add the minimum and maximum, 16
// bytes a channel.
Bytes K9300Sim::Readings(const Bytes& request, uint8_t& gstat) {
  const uint8_t bits = request[kCmd2] & 0xF0;
  const uint8_t operation = request[kCmd2] & 0x0F;
  if (operation > 2) {
    gstat = kCmd2Unsupported;
    return {0};
  }
  Bytes data;
  for (int c = 0; c < 3; ++c) {
    if (!(bits & kChannelBits[c])) continue;
    Channel& ch = channels_[c];
    // Operation 1 restarts the minimum and maximum from the present reading before they are
    // reported, so all three values in this reply are equal.
    if (operation == 1) ch.low = ch.high = ch.reading;
    if (!ch.present) {
      // An absent channel fills the same space as a present one, with its status in the first
      // byte, so the channels after it stay at their expected offsets.
      data.insert(data.end(), operation ? 16 : 8, 0);
      data[data.size() - (operation ? 16 : 8)] = kNoSensor;
      continue;
    }
    data.insert(data.end(), {ch.status, static_cast<uint8_t>(ch.accuracy), static_cast<uint8_t>(ch.precision), 0});
    AddFloat(data, Shown(c, ch.reading));
    if (operation) {
      AddFloat(data, Shown(c, ch.low));
      AddFloat(data, Shown(c, ch.high));
    }
  }
  if (data.empty()) data = {0};
  return data;
}

// Operations 0 and 1 act at once on the named channels. Operations 3 to 6 form a script on P1:
// start, save the current point, go to the next point, finish. The script lives in recalRunning_,
// recalPoint_, recalSaved_ and the two sequence bytes, which carry over from one request to the
// next.
Bytes K9300Sim::Recal(const Bytes& request, uint8_t& gstat) {
  const Bytes in = DataOf(request);
  const uint8_t bits = request[kCmd2] & 0xF0;
  const uint8_t operation = request[kCmd2] & 0x0F;
  auto at = [&in](size_t i) -> uint8_t { return i < in.size() ? in[i] : 0; };

  if (operation == 0 || operation == 1) {
    // Zero or restore the factory calibration: one status per channel.
    Bytes data;
    for (int c = 0; c < 3; ++c) {
      if (!(bits & kChannelBits[c])) continue;
      Channel& ch = channels_[c];
      if (!ch.present) {
        data.push_back(kNoSensor);
        continue;
      }
      // Temperature cannot be zeroed: it answers status 0 and keeps its reading.
      if (operation == 0 && c != 2) ch.reading = 0.0f;
      if (operation == 1) ch.reading = ch.factory;
      data.push_back(0);
    }
    if (data.empty()) data = {0};
    return data;
  }
  if (operation < 3 || operation > 6) {
    gstat = kCmd2Unsupported;
    return {0};
  }

  const int points = static_cast<int>(config_.recalPoints.size());
  uint8_t status = 0;
  // Compared before the script moves on: the host must send back the two bytes of the last reply.
  const bool inSequence = at(0) == seqA_ && at(1) == seqB_;
  if (operation == 3) {
    if (!config_.recalAllowed || points == 0) {
      status = kRecalNotAllowed;
    } else {
      // The script starts with the sequence bytes the host chose.
      recalRunning_ = true;
      recalPoint_ = 1;
      recalSaved_.assign(static_cast<size_t>(points), false);
      seqA_ = at(0);
      seqB_ = at(1);
    }
  } else if (!recalRunning_ || !inSequence) {
    status = kRecalOutOfSequence;
  } else {
    // At the last point the step changes nothing, so recalPoint_ never passes the number of
    // points.
    if (operation == 5 && recalPoint_ < points) ++recalPoint_;
    if (operation == 4) {
      const float wanted = config_.recalPoints[static_cast<size_t>(recalPoint_ - 1)];
      const float applied = FloatAt(in, 4);
      // The host sends the value in the unit P1 shows, so target and tolerance are converted too.
      // With a 10 psi target, a 0.5 psi tolerance and bar shown, values within about 0.034 of
      // 0.689 are taken. A refused value leaves the point current, so it can be tried again.
      if (std::fabs(applied - Shown(0, wanted)) > Shown(0, config_.recalTolerance)) {
        status = kRecalOutOfRange;
      } else {
        recalSaved_[static_cast<size_t>(recalPoint_ - 1)] = true;
      }
    }
    if (operation == 6) {
      // Finishing with a point unsaved is an error, yet the script ends either way and must be
      // started anew.
      if (std::count(recalSaved_.begin(), recalSaved_.end(), true) != points) status = kRecalScriptError;
      recalRunning_ = false;
    }
    // Every answer in the script moves the sequence on.
    seqA_ = seqB_;
    seqB_ = static_cast<uint8_t>(seqB_ + 1);
  }
  // The finish reply has no point to describe, so it is 6 bytes and not 22.
  if (operation == 6) return {status, 0, seqA_, seqB_, 0, 0};
  const float wanted = recalPoint_ >= 1 && recalPoint_ <= points
                           ? config_.recalPoints[static_cast<size_t>(recalPoint_ - 1)]
                           : 0.0f;
  Bytes data = {status, 0, seqA_, seqB_, static_cast<uint8_t>(recalPoint_), static_cast<uint8_t>(points)};
  AddFloat(data, Shown(0, wanted));
  AddFloat(data, Shown(0, wanted - config_.recalTolerance));
  AddFloat(data, Shown(0, wanted + config_.recalTolerance));
  data.insert(data.end(), 4, 0);
  return data;  // 22 bytes
}

// Reads the types from the pressure module's memory whichever module was addressed, so a change
// written there shows in the next reply. Temperature has no stored damping and answers type 0.
Bytes K9300Sim::DampSettings(Live&, const Bytes& request) {
  const uint8_t bits = request[kCmd2] & 0xF0;
  Live* pressure = Find(kPressureModule);
  Bytes data;
  for (int c = 0; c < 3; ++c) {
    if (!(bits & kChannelBits[c])) continue;
    uint8_t type = 0;
    if (c < 2 && pressure) {
      const Bytes& memory = EepromPart(*pressure, 8);
      type = memory[(c == 0 ? kP1Damping : kP2Damping) + 1];
    }
    data.insert(data.end(), {static_cast<uint8_t>(channels_[c].present ? 0 : kNoSensor), 0, 0, type, 0, 0, 0, 0});
  }
  if (data.empty()) data = {0};
  return data;
}

// Cmd2 selects the action: 0x41 describes a log or the collection state, 0x42 opens a log at its
// start, 0x44 closes it and 0xC5 erases all logs.
Bytes K9300Sim::Logs(const Bytes& request, uint8_t& gstat) {
  const Bytes in = DataOf(request);
  const uint8_t number = in.empty() ? 0 : in[0];
  Bytes plain(18, 0);
  switch (request[kCmd2]) {
    case 0x41: {
      // 0xFF is not a log number here: it asks whether data is being collected, answered by W or
      // 0.
      if (number == 0xFF) {
        Bytes state(16, 0);
        state[0] = config_.collecting ? 'W' : 0;
        return state;
      }
      Bytes data(4, 0);
      // An unknown number is answered with an empty name and zeros, and no error status.
      const Log* log = number >= 1 && number <= logs_.size() ? &logs_[number - 1] : nullptr;
      AddText(data, log ? log->name : "", kLogNameWidth);
      for (size_t i = 0; i < kLogHeadLength; ++i) {
        data.push_back(log && i < log->bytes.size() ? log->bytes[i] : 0);
      }
      return data;  // 138 bytes
    }
    case 0x42:
      if (number < 1 || number > logs_.size()) {
        plain[0] = kLocationInvalid;
      } else {
        // Opening a log again rewinds it; a refused number above leaves the log that was open as
        // it was.
        openLog_ = number;
        logOffset_ = 0;
      }
      return plain;
    case 0x44:
      openLog_ = 0;
      return plain;
    case 0xC5:
      logs_.clear();
      // Without this a later block request would name a log that is gone.
      openLog_ = 0;
      return plain;
  }
  gstat = kCmd2Unsupported;
  return {0};
}

// Hands out the open log in order, 128 bytes a request; the host cannot choose the position, only
// reopen the log to start over.
Bytes K9300Sim::LogBlock(const Bytes& request, uint8_t& gstat) {
  const Bytes in = DataOf(request);
  const int number = in.size() > 1 ? in[1] : 0;
  // The second data byte must name the open log, so a request for another one is refused and the
  // offset does not move.
  if (openLog_ == 0 || number != openLog_ || static_cast<size_t>(openLog_) > logs_.size()) {
    gstat = kCmd1NotNow;
    return {0};
  }
  const Bytes& bytes = logs_[static_cast<size_t>(openLog_ - 1)].bytes;
  if (config_.endlessLog && !bytes.empty()) {
    Bytes data = {0, 0, static_cast<uint8_t>(kBlockLength), 0, 0, 0, 0, 0};
    // The endless log wraps round to its first byte, so its blocks are always full and no short
    // one marks an end.
    for (size_t i = 0; i < kBlockLength; ++i) data.push_back(bytes[(logOffset_ + i) % bytes.size()]);
    logOffset_ += kBlockLength;
    return data;
  }
  // The inner min keeps the unsigned subtraction from going below zero. A log of 300 bytes gives
  // lengths 128, 128, 44 and then 0 for each further request; the reply keeps its full size, with
  // zeros after the data.
  const size_t length = std::min(kBlockLength, bytes.size() - std::min(logOffset_, bytes.size()));
  Bytes data = {0, 0, static_cast<uint8_t>(length), 0, 0, 0, 0, 0};
  for (size_t i = 0; i < kBlockLength; ++i) data.push_back(i < length ? bytes[logOffset_ + i] : 0);
  logOffset_ += length;
  return data;  // 136 bytes
}

}  // namespace sim
