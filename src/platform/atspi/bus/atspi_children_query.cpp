// The collection query of an element's own children, by hand.
#include "platform/atspi/bus/atspi_children_query.h"

#include "platform/atspi/bus/atspi_calls.h"

namespace {

bool appendIntegers(DBusMessageIter* into, const dbus_int32_t* values, int count) {
    DBusMessageIter array;
    return dbus_message_iter_open_container(into, DBUS_TYPE_ARRAY, "i", &array) &&
           dbus_message_iter_append_fixed_array(&array, DBUS_TYPE_INT32, &values, count) &&
           dbus_message_iter_close_container(into, &array);
}

bool appendEmpty(DBusMessageIter* into, const char* elementSignature) {
    DBusMessageIter array;
    return dbus_message_iter_open_container(into, DBUS_TYPE_ARRAY, elementSignature, &array) &&
           dbus_message_iter_close_container(into, &array);
}

} // namespace

DBusMessagePtr atspiChildrenQuery(AtspiAccessible* accessible, const std::vector<AtspiStateType>& states,
                                  dbus_int32_t stateMatch, dbus_int32_t count) {
    DBusMessagePtr call = atspiInterfaceCall(accessible, "org.a11y.atspi.Collection", "GetMatches");
    if (!call)
        return nullptr;
    dbus_int32_t words[2] = {0, 0};
    for (AtspiStateType state : states)
        words[state / 32] |= static_cast<dbus_int32_t>(1u << (state % 32));
    const dbus_int32_t all = ATSPI_Collection_MATCH_ALL;
    const dbus_int32_t noRoles[4] = {0, 0, 0, 0};
    const dbus_uint32_t sortBy = ATSPI_Collection_SORT_ORDER_CANONICAL;
    const dbus_bool_t no = FALSE;
    DBusMessageIter args, rule;
    dbus_message_iter_init_append(call.get(), &args);
    const bool ok = dbus_message_iter_open_container(&args, DBUS_TYPE_STRUCT, nullptr, &rule) &&
                    appendIntegers(&rule, words, 2) &&
                    dbus_message_iter_append_basic(&rule, DBUS_TYPE_INT32, &stateMatch) &&
                    appendEmpty(&rule, "{ss}") && dbus_message_iter_append_basic(&rule, DBUS_TYPE_INT32, &all) &&
                    appendIntegers(&rule, noRoles, 4) && dbus_message_iter_append_basic(&rule, DBUS_TYPE_INT32, &all) &&
                    appendEmpty(&rule, "s") && dbus_message_iter_append_basic(&rule, DBUS_TYPE_INT32, &all) &&
                    dbus_message_iter_append_basic(&rule, DBUS_TYPE_BOOLEAN, &no) &&
                    dbus_message_iter_close_container(&args, &rule) &&
                    dbus_message_append_args(call.get(), DBUS_TYPE_UINT32, &sortBy, DBUS_TYPE_INT32, &count,
                                             DBUS_TYPE_BOOLEAN, &no, DBUS_TYPE_INVALID);
    return ok ? std::move(call) : nullptr;
}
