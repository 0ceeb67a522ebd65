// Stand-ins for the system's permission prompts: desktop notifications
// (org.freedesktop.Notifications) on the session bus. Both return at once and
// fail silently where no notification service answers.
#pragma once

// Says why capture needs accessibility and offers "Turn on accessibility";
// only when the user picks that action is the session's accessibility switch
// (org.a11y.Status IsEnabled) turned on. The action is listened for on the
// main context for the rest of the process.
void showAccessibilityPrompt();
// Says that window names and images cannot be read in this session.
void showScreenRecordingPrompt();
