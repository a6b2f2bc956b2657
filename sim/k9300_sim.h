#pragma once
// A simulated K9300 pressure transmitter: its communication module (40) on the line,
// the pressure module (0x40) and the analog output module (0x43) behind it, all on
// one network. Each module keeps its parameter memory in EEPROM area 8 (memory
// command 0x62 with Cmd2 0x08 / 0x88): the product information at 0x62, the network
// address at 0x0801 of the communication module, damping and range values of the
// pressure module, the output values, the square-root cutoff, the output-parameter
// blocks (factory at 0x2000, working at 0x2100) and their bases of the output module.
//
// Besides the stack's identify and memory commands it answers the transmitter's:
// sensor information, information block, description, tag and asset (Cmd1 2 with
// Cmd3 0x11, 0x21, 0x80, 0xC0, 0xC1); units and unit lookups (3); readings with
// minimum and maximum (4); output type (5); the recalibration script (6); damping
// settings (8); setup mode (9); the data logs (0x51, 0x52), served in blocks from
// .bin files; and reset (0), after which a new network address written at 0x0801
// takes effect. A modular instrument adds modules 16 and 32.

#include <optional>
#include <string>
#include <vector>

#include "sim/stack_sim.h"

namespace sim {

// One output-parameter block of the output module (switch values in percent of the
// pressure range).
struct K9300OutputBlock {
  uint8_t transfer = 0;  // 0 linear, 1 square root
  float minSpanRatio = 0.1f;
  uint8_t alarm = 0;
  uint8_t do1Mode = 255, do1Condition = 1;  // between
  float do1Lower = 10.0f, do1Upper = 90.0f, do1Deadband = 1.0f;
  uint8_t do2Mode = 255, do2Condition = 5;  // greater than
  float do2Lower = 50.0f, do2Upper = 0.0f, do2Deadband = 1.0f;
};

struct K9300Config {
  uint8_t network = 40;
  int sensors = 1;  // 1 or 2
  std::string productId = "930D";
  std::string productName = "K9300 Pressure Transmitter";
  std::string productRev = "01.02";
  std::string fwSuiteRev = "02.10";
  std::string firmware = "01.00";
  std::string serial = "K930012345";
  bool modular = false;
  uint8_t outputType = 1;
  // Readings in the sensor's own unit (psi) and in degrees Celsius.
  float p1 = 14.5f, p1Min = 14.25f, p1Max = 15.0f;
  float p2 = 30.0f, p2Min = 29.5f, p2Max = 31.0f;
  float temperature = 23.5f, temperatureMin = 21.0f, temperatureMax = 25.0f;
  int8_t pressureAccuracy = 2, pressurePrecision = 3;
  int8_t temperatureAccuracy = 1, temperaturePrecision = 1;
  // The sensor range in psi; the information block reports it in P1's display unit.
  float lowerLimit = 0.0f, upperLimit = 100.0f;
  float p2LowerLimit = 0.0f, p2UpperLimit = 100.0f;  // the second sensor's
  // The field recalibration script: the value to apply at each point, in psi; a
  // saved value must lie within tolerance of it.
  std::vector<float> recalPoints = {0.0f, 50.0f, 100.0f};
  float recalTolerance = 5.0f;
  bool recalAllowed = true;
  // Data logs 1, 2, ... in this order; each is served under its file name.
  std::vector<std::string> logFiles;
  bool collecting = false;  // a data collection is running: the log state reads 'W'
  // Every block of an open log comes full, without end (its bytes over and over).
  bool endlessLog = false;
  // Output settings: the pressure range in psi (the sensor range when not given),
  // the output values in volts and in mA, the square-root cutoff, and the factory
  // and working output-parameter blocks.
  std::optional<float> lrv, urv;
  float voltsAtLrv = 1.0f, voltsAtUrv = 5.0f;
  float milliampsAtLrv = 4.0f, milliampsAtUrv = 20.0f;
  float sqrtCutoff = 0.5f;
  K9300OutputBlock factoryOutput, workingOutput;
};

class K9300Sim : public StackSim {
 public:
  static constexpr uint8_t kCommModule = 40;
  static constexpr uint8_t kPressureModule = 0x40;
  static constexpr uint8_t kOutputModule = 0x43;

  explicit K9300Sim(K9300Config config = {});

  std::optional<Bytes> Answer(const Bytes& request) override;

  uint8_t Network() const;
  // Unit codes in force (pressure units: 0 psi, 1 bar, 2 kPa, 3 inH2O, 4 mmHg;
  // temperature: 0 degrees F, 1 degrees C).
  int UnitCode(int channel) const;  // 0 P1, 1 P2, 2 temperature
  std::string DescriptionBytes() const;
  // How many recalibration points have been saved in the running script.
  int SavedRecalPoints() const;
  // What a channel (0 P1, 1 P2, 2 temperature) reports from the next readings
  // request on: its status, and its reading with minimum and maximum in the
  // sensor's own unit (psi, degrees Celsius). A reset of minimum and maximum still
  // sets both to the reading.
  void SetChannelStatus(int channel, uint8_t status);
  void SetReading(int channel, float reading, float minimum, float maximum);

 private:
  struct Channel {
    bool present = false;
    float reading = 0, low = 0, high = 0, factory = 0;
    int8_t accuracy = 0, precision = 0;
    int unit = 0;
    uint8_t status = 0;
  };
  struct Log {
    std::string name;
    Bytes bytes;
  };

  Bytes Identify(Live& module, const Bytes& request, uint8_t& gstat);
  Bytes Units(const Bytes& request, uint8_t& gstat);
  Bytes Readings(const Bytes& request, uint8_t& gstat);
  Bytes Recal(const Bytes& request, uint8_t& gstat);
  Bytes DampSettings(Live& module, const Bytes& request);
  Bytes Logs(const Bytes& request, uint8_t& gstat);
  Bytes LogBlock(const Bytes& request, uint8_t& gstat);
  // Takes the network address the communication module holds at 0x0801.
  void TakeNewNetwork();
  float Shown(int channel, float value) const;

  K9300Config config_;
  Channel channels_[3];
  std::string description_;
  std::string tag_, asset_;
  std::vector<Log> logs_;
  int openLog_ = 0;  // 1-based; 0 none
  size_t logOffset_ = 0;
  // Recalibration script.
  bool recalRunning_ = false;
  int recalPoint_ = 0;
  std::vector<bool> recalSaved_;
  uint8_t seqA_ = 0, seqB_ = 0;
};

}  // namespace sim
