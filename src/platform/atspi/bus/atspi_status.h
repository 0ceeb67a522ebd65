// The session's accessibility switch (org.a11y.Status IsEnabled, or the
// screen reader's switch), as the accessibility bus launcher keeps it.
#pragma once

// Asked of the launcher once, then kept current by its announcements of
// changes and of a new launcher; asked again when the launcher has said
// nothing for a while, in case it announces nothing.
bool atspiAccessibilityEnabled();

// `changed` runs on the main context whenever a launcher takes the
// launcher's name, from now on.
void atspiOnNewLauncher(void (*changed)());
