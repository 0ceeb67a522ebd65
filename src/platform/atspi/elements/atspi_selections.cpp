// Selections of text fields, read together once per snapshot.
#include "platform/atspi/elements/atspi_selections.h"

#include "platform/atspi/bus/atspi_batch.h"
#include "platform/atspi/bus/atspi_calls.h"
#include "platform/atspi/elements/atspi_cache.h"
#include "platform/atspi/elements/atspi_read_ahead.h"
#include "platform/atspi/vocabulary/atspi_vocabulary.h"
#include "util/gobject_ptr.h"

#include <dbus/dbus.h>

#include <string_view>
#include <vector>

namespace {

bool hasText(AtspiAccessible* accessible) {
    GObjectPtr<AtspiText> text(atspi_accessible_get_text_iface(accessible));
    return text != nullptr;
}

// A text field as what this snapshot has read of it tells: role and states
// read, shown, not focused, its text presented as editable text.
bool unfocusedTextField(AtspiAccessible* accessible) {
    const auto& reads = atspiSnapshotReads(accessible);
    if (!reads.role || !reads.states || !reads.states->get() || reads.selection.asked())
        return false;
    AtspiStateSet* states = reads.states->get();
    if (atspi_state_set_contains(states, ATSPI_STATE_FOCUSED) || atspiHiddenByStates(states))
        return false;
    const bool editable = atspi_state_set_contains(states, ATSPI_STATE_EDITABLE);
    const bool singleLine = (editable || atspiRoleDependsOnLines(*reads.role)) &&
                            atspi_state_set_contains(states, ATSPI_STATE_SINGLE_LINE);
    return axRoleForAtspiRole(*reads.role, singleLine, false, editable).value == AXValueSource::Text &&
           hasText(accessible);
}

DBusMessagePtr selectionCall(AtspiAccessible* accessible) {
    return atspiCallWithIntegers(accessible, "org.a11y.atspi.Text", "GetSelection", {0});
}

void takeSelection(AtspiAccessible* accessible, DBusMessage* answer) {
    dbus_int32_t start = 0;
    dbus_int32_t end = 0;
    std::optional<std::pair<int, int>> range;
    if (answer && dbus_message_get_type(answer) == DBUS_MESSAGE_TYPE_METHOD_RETURN &&
        dbus_message_get_args(answer, nullptr, DBUS_TYPE_INT32, &start, DBUS_TYPE_INT32, &end, DBUS_TYPE_INVALID))
        range = std::pair<int, int>{start, end};
    atspiSnapshotReads(accessible).selection.keep(range);
}

} // namespace

std::optional<std::pair<int, int>> atspiSelection(AtspiAccessible* accessible) {
    if (!accessible || !hasText(accessible))
        return std::nullopt;
    if (atspiSnapshotReads(accessible).selection.asked())
        return atspiSnapshotReads(accessible).selection.answer();
    std::vector<AtspiAccessible*> asked{accessible};
    const std::string_view busName = atspiBusName(accessible);
    for (AtspiAccessible* other : atspiAccessiblesReadSoFar())
        if (other != accessible && busName == atspiBusName(other) && unfocusedTextField(other))
            asked.push_back(other);
    AtspiBatch batch(accessible);
    for (AtspiAccessible* field : asked) {
        atspiSnapshotReads(field).selection.keepUnreadable();
        batch.add(selectionCall(field), [field](DBusMessagePtr answer) { takeSelection(field, answer.get()); });
    }
    batch.send();
    return atspiSnapshotReads(accessible).selection.answer();
}
