// The window system of a session where no backend answered: every question
// answers "nothing", so capture goes on with what it can still know (the
// session's boundaries, the heartbeat) instead of guessing at a display.
#pragma once

#include "platform/window_system.h"

std::unique_ptr<WindowSystem> makeNoWindowSystem();
