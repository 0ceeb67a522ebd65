#include "platform/gnome/gnome_shell_window_system.h"

std::unique_ptr<WindowSystem> makeGnomeShellWindowSystem() { return nullptr; }
