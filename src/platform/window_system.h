// The window side of the desktop as the session's compositor or window
// manager tells it: the window list, the front application, window images and
// the workspace events. Accessibility (AT-SPI) is the same on every session;
// this part is not. One backend per kind of session stands behind it, chosen
// once at start-up.
#pragma once

#include "platform/desktop_events.h"
#include "platform/desktop_inspection.h"
#include "platform/user_idle.h"

#include <memory>

class WindowSystem {
public:
    virtual ~WindowSystem() = default;

    // Named in the start-up line that says which backend was chosen.
    virtual const char* name() const = 0;

    // On-screen windows front to back, desktop excluded; nullopt when the
    // source does not answer.
    virtual std::optional<std::vector<WindowListEntry>> windowList() = 0;
    virtual WindowImageFunction windowImageFunction() = 0;
    // The Screen Recording meaning: the window list (and images, where the
    // session has them) answers for every application.
    virtual bool grantsWindowAccess() = 0;
    // Says what is missing and how to turn it on; returns at once.
    virtual void promptForWindowAccess() = 0;

    virtual std::optional<RunningApplication> frontmostApplication() = 0;
    virtual std::vector<RunningApplication> runningApplications() = 0;

    // The compositor's number for an accessibility window, where the backend
    // can tell it (AX status and number); nullptr leaves only the geometric
    // match against the window list.
    virtual AXWindowNumberFunction windowNumberFunction() = 0;
    // The frame around a window that reports only its inside to
    // accessibility; nullopt when there is none or the session cannot tell.
    virtual std::optional<CGRect> frameOfReportedWindow(const CGRect& reported) = 0;

    // Seconds since the last input anywhere in the session, from the
    // session's own idle mechanism; nullopt when it has none that answers.
    virtual std::optional<UserIdle> userIdle() = 0;

    // Posts applicationActivated, applicationTerminated and userReturned;
    // started once.
    virtual void startWorkspaceEvents(DesktopEventHandler handler) = 0;

    // Whether a change of the front window has arrived from the window system
    // and waits to be dispatched, told without dispatching it, so that a long
    // snapshot can give way to the one that change asks for. A retitling is
    // no such change: the snapshot under way is of that window. False before
    // startWorkspaceEvents.
    virtual bool frontChangeWaiting() = 0;
};
