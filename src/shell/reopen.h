// One app-mode shell per session: the first owns the application id on the
// session bus, a later launch asks it to show its window instead of starting.
#pragma once

// True when this process now owns the id (or there is no session bus to ask,
// so it runs on its own). False when another instance owns it: that instance
// has been asked to show its window, and this one should end with status 0.
bool becomePrimaryInstance();
