// The status-bar item: a StatusNotifierItem with its menu on the session bus.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

inline constexpr const char* kStatusItemTitle = "Tockwise Capture";
inline constexpr const char* kStatusMenuOpenItem = "Open Tockwise Capture";
inline constexpr const char* kStatusMenuCloseItem = "Close App";
inline constexpr const char* kStatusItemObjectPath = "/StatusNotifierItem";
inline constexpr const char* kStatusMenuObjectPath = "/MenuBar";
inline constexpr int kStatusIconPoints = 18;

// One image of the item's icon in the protocol's form: width, height and
// ARGB32 pixels in network byte order.
struct IconPixmap {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> argb;
};

// RGBA rows (non-premultiplied, `stride` bytes apart) to the protocol's ARGB.
IconPixmap iconPixmapFromRgba(const uint8_t* pixels, int width, int height, int stride, bool hasAlpha);

// "org.kde.StatusNotifierItem-<pid>-<n>", unique within the process.
std::string statusItemBusName(int pid, int instance);
