// Bounded turns of the GLib main context that GTK, WebKit, AT-SPI and the bus
// connections share, for the waits that cannot return to the main loop
// (core/main_loop.h) in between.
#pragma once

// One turn of the main context: returns after the first dispatched source or
// after `seconds`, whichever comes first.
void runMainContextOnce(double seconds);

// Dispatches what is already pending, without waiting for more, for at most
// `seconds`.
void dispatchPendingEvents(double seconds);
