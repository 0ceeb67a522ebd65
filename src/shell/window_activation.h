// Bringing one of the shell's windows to the front.
#pragma once

typedef struct _GtkWindow GtkWindow;

// Shows and focuses the window, timestamped with the X server's current time
// so the window manager's focus stealing prevention lets it in front of
// whatever application is active.
void presentOverOtherApplications(GtkWindow* window);
