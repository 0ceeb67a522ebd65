// The one object the user interface calls back: window, web view, status item.
#pragma once

#include <string>

class TockWiseAppDelegate {
public:
    const std::string& appURL() const { return appURL_; }
    void setAppURL(const std::string& url) { appURL_ = url; }
    void showAppWindow(void* sender);

private:
    std::string appURL_;
};
