// velmora-sim: serves simulated instruments on pseudo-terminals so that the
// programs can be run with no instrument attached.
//
//   velmora-sim stack [--port COM7] [--update-stack N] [--baud 115200] [--seconds N]
//                     [--product T800] [--reference COM1]
//   velmora-sim k9300 [--port COM7]... [--network 40]... [--sensors 1|2] [--product 930D]
//                     [--firmware 01.00] [--modular] [--log FILE]... [--collecting]
//                     [--baud 115200] [--seconds N]
//
// It maps each COM name to a terminal in the port map, says what it serves there and
// which name to use, warns when the programs cannot reach that name, and serves until
// interrupted (or for N seconds). At the end each entry goes back to what it was: the
// user's own mapping of that name, or none; an entry someone has changed meanwhile is
// left alone. Entries left by a simulator that was killed outright go back the same
// way at the next start.

#include <cctype>
#include <cerrno>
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
#include "sim/reference_sim.h"
#include "sim/port_owners.h"
#include "sim/rs485_bus.h"
#include "sim/stack_sim.h"
#include "xmtrlink/port_numbers.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

const char* const kUsage =
    "usage: velmora-sim stack [--port COMn] [--update-stack N] [--baud RATE] [--seconds N]\n"
    "                         [--product ID] [--reference COMn]\n"
    "  Serves a simulated module stack (communication module 40, pressure\n"
    "  module 64, voltage/current module 65) on a pseudo-terminal and maps\n"
    "  COMn to it in the port map. --update-stack N (1 to 8) serves instead the\n"
    "  stack of scripts/firmware-set: communication module 40 of product 930A\n"
    "  and N modules at 64 onward, each running firmware 01.02. --product ID\n"
    "  serves the stack of that finished product instead (T800, T802, 930A-930D,\n"
    "  932A-932D, KR9B); --reference COMn serves the bench's reference instrument\n"
    "  (reading 0.5) on COMn as well.\n"
    "usage: velmora-sim k9300 [--port COMn]... [--network N]... [--sensors 1|2]\n"
    "                         [--product ID] [--firmware TEXT] [--modular]\n"
    "                         [--log FILE]... [--collecting] [--baud RATE] [--seconds N]\n"
    "  Serves a simulated K9300 transmitter (communication module 40, pressure\n"
    "  module 0x40, output module 0x43; with --modular also modules 16 and 32)\n"
    "  on one pseudo-terminal per --port, each mapped in the port map. Each\n"
    "  --network (1 to 254) adds a transmitter: with more than one, they share\n"
    "  each line as a multi-drop RS485 bus and each answers only its own network\n"
    "  address. Each --log file is served as a data log.\n"
    "defaults: --port COM7, --network 40, --sensors 1, --product 930D,\n"
    "  --firmware 01.00, --baud 0 (bytes are sent at once), --seconds 0 (serve\n"
    "  until interrupted).\n"
    "velmora-sim --help prints this text.\n";

int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

int Error(const std::string& text) {
  std::fprintf(stderr, "velmora-sim: %s\n(velmora-sim --help lists the options)\n", text.c_str());
  return 2;
}

// A whole decimal number from low to high, nothing else.
bool ParseNumber(const char* text, long low, long high, long& value) {
  if (!text || !*text) return false;
  char* end = nullptr;
  errno = 0;
  long parsed = std::strtol(text, &end, 10);
  if (errno != 0 || *end != '\0' || !std::isdigit(static_cast<unsigned char>(text[0]))) return false;
  if (parsed < low || parsed > high) return false;
  value = parsed;
  return true;
}

// Brenlow's port lists and Tamsel's RS485 port list stop at COM20; Tamsel's device
// search walks COM1 to COM<kLastPortNumber>.
constexpr int kLastListedPort = 20;

// Why the programs may not find a simulator served on port; empty when they reach it.
std::string ReachWarning(const std::string& port) {
  const int number = platform::ComPortNumber(port).value_or(0);
  if (number <= kLastListedPort) return {};
  const std::string search = "Tamsel's device search (COM1 to COM" + std::to_string(kLastPortNumber) + ")";
  return "velmora-sim: warning: Brenlow's port lists and Tamsel's RS485 port list stop at COM" +
         std::to_string(kLastListedPort) + " and do not offer " + port +
         "; Brenlow's advanced form takes it typed in its port box" +
         (number > kLastPortNumber ? ", but " + search + " never reaches it." : ", and " + search + " reaches it.");
}

// Brenlow's productization reads the reference instrument on COM1 alone.
std::string ReferenceWarning(const std::string& port) {
  if (platform::ComPortNumber(port).value_or(0) == 1) return {};
  return "velmora-sim: warning: Brenlow reads the reference instrument on COM1 only, never on " + port + ".";
}

void Warn(const std::string& warning) {
  if (warning.empty()) return;
  std::fflush(stdout);  // after the line it belongs to
  std::fprintf(stderr, "%s\n", warning.c_str());
}

// What a stack serves, named by the product its communication module reports.
std::string StackName(const std::vector<sim::SimModule>& modules) {
  const std::string& product = modules.front().productId;
  return product.empty() ? "module stack" : product + " stack";
}

// What the transmitters on one line serve: a modular instrument for the products the
// setup program takes as one, else K9300 transmitters, with their network addresses.
std::string TransmitterName(const std::string& product, const std::vector<uint8_t>& networks) {
  const bool many = networks.size() > 1;
  const bool instrument = product == "T800" || product == "T802";
  std::string name = instrument ? product + " modular instrument" : "K9300 transmitter";
  if (many) name += "s";
  if (!instrument) name += " (product " + product + ")";
  name += many ? " at networks " : " at network ";
  for (size_t n = 0; n < networks.size(); ++n) name += (n == 0 ? "" : ", ") + std::to_string(networks[n]);
  return name;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
  }
  if (argc < 2) return Usage();
  std::string kind = argv[1];
  if (kind != "stack" && kind != "k9300") return Error("unknown simulator \"" + kind + "\" (stack or k9300)");
  std::vector<std::string> ports;
  std::vector<uint8_t> networks;
  long baud = 0;
  long seconds = 0;
  int updateModules = 0;
  sim::K9300Config transmitter;
  std::string stackProduct;
  std::string referencePort;
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    const bool transmitterOption = arg == "--network" || arg == "--sensors" || arg == "--product" ||
                                   arg == "--firmware" || arg == "--log" || arg == "--modular" ||
                                   arg == "--collecting";
    const bool stackOption = arg == "--update-stack" || arg == "--product" || arg == "--reference";
    const bool valued = arg == "--port" || arg == "--baud" || arg == "--seconds" || arg == "--update-stack" ||
                        arg == "--reference" || (transmitterOption && arg != "--modular" && arg != "--collecting");
    if (!(arg == "--port" || arg == "--baud" || arg == "--seconds" || (kind == "k9300" && transmitterOption) ||
          (kind == "stack" && stackOption))) {
      return Error("unknown option " + arg + " for " + kind);
    }
    const char* v = nullptr;
    if (valued) {
      if (i + 1 >= argc) return Error(arg + " needs a value");
      v = argv[++i];
    }
    long number = 0;
    if (arg == "--port") {
      if (!platform::ComPortNumber(v)) return Error(std::string(v) + " is not a COM port name (COM1, COM2, ...)");
      ports.push_back(v);
    } else if (arg == "--baud") {
      if (!ParseNumber(v, 0, 4000000, number)) return Error(std::string("--baud ") + v + ": not a rate from 0 to 4000000");
      baud = number;
    } else if (arg == "--update-stack") {
      if (!ParseNumber(v, 1, 8, number)) return Error(std::string("--update-stack ") + v + ": not a number of modules from 1 to 8");
      updateModules = static_cast<int>(number);
    } else if (arg == "--seconds") {
      if (!ParseNumber(v, 0, 100000000, number)) return Error(std::string("--seconds ") + v + ": not a whole number of seconds");
      seconds = number;
    } else if (arg == "--network") {
      if (!ParseNumber(v, 1, 254, number)) return Error(std::string("--network ") + v + ": not a network address from 1 to 254");
      for (uint8_t other : networks) {
        if (other == number) return Error(std::string("--network ") + v + " is given twice");
      }
      networks.push_back(static_cast<uint8_t>(number));
    } else if (arg == "--sensors") {
      if (!ParseNumber(v, 1, 2, number)) return Error(std::string("--sensors ") + v + ": not 1 or 2");
      transmitter.sensors = static_cast<int>(number);
    } else if (arg == "--product" && kind == "stack") {
      stackProduct = v;
    } else if (arg == "--reference") {
      if (!platform::ComPortNumber(v)) return Error(std::string(v) + " is not a COM port name (COM1, COM2, ...)");
      referencePort = v;
    } else if (arg == "--product") {
      transmitter.productId = v;
    } else if (arg == "--firmware") {
      transmitter.firmware = v;
    } else if (arg == "--log") {
      if (!std::ifstream(v, std::ios::binary)) return Error(std::string("cannot read ") + v);
      transmitter.logFiles.push_back(v);
    } else if (arg == "--modular") {
      transmitter.modular = true;
    } else if (arg == "--collecting") {
      transmitter.collecting = true;
    }
  }
  if (ports.empty()) ports.push_back("COM7");
  // The stack serves one port, the transmitter as many as it is given.
  if (kind != "k9300" && ports.size() > 1) return Error("the stack serves one --port");
  if (networks.empty()) networks.push_back(transmitter.network);

  std::unique_ptr<sim::FrameDevice> device;
  std::vector<std::unique_ptr<sim::K9300Sim>> transmitters;
  sim::Rs485Bus bus;
  std::string what;
  if (kind == "stack") {
    std::vector<sim::SimModule> modules = updateModules           ? sim::StackSim::UpdateStack(updateModules)
                                          : !stackProduct.empty() ? sim::StackSim::ProductStack(stackProduct)
                                                                  : sim::StackSim::DefaultStack();
    what = StackName(modules);
    device = std::make_unique<sim::StackSim>(std::move(modules));
  } else {
    what = TransmitterName(transmitter.productId, networks);
    for (uint8_t network : networks) {
      sim::K9300Config config = transmitter;
      config.network = network;
      transmitters.push_back(std::make_unique<sim::K9300Sim>(config));
      bus.Add(*transmitters.back());
    }
  }
  sim::FrameDevice& served = device ? *device : static_cast<sim::FrameDevice&>(bus);

  // Set before any entry is written: a stop that comes at once still takes them away.
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);

  // Entries of simulators that were killed outright would lead to terminals that
  // others may have been given since.
  for (const auto& [gone, leftAlone] : sim::ClearDeadPorts()) {
    if (leftAlone) {
      std::printf("Left %s alone in the port map: its simulator is gone, and someone has changed the entry since.\n",
                  gone.comName.c_str());
    } else if (gone.replacedPath) {
      std::printf("Mapped %s back to %s: its simulator is gone.\n", gone.comName.c_str(), gone.replacedPath->c_str());
    } else {
      std::printf("Removed %s from the port map: its simulator is gone.\n", gone.comName.c_str());
    }
  }

  // A COM name a running simulator serves stays its own.
  for (const std::string& port : ports) {
    if (auto owner = sim::LiveOwner(port)) {
      return Error(port + " is served by a running simulator (process " + std::to_string(owner->pid) +
                   "); stop it or choose another --port");
    }
  }

  std::vector<std::unique_ptr<sim::PtyServer>> servers;
  for (const std::string& port : ports) {
    auto& server = *servers.emplace_back(std::make_unique<sim::PtyServer>(served));
    server.SetBaud(baud);
    if (!server.Start()) {
      std::fprintf(stderr, "velmora-sim: no pseudo-terminal available\n");
      return 1;
    }
    std::string error;
    if (!sim::ClaimPort(port, server.SlavePath(), &error)) {
      std::fprintf(stderr, "velmora-sim: cannot write the port map: %s\n", error.c_str());
      return 1;
    }
    std::printf("Simulated %s on %s (%s). Use port %s. Ctrl-C stops it.\n", what.c_str(),
                port.c_str(), server.SlavePath().c_str(), port.c_str());
    Warn(ReachWarning(port));
  }
  sim::ReferenceSim reference(0.5f);
  sim::PtyServer referenceServer(reference);
  if (!referencePort.empty()) {
    std::string error;
    if (!referenceServer.Start() || !sim::ClaimPort(referencePort, referenceServer.SlavePath(), &error)) {
      std::fprintf(stderr, "velmora-sim: cannot serve the reference instrument on %s %s\n", referencePort.c_str(),
                   error.c_str());
      return 1;
    }
    std::printf("Simulated reference instrument on %s (%s).\n", referencePort.c_str(),
                referenceServer.SlavePath().c_str());
    Warn(ReferenceWarning(referencePort));
  }
  std::fflush(stdout);

  for (long waited = 0; !g_stop && (seconds <= 0 || waited < seconds * 10); ++waited) usleep(100000);

  for (size_t i = 0; i < servers.size(); ++i) {
    servers[i]->Stop();
    sim::ReleasePort(ports[i]);
  }
  if (!referencePort.empty()) {
    referenceServer.Stop();
    sim::ReleasePort(referencePort);
  }
  return 0;
}
