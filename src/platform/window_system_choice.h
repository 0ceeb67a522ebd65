// The window system of this session: the first backend of the session's
// chain that works, chosen on first use and named once on standard error.
#pragma once

#include "platform/window_system.h"

WindowSystem& windowSystem();
