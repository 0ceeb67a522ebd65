// Searches below an element for the ones in given states or of given roles,
// by the toolkit's collection where it has one and by hand where it has not,
// each once per snapshot; the search for the focus is carried to the next
// where its events allow and its reads confirm it.
#pragma once

#include "platform/atspi/elements/atspi_element.h"

#include <atspi/atspi.h>

#include <memory>
#include <string>
#include <vector>

// What a search looks for.
struct AtspiSearchRule {
    std::vector<AtspiStateType> states; // all of them
    std::vector<AtspiRole> roles;       // any of them (none: any role)
};

// The descendants of `root` that match, by collection first; the search by
// hand covers toolkits without the interface and what embedded processes
// serve. `count` bounds the matches (0: no bound); the root never matches.
// Each search runs once per snapshot.
std::vector<std::shared_ptr<AtspiElement>> atspiFindMatches(const std::shared_ptr<AtspiElement>& root,
                                                            const AtspiSearchRule& wanted, int count);

// Another process serves part of an application's tree only when it is one
// the application started (a web view's web process), as for its events; it
// must be on the accessibility bus to serve anything.
bool atspiOtherProcessesMayServeBelow(const std::shared_ptr<AtspiElement>& root);

// The first focused elements below `root` in canonical order (containers
// first), as many as the search for the focus looks at.
constexpr int kAtspiFocusedMatches = 8;
std::vector<std::shared_ptr<AtspiElement>> atspiFocusedBelow(const std::shared_ptr<AtspiElement>& root);

// Of the elements of `busName` that gained the focus last, the newest that
// holds it now, read in this snapshot: a toolkit can leave the focused state
// on an element the focus left (Chromium on its page while the address bar
// has the focus), and only its events tell which of the two the user is in.
std::shared_ptr<AtspiElement> atspiFocusNamedByEvents(const std::string& busName);

// The innermost focused element below `root`, nullptr when none is: the one
// its focus events named last, else the last in canonical order, which lists
// containers first.
std::shared_ptr<AtspiElement> atspiFocusBelow(const std::shared_ptr<AtspiElement>& root);
