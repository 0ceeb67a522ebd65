// The desktop's event sources in memory: a test posts the events itself.
#pragma once

#include "platform/desktop_events.h"

class MemoryDesktopEvents : public DesktopEvents {
public:
    void start(DesktopEventHandler handler) override {
        handler_ = std::move(handler);
        ++starts_;
    }

    // Delivers `event` as a source would; false before anything started the sources.
    bool post(DesktopEvent event) {
        if (!handler_)
            return false;
        handler_(event);
        return true;
    }

    int starts() const { return starts_; }

private:
    DesktopEventHandler handler_;
    int starts_ = 0;
};
