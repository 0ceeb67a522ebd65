// The desktop as capture and the permission probes see it: accessibility
// elements in the AX vocabulary, the window-server window list, window images,
// the workspace and the shell's own windows. One Linux implementation
// (X11 + AT-SPI) and one in-memory implementation for tests stand behind it.
#pragma once

#include "platform/user_idle.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// Accessibility status codes; 0 is success, everything else is "nothing found".
constexpr int kAXErrorSuccess = 0;
constexpr int kAXErrorFailure = -25200;
constexpr int kAXErrorAttributeUnsupported = -25205;
constexpr int kAXErrorNoValue = -25212;
constexpr int kAXErrorCannotComplete = -25204;

struct AXPoint {
    double x = 0;
    double y = 0;
};

struct AXSize {
    double width = 0;
    double height = 0;
};

// An accessibility element. Implementations derive from it; callers only hold
// and pass references, which release the platform object with the last copy.
class AXElement {
public:
    virtual ~AXElement() = default;
};
using AXRef = std::shared_ptr<AXElement>;

// The value of one attribute read. std::monostate means "no value".
using AXValue = std::variant<std::monostate, std::string, bool, double, AXRef, std::vector<AXRef>, AXPoint, AXSize>;

// Called once per notification, on the main context.
using AXObserverCallback = std::function<void(const AXRef& element, const std::string& notification)>;

class AXObserver {
public:
    virtual ~AXObserver() = default;
    // Returns an AX status; a failed registration is the caller's to ignore.
    virtual int addNotification(const AXRef& element, const std::string& notification) = 0;
    // Starts and stops delivery on the main context.
    virtual void addToRunLoop() = 0;
    virtual void removeFromRunLoop() = 0;
};

struct CGRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

// One on-screen window, front to back. Every key may be missing.
struct WindowListEntry {
    std::optional<int64_t> layer;
    std::optional<std::string> ownerName;
    std::optional<int64_t> ownerPid;
    std::optional<int64_t> number;
    std::optional<std::string> name;
    std::optional<CGRect> bounds;
};

constexpr int kActivationPolicyRegular = 0;
constexpr int kActivationPolicyAccessory = 1;
constexpr int kActivationPolicyProhibited = 2;

struct RunningApplication {
    int32_t pid = 0;
    int activationPolicy = kActivationPolicyRegular;
    std::optional<std::string> localizedName;
    std::optional<std::string> bundleIdentifier;
};

struct OwnWindow {
    uint32_t windowNumber = 0;
    std::string title;
};

// The private window-number lookup; answers an AX status and the number.
using AXWindowNumberFunction = std::function<int(const AXRef& window, uint32_t& number)>;
// A 1 x 1 image of one window; true when an image came back (it is dropped at once).
using WindowImageFunction = std::function<bool(uint32_t windowNumber)>;

class DesktopInspection {
public:
    virtual ~DesktopInspection() = default;

    // Accessibility.
    virtual AXRef axCreateApplication(int32_t pid) = 0;
    virtual int axCopyAttributeValue(const AXRef& element, const std::string& attribute, AXValue& value) = 0;
    virtual AXWindowNumberFunction axLookupWindowNumberFunction() = 0;
    virtual std::unique_ptr<AXObserver> axCreateObserver(int32_t pid, AXObserverCallback callback) = 0;
    // A walk is about to ask for the AXChildren of `elements`, in this order:
    // a desktop that can read them in fewer round trips together does so now.
    virtual void axWillReadChildren(const std::vector<AXRef>& elements) = 0;
    // The first `most` of the element's AXChildren, for a caller that uses
    // no more: a desktop that reads fewer elements for a shorter list stops
    // there. The list's start is the same as the whole one's.
    virtual int axCopyChildren(const AXRef& element, size_t most, AXValue& value) {
        const int status = axCopyAttributeValue(element, "AXChildren", value);
        if (auto* children = std::get_if<std::vector<AXRef>>(&value); children && children->size() > most)
            children->resize(most);
        return status;
    }
    virtual bool axIsProcessTrusted() = 0;
    virtual void axPromptForTrust() = 0;

    // Window list (on-screen only, desktop excluded); nullopt when there is none.
    virtual std::optional<std::vector<WindowListEntry>> cgWindowList() = 0;
    virtual WindowImageFunction cgLookupWindowImageFunction() = 0;
    virtual bool cgPreflightScreenCaptureAccess() = 0;
    virtual void cgRequestScreenCaptureAccess() = 0;

    // Workspace and the shell's own windows.
    virtual std::optional<RunningApplication> frontmostApplication() = 0;
    virtual std::vector<RunningApplication> runningApplications() = 0;
    virtual std::optional<OwnWindow> ownMainWindow() = 0;
    virtual std::optional<OwnWindow> ownKeyWindow() = 0;

    // The user's time away from input; nullopt when the session cannot tell.
    virtual std::optional<UserIdle> userIdle() = 0;

    // Whether a change of the front window waits to be heard (see
    // WindowSystem::frontChangeWaiting); asked while a snapshot reads.
    virtual bool frontChangeWaiting() = 0;
};

// The process-wide desktop. The Linux one is made on first use; tests install
// their own before anything asks.
DesktopInspection& desktopInspection();
void setDesktopInspection(DesktopInspection* desktop);
