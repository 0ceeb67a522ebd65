// The session's shutdown: the backend is stopped without asking, then the
// process ends.
#pragma once

// Takes a delay inhibitor so there is time to stop the backend, and listens
// for logind's PrepareForShutdown(true).
void watchForSystemShutdown();

// Treats the loss of the X connection as a terminate request.
void watchForDisplayLoss();
