#pragma once

// The missing-backend alert as a modal GTK dialog; false without a display.
bool showMissingBackendDialog();
