// The user's time away from input on X11: the MIT-SCREEN-SAVER extension's
// figure, read in the snapshot, and the server's own IDLETIME counter (SYNC
// extension) for the return, as an alarm the server raises itself.
#pragma once

#include "platform/desktop_events.h"
#include "platform/user_idle.h"

#include <optional>

// One request on the query connection; nullopt without the extension.
std::optional<UserIdle> x11UserIdle();

// Posts userReturned when input ends at least userReturnSeconds() without
// any; on a connection of its own, so its events never meet the workspace's.
void startX11IdleWatch(DesktopEventHandler handler);
