// Small builders for in-memory accessibility trees shared by the capture tests.
#pragma once

#include "platform/desktop_inspection.h"
#include "support/memory_desktop.h"
#include "util/json.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace capture_test {

constexpr int32_t kPid = 101;

// An element: its id, role, further attributes, and children.
inline Json el(const std::string& id, const std::string& role, Json attributes = Json::object(),
               Json children = Json::array()) {
    attributes["id"] = id;
    if (!role.empty())
        attributes["AXRole"] = role;
    if (!children.empty())
        attributes["AXChildren"] = std::move(children);
    return attributes;
}

// A desktop with one application "Mail" whose main window is `window`.
inline Json desktopWithWindow(Json window, Json extra = Json::object()) {
    window["id"] = "w";
    Json app{{"id", "app"}, {"AXMainWindow", {{"ref", "w"}}}, {"AXWindows", Json::array({window})}};
    Json desktop{{"apps", Json::array({{{"pid", kPid}, {"name", "Mail"}, {"element", app}}})}};
    for (auto& [key, value] : extra.items())
        desktop[key] = value;
    return desktop;
}

class CaptureTest : public ::testing::Test {
protected:
    MemoryDesktop& install(const Json& description) {
        desktop_ = std::make_unique<MemoryDesktop>(description);
        setDesktopInspection(desktop_.get());
        return *desktop_;
    }
    void TearDown() override { setDesktopInspection(nullptr); }
    MemoryDesktop& desktop() { return *desktop_; }

    // Whether any read of `attribute` was made on the element `id`.
    bool wasRead(const std::string& id, const std::string& attribute) const {
        for (const auto& [element, read] : desktop_->readLog)
            if (element == id && read == attribute)
                return true;
        return false;
    }
    bool wasVisited(const std::string& id) const { return wasRead(id, "AXRole"); }

private:
    std::unique_ptr<MemoryDesktop> desktop_;
};

} // namespace capture_test
