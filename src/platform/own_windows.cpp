#include "platform/own_windows.h"

namespace {
OwnWindowsSource g_own_windows;
} // namespace

void registerOwnWindowsSource(OwnWindowsSource source) { g_own_windows = source; }

std::optional<OwnWindow> shellMainWindow() {
    return g_own_windows.mainWindow ? g_own_windows.mainWindow() : std::nullopt;
}

std::optional<OwnWindow> shellKeyWindow() {
    return g_own_windows.keyWindow ? g_own_windows.keyWindow() : std::nullopt;
}
