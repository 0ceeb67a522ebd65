#include "platform/own_windows.h"

// Placeholders until the window shell lands.
std::optional<OwnWindow> shellMainWindow() { return std::nullopt; }
std::optional<OwnWindow> shellKeyWindow() { return std::nullopt; }
