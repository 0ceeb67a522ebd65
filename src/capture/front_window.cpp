#include "capture/front_window.h"

// Placeholders until window identification lands.
AXRef copyFrontWindow(const AXRef&) { return nullptr; }
uint32_t axWindowNumber(const AXRef&) { return 0; }
uint32_t cgWindowMatchingAXFrame(int32_t, const AXRef&) { return 0; }
uint32_t frontWindowNumberForPid(int32_t) { return 0; }
std::optional<Layer0Owner> cgLayer0Owner() { return std::nullopt; }
Json ownWindowTitleInfo() { return Json{{"title", "Tockwise Capture"}, {"title_source", "own_window"}}; }
uint32_t snapshotWindowId(int32_t, bool) { return 0; }
