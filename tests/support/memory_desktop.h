// An in-memory desktop for unit tests, loaded from a small JSON description:
//
// {
//   "trusted": false, "preflight": false,          // system permission flags
//   "window_number_function": false,               // private lookup present?
//   "image_function": true,                        // window image lookup present?
//   "frontmost": 101,                              // pid, absent = no frontmost app
//   "apps": [{"pid": 101, "name": "Mail", "bundle_id": "com.example.mail",
//             "policy": 0, "element": {...}}],      // "element": the AX application element
//   "windows": [{"layer": 0, "owner": "Mail", "pid": 101, "number": 7,
//                "name": "Inbox", "bounds": [x, y, w, h], "capturable": true}],
//   "own_main_window": {"number": 9, "title": "..."}, "own_key_window": {...}
// }
//
// An element is an object whose "AX..." keys are its attributes: strings,
// booleans, numbers, [x, y] for AXPosition / [w, h] for AXSize, arrays of
// elements for AXChildren / AXWindows, and {"ref": "id"} for element-valued
// attributes pointing at the element with that "id" in the same application.
// "fail": ["AXTitle", ...] makes those reads fail; "status": {"AXWindows": -25211}
// makes a read answer that status together with its value. An element without
// AXChildren has no children (the read succeeds with an empty list).
#pragma once

#include "platform/desktop_inspection.h"
#include "util/json.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

class MemoryDesktop final : public DesktopInspection {
public:
    MemoryDesktop() = default;
    explicit MemoryDesktop(const Json& description) { load(description); }
    static MemoryDesktop fromFile(const std::string& fixtureName);

    void load(const Json& description);

    AXRef axCreateApplication(int32_t pid) override;
    int axCopyAttributeValue(const AXRef& element, const std::string& attribute, AXValue& value) override;
    AXWindowNumberFunction axLookupWindowNumberFunction() override;
    std::unique_ptr<AXObserver> axCreateObserver(int32_t pid, AXObserverCallback callback) override;
    void axWillReadChildren(const std::vector<AXRef>& elements) override;
    int axCopyChildren(const AXRef& element, size_t most, AXValue& value) override;
    bool axIsProcessTrusted() override { return trusted_; }
    void axPromptForTrust() override { ++accessibilityPrompts; }

    std::optional<std::vector<WindowListEntry>> cgWindowList() override;
    WindowImageFunction cgLookupWindowImageFunction() override;
    bool cgPreflightScreenCaptureAccess() override { return preflight_; }
    void cgRequestScreenCaptureAccess() override { ++screenRecordingPrompts; }

    std::optional<RunningApplication> frontmostApplication() override;
    std::vector<RunningApplication> runningApplications() override { return apps_; }
    std::optional<OwnWindow> ownMainWindow() override { return ownMain_; }
    std::optional<OwnWindow> ownKeyWindow() override { return ownKey_; }
    std::optional<UserIdle> userIdle() override { return idle; }
    bool frontChangeWaiting() override { return changeWaiting && changeWaiting(); }

    // The "id" of an element, "" for none.
    static std::string elementId(const AXRef& element);
    // The element with that "id" in the application's tree.
    AXRef elementById(int32_t pid, const std::string& id);

    // What the code under test did.
    int accessibilityPrompts = 0;
    int screenRecordingPrompts = 0;
    int attributeReads = 0;
    std::map<std::string, int> readsByAttribute;
    std::vector<int32_t> applicationsCreated;
    std::vector<std::pair<std::string, std::string>> readLog; // (element id, attribute)
    std::vector<std::vector<std::string>> childrenAnnounced;  // ids, one list per announcement
    std::vector<std::pair<std::string, size_t>> childrenWanted; // (element id, most) of each short list asked
    std::vector<uint32_t> imagesRequested;
    double readDelaySeconds = 0; // each attribute read sleeps this long
    std::optional<UserIdle> idle;
    // Answers frontChangeWaiting(); never, when unset.
    std::function<bool()> changeWaiting;
    // Runs at every attribute read: an event that the bus delivers while the
    // code under test reads the tree.
    std::function<void()> duringRead;

    struct ObserverRecord {
        int32_t pid = 0;
        std::vector<std::pair<std::string, std::string>> registrations; // (element id, notification)
        bool attached = false;
        bool destroyed = false;
        AXObserverCallback callback;
    };
    std::vector<std::shared_ptr<ObserverRecord>> observers;
    bool failObserverCreation = false;

    struct Node;

private:
    bool trusted_ = false;
    bool preflight_ = false;
    bool windowNumberFunction_ = false;
    bool imageFunction_ = true;
    std::optional<int32_t> frontmost_;
    std::vector<RunningApplication> apps_;
    std::map<int32_t, std::shared_ptr<Node>> appElements_;
    std::optional<std::vector<WindowListEntry>> windows_;
    std::map<uint32_t, bool> capturable_;
    std::optional<OwnWindow> ownMain_;
    std::optional<OwnWindow> ownKey_;
};
