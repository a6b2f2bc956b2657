// velmora-sim: serves simulated instruments on pseudo-terminals so that the
// programs can be run with no instrument attached.
//
//   velmora-sim stack [--port COM7] [--baud 115200] [--seconds N]
//   velmora-sim k9300 [--port COM7]... [--network 40] [--sensors 1|2] [--product 930D]
//                     [--firmware 01.00] [--modular] [--log FILE]... [--collecting]
//                     [--baud 115200] [--seconds N]
//
// It maps each COM name to a terminal in the port map, says which name to use,
// and serves until interrupted (or for N seconds); the entries are removed at the end.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/serial/port_map.h"
#include "sim/k9300_sim.h"
#include "sim/stack_sim.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

int Usage() {
  std::fprintf(stderr,
               "usage: velmora-sim stack [--port COMn] [--baud RATE] [--seconds N]\n"
               "  Serves a simulated module stack (communication module 40, pressure\n"
               "  module 64, voltage/current module 65) on a pseudo-terminal and maps\n"
               "  COMn to it in the port map (default COM7).\n"
               "usage: velmora-sim k9300 [--port COMn]... [--network N] [--sensors 1|2]\n"
               "                         [--product ID] [--firmware TEXT] [--modular]\n"
               "                         [--log FILE]... [--collecting] [--baud RATE] [--seconds N]\n"
               "  Serves a simulated K9300 transmitter (communication module 40, pressure\n"
               "  module 0x40, output module 0x43; with --modular also modules 16 and 32)\n"
               "  at network N (default 40) on one pseudo-terminal per --port, each mapped\n"
               "  in the port map (default COM7). Each --log file is served as a data log.\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  std::string kind = argv[1];
  std::vector<std::string> ports;
  int baud = 0;
  long seconds = 0;
  sim::K9300Config transmitter;
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    if (arg == "--port" && (v = value())) ports.push_back(v);
    else if (arg == "--baud" && (v = value())) baud = std::atoi(v);
    else if (arg == "--seconds" && (v = value())) seconds = std::atol(v);
    else if (kind == "k9300" && arg == "--network" && (v = value())) {
      int network = std::atoi(v);
      if (network < 1 || network > 254) return Usage();
      transmitter.network = static_cast<uint8_t>(network);
    } else if (kind == "k9300" && arg == "--sensors" && (v = value())) transmitter.sensors = std::atoi(v) >= 2 ? 2 : 1;
    else if (kind == "k9300" && arg == "--product" && (v = value())) transmitter.productId = v;
    else if (kind == "k9300" && arg == "--firmware" && (v = value())) transmitter.firmware = v;
    else if (kind == "k9300" && arg == "--log" && (v = value())) {
      if (!std::ifstream(v, std::ios::binary)) {
        std::fprintf(stderr, "velmora-sim: cannot read %s\n", v);
        return 2;
      }
      transmitter.logFiles.push_back(v);
    }
    else if (kind == "k9300" && arg == "--modular") transmitter.modular = true;
    else if (kind == "k9300" && arg == "--collecting") transmitter.collecting = true;
    else return Usage();
  }
  if (ports.empty()) ports.push_back("COM7");
  // The stack serves one port, the transmitter as many as it is given.
  if (kind != "k9300" && ports.size() > 1) return Usage();
  for (const std::string& port : ports) {
    if (!platform::ComPortNumber(port)) {
      std::fprintf(stderr, "velmora-sim: %s is not a COM port name\n", port.c_str());
      return 2;
    }
  }

  std::unique_ptr<sim::FrameDevice> device;
  if (kind == "stack") {
    device = std::make_unique<sim::StackSim>(sim::StackSim::DefaultStack());
  } else if (kind == "k9300") {
    device = std::make_unique<sim::K9300Sim>(transmitter);
  } else {
    return Usage();
  }

  std::vector<std::unique_ptr<sim::PtyServer>> servers;
  for (const std::string& port : ports) {
    auto& server = *servers.emplace_back(std::make_unique<sim::PtyServer>(*device));
    server.SetBaud(baud);
    if (!server.Start()) {
      std::fprintf(stderr, "velmora-sim: no pseudo-terminal available\n");
      return 1;
    }
    if (!platform::WritePortMapEntry(port, server.SlavePath())) {
      std::fprintf(stderr, "velmora-sim: cannot write %s\n", platform::PortMapPath().c_str());
      return 1;
    }
    std::printf("Simulated %s on %s (%s). Use port %s. Ctrl-C stops it.\n", kind.c_str(),
                port.c_str(), server.SlavePath().c_str(), port.c_str());
  }
  std::fflush(stdout);

  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  for (long waited = 0; !g_stop && (seconds <= 0 || waited < seconds * 10); ++waited) usleep(100000);

  for (size_t i = 0; i < servers.size(); ++i) {
    servers[i]->Stop();
    platform::RemovePortMapEntry(ports[i]);
  }
  return 0;
}
