/*
 * Routes event draining and quit handling through replaceable hooks, and counts nested
 * LongOperation objects.
 */
#include "platform/pump.h"

namespace platform {
namespace {
PumpHooks g_hooks;
int g_depth = 0;
}  // namespace

void SetPumpHooks(PumpHooks hooks) { g_hooks = std::move(hooks); }

int PumpMessages() {
  if (g_hooks.processEvents) g_hooks.processEvents();
  return QuitPending() ? 0 : 1;
}

bool QuitPending() { return g_hooks.quitRequested && g_hooks.quitRequested(); }

LongOperation::LongOperation() { ++g_depth; }

LongOperation::~LongOperation() {
  // The count drops first: an inner end (2 to 1) leaves the quit for the outermost.
  if (--g_depth == 0 && QuitPending() && g_hooks.honourQuit) g_hooks.honourQuit();
}

bool LongOperation::Active() { return g_depth > 0; }

}  // namespace platform
