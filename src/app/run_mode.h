#pragma once

// True when any argument after the program name is exactly "--helper-only".
bool helperOnlyModeRequested(int argc, char** argv);
