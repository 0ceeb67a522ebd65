// Prints a Termination in test messages as the log lines say it.
#pragma once

#include "platform/child_process.h"

#include <ostream>

inline void PrintTo(const Termination& termination, std::ostream* out) { *out << describeTermination(termination); }
