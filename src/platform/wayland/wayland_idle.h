// Time without input on the seat, from the compositor's own idle protocols:
// ext-idle-notify-v1 where the compositor offers it, else KDE's
// org_kde_kwin_idle. Both tell only "idle after T" and "resumed", so the
// figure is 0 until T has passed without input and counts from T after that.
// The protocols run on a Wayland connection of their own, read on the main
// context as their events arrive.
#pragma once

#include "platform/desktop_events.h"
#include "platform/user_idle.h"

#include <optional>

// Source names as the snapshot carries them.
inline constexpr const char* kExtIdleNotifySource = "ext-idle-notify";
inline constexpr const char* kKdeIdleSource = "kde-idle";

// The seat's idle time as of the events read so far; nullopt when the
// session's compositor (WAYLAND_DISPLAY) offers neither protocol, refused
// them, or its connection ended. Connects on first use, asking to be told
// after idleNotifySeconds() without input.
std::optional<UserIdle> waylandUserIdle();

// Posts userReturned when input resumes after at least userReturnSeconds()
// without any; connects if nothing did yet.
void watchWaylandIdle(DesktopEventHandler handler);
