// The alert shown when no runnable backend could be prepared.
#pragma once

inline constexpr const char* kMissingBackendTitle = "TockWise Time Tracker";
inline constexpr const char* kMissingBackendMessage =
    "The bundled TockWise runtime is missing. Rebuild the portable distribution.";

// A modal message dialog where a display is available, blocking until the
// user dismisses it; otherwise the same text on standard error.
void showMissingBackendAlert();
// The window module's dialog, which answers false without a display.
void setMissingBackendAlertPresenter(bool (*present)());
