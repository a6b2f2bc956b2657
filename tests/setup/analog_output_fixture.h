#pragma once
// The analog output dialog's steps against a simulated K9300 served on COM3: the
// settings point the dialog at it, and the memory commands the dialog sent can be
// read back from the simulator's trace.

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "setup/analog_output_steps.h"
#include "sim/k9300_sim.h"
#include "sim/sim_port.h"
#include "tests/xmtrlink/xmtr_test_support.h"

namespace analog_test {

using sim::Bytes;

// One parameter-memory command of the trace.
struct MemoryOp {
  bool write = false;
  uint8_t module = 0;
  uint32_t address = 0;
  Bytes data;  // the bytes written

  float Float() const {
    float value = 0;
    if (data.size() == 4) std::memcpy(&value, data.data(), 4);
    return value;
  }
};

inline std::vector<MemoryOp> MemoryOps(const std::vector<Bytes>& requests, bool writesOnly) {
  std::vector<MemoryOp> ops;
  for (const Bytes& r : requests) {
    if (r.size() < 18 || r[5] != 0x62) continue;
    MemoryOp op;
    op.write = r[6] == 0x88;
    if (writesOnly && !op.write) continue;
    op.module = sim::RequestDestinationModule(r);
    const uint8_t count = r[12];
    op.address = r[14] | (r[15] << 8) | (r[16] << 16) | (static_cast<uint32_t>(r[17]) << 24);
    if (op.write) op.data.assign(r.begin() + 18, r.begin() + 18 + count);
    ops.push_back(op);
  }
  return ops;
}

class AnalogOutputTest : public xmtr_test::XmtrTest {
 protected:
  std::unique_ptr<sim::K9300Sim> device;
  std::unique_ptr<sim::SimPort> port;
  std::unique_ptr<AnalogOutputSteps> dialog;

  // Serves a K9300 with config on COM3 and makes a dialog for it (not yet opened).
  void Serve(sim::K9300Config config = {}) {
    dialog.reset();
    port.reset();
    device = std::make_unique<sim::K9300Sim>(std::move(config));
    port = std::make_unique<sim::SimPort>(*device, "COM3");
    ASSERT_TRUE(port->Ok());
    app.WriteSetting("Port", "COM3");
    app.WriteSetting("CommBoardAddress", "40");
    dialog = std::make_unique<AnalogOutputSteps>();
  }
  // P1 shows the unit of code (0 psi, 1 bar, 2 kPa), set as the configuration dialog
  // sets it; the trace then starts afresh.
  void ShowP1In(int code) {
    cXmtrComm comm;
    comm.P1UnitCode = code;
    app.PortText = "COM3";
    comm.WriteUnits(true, false, false, {0x80, 0x80, 0x28, 40, 0x80, 0x40});
    ASSERT_EQ(device->UnitCode(0), code);
    port->Server().ClearRequests();
  }
  void Open(sim::K9300Config config = {}) {
    Serve(std::move(config));
    dialog->OnInitDialog();
  }

  // The user types text into a field.
  void Type(AnalogOutputSteps::Editable field, const std::string& text) {
    Field(field).Text = text;
    dialog->OnEnChange(field);
  }
  AnalogOutputSteps::Control& Field(AnalogOutputSteps::Editable field) {
    auto& c = dialog->Controls;
    switch (field) {
      case AnalogOutputSteps::kLrv: return c.Lrv;
      case AnalogOutputSteps::kUrv: return c.Urv;
      case AnalogOutputSteps::kAoAtLrv: return c.AoAtLrv;
      case AnalogOutputSteps::kAoAtUrv: return c.AoAtUrv;
      case AnalogOutputSteps::kDo1Lower: return c.Outputs[0].Lower;
      case AnalogOutputSteps::kDo1Upper: return c.Outputs[0].Upper;
      case AnalogOutputSteps::kDo1Deadband: return c.Outputs[0].Deadband;
      case AnalogOutputSteps::kDo2Lower: return c.Outputs[1].Lower;
      case AnalogOutputSteps::kDo2Upper: return c.Outputs[1].Upper;
      default: return c.Outputs[1].Deadband;
    }
  }

  std::vector<MemoryOp> Writes() { return MemoryOps(port->Server().Requests(), true); }
  std::vector<MemoryOp> Reads() { return MemoryOps(port->Server().Requests(), false); }

  // A float of the simulated device's parameter memory.
  float DeviceFloat(uint8_t module, uint32_t address) {
    Bytes part = device->Eeprom(module, 8);
    float value = 0;
    std::memcpy(&value, part.data() + address, 4);
    return value;
  }
  uint8_t DeviceByte(uint8_t module, uint32_t address) { return device->Eeprom(module, 8)[address]; }
};

}  // namespace analog_test
