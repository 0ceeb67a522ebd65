// How far down an element's scroll pane is scrolled, as its scroll bar tells.
#include "platform/atspi/elements/atspi_scroll_position.h"

#include "platform/atspi/bus/atspi_calls.h"
#include "platform/atspi/elements/atspi_cache.h"
#include "platform/atspi/elements/atspi_children.h"
#include "platform/atspi/elements/atspi_reads.h"
#include "util/gobject_ptr.h"

#include <algorithm>
#include <cmath>

namespace {

// A scroll bar's value as a share of its range, from 0 to 1.
std::optional<double> shareOfRange(AtspiAccessible* bar) {
    GObjectPtr<AtspiValue> value(atspi_accessible_get_value_iface(bar));
    if (!value)
        return std::nullopt;
    double current = 0, lowest = 0, highest = 0;
    if (!atspiCall(bar, [&](GError** error) { current = atspi_value_get_current_value(value.get(), error); }) ||
        !atspiCall(bar, [&](GError** error) { lowest = atspi_value_get_minimum_value(value.get(), error); }) ||
        !atspiCall(bar, [&](GError** error) { highest = atspi_value_get_maximum_value(value.get(), error); }))
        return std::nullopt;
    const double share = (current - lowest) / (highest - lowest);
    if (!std::isfinite(current) || !(highest > lowest) || !std::isfinite(share))
        return std::nullopt;
    return std::clamp(share, 0.0, 1.0);
}

// A scroll pane has its content, its scroll bars and little else.
constexpr int kScrollPaneChildren = 4;

std::optional<double> readScrolledDown(AtspiAccessible* list) {
    GObjectPtr<AtspiAccessible> pane = atspiParent(list);
    if (pane && atspiRole(pane.get()) == ATSPI_ROLE_VIEWPORT)
        pane = atspiParent(pane.get());
    if (!pane || atspiRole(pane.get()) != ATSPI_ROLE_SCROLL_PANE)
        return std::nullopt;
    const int count = std::min(atspiChildCount(pane.get()).value_or(0), kScrollPaneChildren);
    for (int i = 0; i < count; ++i) {
        GObjectPtr<AtspiAccessible> child = atspiChildAt(pane.get(), i);
        if (child && atspiRole(child.get()) == ATSPI_ROLE_SCROLL_BAR &&
            atspiHasState(child.get(), ATSPI_STATE_VERTICAL))
            return shareOfRange(child.get());
    }
    return std::nullopt;
}

} // namespace

std::optional<double> atspiScrolledDown(AtspiAccessible* list) {
    if (!list)
        return std::nullopt;
    if (const auto& read = atspiSnapshotReads(list).scrolledDown; read.asked())
        return read.answer();
    auto down = readScrolledDown(list);
    atspiSnapshotReads(list).scrolledDown.keep(down);
    return down;
}
