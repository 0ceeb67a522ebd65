// Stand-ins for the system's permission prompts: desktop notifications
// (org.freedesktop.Notifications) on the session bus. Both return at once and
// fail silently where no notification service answers.
#pragma once

#include <functional>
#include <optional>
#include <string>

// What the user may choose in a prompt. `chosen` runs on the main context
// when the notification server reports the action for this notification.
struct NotificationAction {
    std::string key;
    std::string label;
    std::function<void()> chosen;
};

// A prompt of the product's own; one with an action stays until answered.
void showPromptNotification(const std::string& summary, const std::string& body,
                            std::optional<NotificationAction> action = std::nullopt);

// Says why capture needs accessibility and offers "Turn on accessibility";
// only when the user picks that action is the session's accessibility switch
// (org.a11y.Status IsEnabled) turned on. The action is listened for on the
// main context for the rest of the process.
void showAccessibilityPrompt();
// Says that window names and images cannot be read in this session.
void showScreenRecordingPrompt();
