// The menu bar at the top of the main window, with Ctrl in place of Command.
#pragma once

class TockWiseAppDelegate;

// Builds the menu bar and its shortcuts and keeps them in the delegate, which
// puts them into the window when it creates it.
void installMainMenu(TockWiseAppDelegate* target);
