// The three clocks of the system.
#pragma once

// Unix time in seconds, with fraction.
double wallClockNow();
// Seconds the system has been awake since it started (stops while asleep).
double monotonicNow();
// Seconds since 2001-01-01 00:00 UTC, the clock of the quit grace.
double referenceDateNow();
