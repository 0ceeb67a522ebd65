#include "shell/app_delegate.h"

// Placeholder until the window shell lands.
void TockWiseAppDelegate::showAppWindow(void*) {}
