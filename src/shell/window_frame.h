// The main window's geometry rules and the saved frame it reopens with.
#pragma once

#include <optional>
#include <string>

inline constexpr int kDefaultContentWidth = 1280;
inline constexpr int kDefaultContentHeight = 860;
inline constexpr int kScreenMargin = 40;
// Title bar included.
inline constexpr int kMinimumFrameWidth = 900;
inline constexpr int kMinimumFrameHeight = 600;
inline constexpr const char* kFrameAutosaveName = "TockwiseCaptureMainWindow";

struct ContentSize {
    int width = 0;
    int height = 0;
    bool operator==(const ContentSize&) const = default;
};

// The first content size of the window on a screen whose visible frame
// (the work area, without panels) has the given size. A visible width of 0 or
// less means no screen is known: the default size is kept.
ContentSize contentSizeForVisibleFrame(int visibleWidth, int visibleHeight);

// Where the window was and how large its content was when last moved or
// resized, in root-window coordinates.
struct WindowFrame {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const WindowFrame&) const = default;
};

// $XDG_STATE_HOME (else ~/.local/state) + "/TockWise/Capture/<name>.json";
// "" when neither variable is set.
std::string windowFrameStatePath(const std::string& autosaveName);

// A missing, unreadable or malformed file, or one with a size that is not
// positive, gives nothing.
std::optional<WindowFrame> readWindowFrame(const std::string& path);
// Creates the folder, then replaces the file atomically.
bool writeWindowFrame(const std::string& path, const WindowFrame& frame);

// True when some part of the frame lies inside the visible frame, so a window
// restored there can be reached by the user.
bool frameTouchesVisibleArea(const WindowFrame& frame, int visibleX, int visibleY, int visibleWidth,
                             int visibleHeight);
