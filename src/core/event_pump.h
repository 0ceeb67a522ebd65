// The main thread's event handling, on the GLib main context that GTK, WebKit,
// AT-SPI and the bus connections share.
#pragma once

// Waits until `seconds` have passed or a first source was dispatched, then
// drains whatever else is ready without waiting.
void pumpEvents(double seconds);

// One turn of the main context: returns after the first dispatched source or
// after `seconds`, whichever comes first.
void runMainContextOnce(double seconds);

// Dispatches what is already pending, without waiting for more, for at most
// `seconds`.
void dispatchPendingEvents(double seconds);
