// The three clocks of the system.
#pragma once

// Unix time in seconds, with fraction.
double wallClockNow();
// Seconds the system has been awake since it started (stops while asleep).
double monotonicNow();
// Seconds since 2001-01-01 00:00 UTC, the clock of the quit grace.
double referenceDateNow();

// The fixed waits (the prompt pause, the graces, the heartbeat) are written
// at their real length and taken through fixedWait, so the unit tests can run
// them shortened; the programs never change the scale.
extern double g_fixed_wait_scale;
inline double fixedWait(double seconds) { return seconds * g_fixed_wait_scale; }
