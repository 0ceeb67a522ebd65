// Which changes of the front window are announced. Window managers pass
// through "no front window" on the way from one window to the next (openbox
// sets None, then the new window; a wlroots compositor deactivates the old
// one first); that moment is announced only once it has lasted a while, so a
// switch is one announcement, not two, and a real window's is never delayed.
#pragma once

#include <glib.h>

#include <functional>
#include <optional>
#include <utility>

constexpr guint kNoFrontSettleMilliseconds = 60;

template <typename Key>
class FrontWindowGate {
public:
    // `announce` is called for every change let through; announced() is the new front.
    explicit FrontWindowGate(std::function<void()> announce) : announce_(std::move(announce)) {}
    ~FrontWindowGate() { cancelSettle(); }
    FrontWindowGate(const FrontWindowGate&) = delete;
    FrontWindowGate& operator=(const FrontWindowGate&) = delete;

    // Starts over from `front` without announcing it.
    void reset(std::optional<Key> front) {
        cancelSettle();
        latest_ = front;
        announced_ = std::move(front);
    }

    // What the window manager says is in front now (nullopt: nothing).
    void frontIs(std::optional<Key> front) {
        latest_ = front;
        if (!front) {
            if (announced_ && !settleTimer_)
                settleTimer_ = g_timeout_add(kNoFrontSettleMilliseconds, settled, this);
            return;
        }
        cancelSettle();
        if (front != announced_)
            announceFront(std::move(front));
    }

    const std::optional<Key>& announced() const { return announced_; }

private:
    void announceFront(std::optional<Key> front) {
        announced_ = std::move(front);
        announce_();
    }

    void cancelSettle() {
        if (settleTimer_)
            g_source_remove(settleTimer_);
        settleTimer_ = 0;
    }

    static gboolean settled(gpointer data) {
        auto* gate = static_cast<FrontWindowGate*>(data);
        gate->settleTimer_ = 0;
        if (!gate->latest_ && gate->announced_)
            gate->announceFront(std::nullopt);
        return G_SOURCE_REMOVE;
    }

    std::function<void()> announce_;
    std::optional<Key> latest_;
    std::optional<Key> announced_;
    guint settleTimer_ = 0;
};
