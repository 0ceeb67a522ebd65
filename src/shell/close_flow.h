// The one confirmed way of closing the app.
#pragma once

inline constexpr const char* kCloseAlertMessage = "Close Tockwise Capture?";
inline constexpr const char* kCloseAlertInformative = "Recording will stop until you open Tockwise Capture again.";
inline constexpr const char* kCloseAlertCloseButton = "Close App";
inline constexpr const char* kCloseAlertKeepButton = "Keep Recording";

// Shows the close confirmation; true means close. "Keep Recording" is the
// default button, so Return keeps recording.
bool confirmCloseApp();
