// The two clocks of the system.
#pragma once

// Unix time in seconds, with fraction: for times written to files, never for
// a wait, since the clock may be set while one runs.
double wallClockNow();
// Seconds the system has been awake since it started (stops while asleep):
// the clock of every grace, deadline and interval.
double monotonicNow();

// The fixed waits (the prompt pause, the graces, the heartbeat) are written
// at their real length and taken through fixedWait, so the unit tests can run
// them shortened; the programs never change the scale.
extern double g_fixed_wait_scale;
inline double fixedWait(double seconds) { return seconds * g_fixed_wait_scale; }
