// velmora-sim: serves simulated instruments on pseudo-terminals so that the
// programs can be run with no instrument attached.
//
//   velmora-sim stack [--port COM7] [--baud 115200] [--seconds N]
//
// It maps the COM name to the terminal in the port map, says which name to use,
// and serves until interrupted (or for N seconds); the entry is removed at the end.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>

#include "platform/serial/port_map.h"
#include "sim/stack_sim.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

int Usage() {
  std::fprintf(stderr,
               "usage: velmora-sim stack [--port COMn] [--baud RATE] [--seconds N]\n"
               "  Serves a simulated module stack (communication module 40, pressure\n"
               "  module 64, voltage/current module 65) on a pseudo-terminal and maps\n"
               "  COMn to it in the port map (default COM7).\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  std::string kind = argv[1];
  std::string port = "COM7";
  int baud = 0;
  long seconds = 0;
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    if (arg == "--port" && (v = value())) port = v;
    else if (arg == "--baud" && (v = value())) baud = std::atoi(v);
    else if (arg == "--seconds" && (v = value())) seconds = std::atol(v);
    else return Usage();
  }
  if (!platform::ComPortNumber(port)) {
    std::fprintf(stderr, "velmora-sim: %s is not a COM port name\n", port.c_str());
    return 2;
  }

  std::unique_ptr<sim::FrameDevice> device;
  if (kind == "stack") {
    device = std::make_unique<sim::StackSim>(sim::StackSim::DefaultStack());
  } else {
    return Usage();
  }

  sim::PtyServer server(*device);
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
  std::fflush(stdout);

  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  for (long waited = 0; !g_stop && (seconds <= 0 || waited < seconds * 10); ++waited) usleep(100000);

  server.Stop();
  platform::RemovePortMapEntry(port);
  return 0;
}
