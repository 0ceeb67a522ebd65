// Small reads of one accessible, each from the bus once per snapshot.
#include "platform/atspi/elements/atspi_reads.h"

#include "platform/atspi/bus/atspi_connection.h"
#include "platform/atspi/elements/atspi_cache.h"
#include "platform/atspi/bus/atspi_batch.h"
#include "platform/atspi/bus/atspi_calls.h"
#include "platform/atspi/bus/atspi_properties.h"
#include "platform/atspi/bus/atspi_references.h"
#include "platform/atspi/bus/atspi_replies.h"
#include "platform/atspi/elements/atspi_replay.h"

#include <algorithm>
#include <set>
#include <string_view>
#include <vector>

namespace {

// A text property asked of the bus (name, description); nullopt when the
// call failed or the application answered none.
std::optional<std::string> askText(AtspiAccessible* accessible, gchar* (*get)(AtspiAccessible*, GError**)) {
    gchar* text = nullptr;
    bool ok = atspiCall(accessible, [&](GError** error) { text = get(accessible, error); });
    g_autofree gchar* owned = text;
    if (!ok || !owned)
        return std::nullopt;
    return atspiBoundedText(owned, kAtspiMostNameBytes);
}

// The state call reports no error; a failed read comes back empty or defunct.
GObjectPtr<AtspiStateSet> readStates(AtspiAccessible* accessible) {
    AtspiStateSet* states = nullptr;
    atspiCall(accessible, [&](GError**) { states = atspi_accessible_get_state_set(accessible); });
    GObjectPtr<AtspiStateSet> owned(states);
    if (!owned || atspi_state_set_contains(owned.get(), ATSPI_STATE_DEFUNCT))
        return nullptr;
    return owned;
}

std::optional<int> readChildCount(AtspiAccessible* accessible) {
    gint count = -1;
    if (!atspiCall(accessible, [&](GError** error) { count = atspi_accessible_get_child_count(accessible, error); }))
        return std::nullopt;
    if (count < 0)
        return std::nullopt;
    return count;
}

// Bus names of toolkits that answer no GetAll: they are asked one value at a time.
std::set<std::string> g_without_get_all;
// Bus names are handed out again on a new bus.
[[maybe_unused]] const bool g_forgets_names = atspiOnBusChange([] { g_without_get_all.clear(); });

bool answersGetAll(AtspiAccessible* accessible) {
    return atspiOnBus(accessible) && !g_without_get_all.count(atspiBusName(accessible)) && !atspiIsDesktop(accessible);
}

void takeProperties(AtspiAccessible* accessible, const AtspiProperties& properties) {
    auto& reads = atspiSnapshotReads(accessible);
    if (properties.name)
        reads.name.keep(properties.name);
    if (properties.description)
        reads.description.keep(properties.description);
    if (properties.childCount)
        reads.childCount.keep(properties.childCount);
}

// A defunct element's states count as unreadable, as libatspi's read of them does.
void takeStates(AtspiAccessible* accessible, DBusMessage* answer) {
    auto bits = atspiParseStates(answer);
    if (!bits)
        return;
    g_autoptr(GArray) types = g_array_new(FALSE, FALSE, sizeof(AtspiStateType));
    for (int state = 0; state < 64; ++state) {
        if (!(*bits & (uint64_t{1} << state)))
            continue;
        const auto type = static_cast<AtspiStateType>(state);
        g_array_append_val(types, type);
    }
    GObjectPtr<AtspiStateSet> states(atspi_state_set_new(types));
    if (states && atspi_state_set_contains(states.get(), ATSPI_STATE_DEFUNCT))
        states.reset();
    atspiSnapshotReads(accessible).states = std::move(states);
}

void takeRole(AtspiAccessible* accessible, DBusMessage* answer) {
    auto role = atspiParseRole(answer);
    if (role && *role != ATSPI_ROLE_INVALID)
        atspiSnapshotReads(accessible).role = static_cast<AtspiRole>(*role);
}

// The parent comes with the other properties where the toolkit's answer
// holds it; one of an application not met yet is asked on its own.
void takeParent(AtspiAccessible* accessible, DBusMessage* answer) {
    DBusMessageIter parent;
    if (!atspiFindProperty(answer, "Parent", &parent))
        return;
    auto reference = atspiReadReference(&parent);
    if (!reference)
        return;
    if (auto named = atspiAccessibleOf(*reference, accessible))
        atspiSnapshotReads(accessible).parent = std::move(*named);
}

void takePropertiesAnswer(AtspiAccessible* accessible, DBusMessage* answer) {
    if (!answer)
        return;
    std::optional<AtspiProperties> properties;
    if (dbus_message_get_type(answer) != DBUS_MESSAGE_TYPE_ERROR)
        properties = atspiParseProperties(answer);
    if (properties) {
        takeProperties(accessible, *properties);
        takeParent(accessible, answer);
        return;
    }
    const char* error = dbus_message_get_error_name(answer);
    if (!error || atspiMeansUnanswered(error))
        g_without_get_all.insert(atspiBusName(accessible));
}

// One value of one element to ask in a round trip shared with others.
struct Ask {
    AtspiAccessible* of;
    DBusMessagePtr call;
    void (*take)(AtspiAccessible*, DBusMessage*);
};

// Asks all of `asks` of their application at once and reads the answers in;
// the calls `more` adds go last.
void askAndTake(AtspiAccessible* owner, std::vector<Ask>& asks, const AtspiMoreCalls& more = {}) {
    AtspiBatch batch(owner);
    for (auto& ask : asks)
        batch.add(std::move(ask.call),
                  [of = ask.of, take = ask.take](DBusMessagePtr answer) { take(of, answer.get()); });
    if (more)
        more(batch);
    batch.send();
}

Ask propertiesAsk(AtspiAccessible* accessible) {
    return {accessible, atspiPropertiesCall(atspiBusName(accessible), atspiPath(accessible)), takePropertiesAnswer};
}

// Name, description and child count of `accessible` in one call, once per
// snapshot; what the answer leaves out is asked on its own when wanted.
void readProperties(AtspiAccessible* accessible) {
    auto& reads = atspiSnapshotReads(accessible);
    if (reads.propertiesAsked)
        return;
    reads.propertiesAsked = true;
    if (!answersGetAll(accessible))
        return;
    std::vector<Ask> asks;
    asks.push_back(propertiesAsk(accessible));
    askAndTake(accessible, asks);
}

// A value the one GetAll gives: read already in this snapshot, else from
// that call, else asked on its own by `ask`.
template <typename Value, typename AskAlone>
std::optional<Value> sharedProperty(AtspiAccessible* accessible, AtspiRead<Value> AtspiReads::*field, AskAlone&& ask) {
    if (!accessible)
        return std::nullopt;
    atspiNoteRead(accessible, kAtspiReadProperties);
    if (!(atspiSnapshotReads(accessible).*field).asked())
        readProperties(accessible);
    if (const auto& known = atspiSnapshotReads(accessible).*field; known.asked())
        return known.answer();
    std::optional<Value> value = ask(accessible);
    (atspiSnapshotReads(accessible).*field).keep(value);
    return value;
}

// Of `accessibles`, those of the first one's application.
std::vector<AtspiAccessible*> ofFirstApplication(const std::vector<AtspiAccessible*>& accessibles) {
    std::vector<AtspiAccessible*> same;
    for (AtspiAccessible* accessible : accessibles)
        if (accessible && (same.empty() || std::string_view(atspiBusName(same.front())) == atspiBusName(accessible)))
            same.push_back(accessible);
    return same;
}

// Screen extents are asked of a window with its other values once a
// snapshot has asked for them: the session's window system uses them.
bool g_window_extents_read = false;

void takeExtents(AtspiAccessible* accessible, DBusMessage* answer) {
    if (auto extents = atspiParseExtents(answer)) {
        const auto [x, y, width, height] = *extents;
        atspiSnapshotReads(accessible).screenExtents.keep(AtspiRect{x, y, width, height});
    }
}

Ask extentsAsk(AtspiAccessible* accessible) {
    DBusMessagePtr call = atspiInterfaceCall(accessible, "org.a11y.atspi.Component", "GetExtents");
    const dbus_uint32_t screen = ATSPI_COORD_TYPE_SCREEN;
    if (call && !dbus_message_append_args(call.get(), DBUS_TYPE_UINT32, &screen, DBUS_TYPE_INVALID))
        call.reset();
    return {accessible, std::move(call), takeExtents};
}

// Whether libatspi lists `interfaceOf`'s interface for it (no bus call).
template <typename Interface>
bool hasInterface(AtspiAccessible* accessible, Interface* (*interfaceOf)(AtspiAccessible*)) {
    GObjectPtr<Interface> interface(accessible ? interfaceOf(accessible) : nullptr);
    return interface != nullptr;
}

// Each adds to `asks` the call for one value of `accessible` that the
// snapshot has neither read nor asked yet.
void askStatesUnread(AtspiAccessible* accessible, std::vector<Ask>& asks) {
    if (!atspiSnapshotReads(accessible).states)
        asks.push_back({accessible, atspiAccessibleCall(accessible, "GetState"), takeStates});
}

void askRoleUnread(AtspiAccessible* accessible, std::vector<Ask>& asks) {
    if (!atspiSnapshotReads(accessible).role)
        asks.push_back({accessible, atspiAccessibleCall(accessible, "GetRole"), takeRole});
}

void askPropertiesUnread(AtspiAccessible* accessible, std::vector<Ask>& asks) {
    auto& reads = atspiSnapshotReads(accessible);
    if (reads.propertiesAsked || !answersGetAll(accessible))
        return;
    reads.propertiesAsked = true;
    asks.push_back(propertiesAsk(accessible));
}

void askExtentsUnread(AtspiAccessible* accessible, std::vector<Ask>& asks) {
    if (!atspiSnapshotReads(accessible).screenExtents.asked() && hasInterface(accessible, atspi_accessible_get_component_iface))
        asks.push_back(extentsAsk(accessible));
}

// What is not read yet of `accessibles` of the first one's application, in
// one round trip: their states, or their role and properties, or both, and
// with them the other `asks` of that application.
void readTogether(const std::vector<AtspiAccessible*>& accessibles, bool states, bool rolesAndProperties,
                  std::vector<Ask> asks = {}, const AtspiMoreCalls& more = {}) {
    auto same = ofFirstApplication(accessibles);
    if (same.empty())
        return;
    for (AtspiAccessible* accessible : same) {
        if (states)
            askStatesUnread(accessible, asks);
        if (!rolesAndProperties)
            continue;
        askRoleUnread(accessible, asks);
        askPropertiesUnread(accessible, asks);
    }
    askAndTake(same.front(), asks, more);
}

// A property's integer answer taken into `field`; one that cannot be read
// counts as none.
template <AtspiRead<int> AtspiReads::*field>
void takeIntProperty(AtspiAccessible* accessible, DBusMessage* answer) {
    (atspiSnapshotReads(accessible).*field).keep(atspiParseIntProperty(answer));
}

Ask intPropertyAsk(AtspiAccessible* accessible, const char* interface, const char* property,
                   void (*take)(AtspiAccessible*, DBusMessage*)) {
    DBusMessagePtr call = atspiInterfaceCall(accessible, "org.freedesktop.DBus.Properties", "Get");
    if (call && !dbus_message_append_args(call.get(), DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &property,
                                          DBUS_TYPE_INVALID))
        call.reset();
    return {accessible, std::move(call), take};
}

Ask characterCountAsk(AtspiAccessible* accessible) {
    return intPropertyAsk(accessible, "org.a11y.atspi.Text", "CharacterCount",
                          takeIntProperty<&AtspiReads::characterCount>);
}

Ask actionCountAsk(AtspiAccessible* accessible) {
    return intPropertyAsk(accessible, "org.a11y.atspi.Action", "NActions", takeIntProperty<&AtspiReads::actionCount>);
}

using AttributesField = AtspiRead<std::map<std::string, std::string>> AtspiReads::*;

// An answer that cannot be read counts as no attributes, as libatspi's read does.
template <AttributesField Field>
void takeAttributes(AtspiAccessible* accessible, DBusMessage* answer) {
    (atspiSnapshotReads(accessible).*Field).keep(atspiParseAttributes(answer));
}

Ask attributesAsk(AtspiAccessible* accessible) {
    return {accessible, atspiAccessibleCall(accessible, "GetAttributes"), takeAttributes<&AtspiReads::attributes>};
}

Ask documentAttributesAsk(AtspiAccessible* accessible) {
    return {accessible, atspiInterfaceCall(accessible, "org.a11y.atspi.Document", "GetAttributes"),
            takeAttributes<&AtspiReads::documentAttributes>};
}

// Attribute `name` of those `field` holds, read once per snapshot by `ask`.
std::string attributeOf(AtspiAccessible* accessible, const char* name, AtspiReadKind kind, AttributesField field,
                        Ask (*ask)(AtspiAccessible*)) {
    atspiNoteRead(accessible, kind);
    if (!(atspiSnapshotReads(accessible).*field).asked()) {
        std::vector<Ask> asks;
        asks.push_back(ask(accessible));
        askAndTake(accessible, asks);
    }
    const auto& attributes = (atspiSnapshotReads(accessible).*field).answer();
    if (!attributes)
        return {};
    auto it = attributes->find(name);
    return it == attributes->end() ? std::string() : it->second;
}

// Its text from the start up to `end`, as the replay asked it.
void takeReplayedText(AtspiAccessible* accessible, DBusMessage* answer) {
    atspiSnapshotReads(accessible).replayedText.keep(atspiParseText(answer));
}

Ask replayedTextAsk(AtspiAccessible* accessible, int end) {
    atspiSnapshotReads(accessible).replayedTextEnd = end;
    return {accessible, atspiCallWithIntegers(accessible, "org.a11y.atspi.Text", "GetText", {0, end}),
            takeReplayedText};
}

// The replay's answer for the characters up to `end` of `accessible`'s text,
// when it asked for just those.
const std::optional<std::string>* replayedTextUpTo(AtspiAccessible* accessible, int end) {
    const auto& reads = atspiSnapshotReads(accessible);
    if (!reads.replayedText.asked() || reads.replayedTextEnd != end)
        return nullptr;
    return &reads.replayedText.answer();
}

// The name of action `Index`, as the replay asked it.
template <int Index>
void takeActionName(AtspiAccessible* accessible, DBusMessage* answer) {
    atspiSnapshotReads(accessible).actionNames[Index] = atspiParseText(answer);
}

// The replay asks the names of the first few actions (toolkits give an
// element one to four); further ones are asked as they are used.
constexpr void (*kTakeActionName[])(AtspiAccessible*, DBusMessage*) = {takeActionName<0>, takeActionName<1>,
                                                                      takeActionName<2>, takeActionName<3>};

void askActionNamesUnread(AtspiAccessible* accessible, int end, std::vector<Ask>& asks) {
    const auto& names = atspiSnapshotReads(accessible).actionNames;
    for (int index = 0; index < end && index < static_cast<int>(std::size(kTakeActionName)); ++index)
        if (!names.contains(index))
            asks.push_back({accessible, atspiCallWithIntegers(accessible, "org.a11y.atspi.Action", "GetName", {index}),
                            kTakeActionName[index]});
}

// What the last snapshot of the application used and this one has not read
// yet, in the order it was first used.
std::vector<Ask> replayAsks(const std::vector<AtspiReplayEntry>& replay) {
    std::vector<Ask> asks;
    for (const auto& entry : replay) {
        AtspiAccessible* accessible = entry.accessible.get();
        if (entry.kinds & kAtspiReadStates)
            askStatesUnread(accessible, asks);
        if (entry.kinds & kAtspiReadRole)
            askRoleUnread(accessible, asks);
        if (entry.kinds & kAtspiReadProperties)
            askPropertiesUnread(accessible, asks);
        if (entry.kinds & kAtspiReadExtents)
            askExtentsUnread(accessible, asks);
        const auto& reads = atspiSnapshotReads(accessible);
        if ((entry.kinds & kAtspiReadCharacterCount) && !reads.characterCount.asked() &&
            hasInterface(accessible, atspi_accessible_get_text_iface))
            asks.push_back(characterCountAsk(accessible));
        const bool acts = (entry.kinds & (kAtspiReadActionCount | kAtspiReadActionNames)) &&
                          hasInterface(accessible, atspi_accessible_get_action_iface);
        if (acts && (entry.kinds & kAtspiReadActionCount) && !reads.actionCount.asked())
            asks.push_back(actionCountAsk(accessible));
        if (acts && (entry.kinds & kAtspiReadActionNames))
            askActionNamesUnread(accessible, entry.actionNamesEnd, asks);
        if ((entry.kinds & kAtspiReadAttributes) && !reads.attributes.asked())
            asks.push_back(attributesAsk(accessible));
        if ((entry.kinds & kAtspiReadDocumentAttributes) && !reads.documentAttributes.asked() &&
            hasInterface(accessible, atspi_accessible_get_document_iface))
            asks.push_back(documentAttributesAsk(accessible));
        // Its length is asked in the same round trip: a text that changed
        // length since asks a range of its own, and is read again.
        if ((entry.kinds & kAtspiReadTextFromStart) && entry.textEnd > 0 && !reads.replayedText.asked() &&
            hasInterface(accessible, atspi_accessible_get_text_iface))
            asks.push_back(replayedTextAsk(accessible, entry.textEnd));
    }
    return asks;
}

// The count `field` of each of `accessibles` (those of the first one's
// application) that has the interface and has it unread, in one round trip.
template <typename Interface>
std::vector<Ask> countAsks(const std::vector<AtspiAccessible*>& accessibles,
                           Interface* (*interfaceOf)(AtspiAccessible*),
                           AtspiRead<int> AtspiReads::*field, Ask (*ask)(AtspiAccessible*)) {
    std::vector<Ask> asks;
    for (AtspiAccessible* accessible : ofFirstApplication(accessibles)) {
        if (hasInterface(accessible, interfaceOf) && !(atspiSnapshotReads(accessible).*field).asked())
            asks.push_back(ask(accessible));
    }
    return asks;
}

// A count read on its own or for several at once; never asked (no such
// interface, no place on the bus) counts as none.
template <typename Interface>
void readCounts(const std::vector<AtspiAccessible*>& accessibles, Interface* (*interfaceOf)(AtspiAccessible*),
                AtspiRead<int> AtspiReads::*field, Ask (*ask)(AtspiAccessible*)) {
    auto asks = countAsks(accessibles, interfaceOf, field, ask);
    if (!asks.empty())
        askAndTake(asks.front().of, asks);
}

template <typename Interface>
std::optional<int> countOf(AtspiAccessible* accessible, Interface* (*interfaceOf)(AtspiAccessible*),
                           AtspiRead<int> AtspiReads::*field, Ask (*ask)(AtspiAccessible*)) {
    if (!accessible)
        return std::nullopt;
    readCounts({accessible}, interfaceOf, field, ask);
    auto& known = atspiSnapshotReads(accessible).*field;
    if (!known.asked())
        known.keepUnreadable();
    return known.answer();
}

// Asks `method` of `interface` of each of `accessibles` (those of the first
// one's application) that `arguments` gives its 32-bit arguments for (none:
// not asked), in one round trip, and hands each text answer to `keep`
// (nullopt: unreadable).
template <typename Arguments, typename Keep>
void askTexts(const std::vector<AtspiAccessible*>& accessibles, const char* interface, const char* method,
              Arguments&& arguments, Keep&& keep) {
    const auto same = ofFirstApplication(accessibles);
    if (same.empty())
        return;
    AtspiBatch batch(same.front());
    for (AtspiAccessible* accessible : same) {
        auto values = arguments(accessible);
        if (!values)
            continue;
        DBusMessagePtr call = atspiCallWithIntegers(accessible, interface, method, *values);
        if (!call) {
            keep(accessible, std::nullopt);
            continue;
        }
        batch.add(std::move(call),
                  [accessible, &keep](DBusMessagePtr answer) { keep(accessible, atspiParseText(answer.get())); });
    }
    batch.send();
}

} // namespace

std::optional<AtspiRole> atspiRole(AtspiAccessible* accessible) {
    if (!accessible)
        return std::nullopt;
    atspiNoteRead(accessible, kAtspiReadRole);
    if (auto known = atspiSnapshotReads(accessible).role)
        return known;
    AtspiRole role = ATSPI_ROLE_INVALID;
    if (!atspiCall(accessible, [&](GError** error) { role = atspi_accessible_get_role(accessible, error); }))
        return std::nullopt;
    if (role == ATSPI_ROLE_INVALID)
        return std::nullopt;
    atspiSnapshotReads(accessible).role = role;
    return role;
}

std::optional<std::string> atspiName(AtspiAccessible* accessible) {
    return sharedProperty(accessible, &AtspiReads::name,
                          [](AtspiAccessible* of) { return askText(of, atspi_accessible_get_name); });
}

std::optional<std::string> atspiDescription(AtspiAccessible* accessible) {
    return sharedProperty(accessible, &AtspiReads::description,
                          [](AtspiAccessible* of) { return askText(of, atspi_accessible_get_description); });
}

GObjectPtr<AtspiStateSet> atspiStates(AtspiAccessible* accessible) {
    if (!accessible)
        return nullptr;
    atspiNoteRead(accessible, kAtspiReadStates);
    if (!atspiSnapshotReads(accessible).states) {
        auto read = readStates(accessible);
        atspiSnapshotReads(accessible).states = std::move(read);
    }
    AtspiStateSet* states = atspiSnapshotReads(accessible).states->get();
    return GObjectPtr<AtspiStateSet>(states ? static_cast<AtspiStateSet*>(g_object_ref(states)) : nullptr);
}

bool atspiHasState(AtspiAccessible* accessible, AtspiStateType state) {
    auto states = atspiStates(accessible);
    return states && atspi_state_set_contains(states.get(), state);
}

std::optional<int> atspiChildCount(AtspiAccessible* accessible) {
    return sharedProperty(accessible, &AtspiReads::childCount, readChildCount);
}

std::optional<int> atspiCharacterCount(AtspiAccessible* accessible) {
    atspiNoteRead(accessible, kAtspiReadCharacterCount);
    return countOf(accessible, atspi_accessible_get_text_iface, &AtspiReads::characterCount, characterCountAsk);
}

namespace {

// What the last snapshot used, asked again: an element gone since answers
// with an error, which says nothing of what its toolkit answers, and is left
// unread, as without the replay.
void takeReplayed(const Ask& ask, DBusMessage* replayed) {
    // Taking what the last snapshot used is no use of it by this one.
    AtspiUnnoted taking;
    if (!replayed || dbus_message_get_type(replayed) == DBUS_MESSAGE_TYPE_ERROR) {
        if (ask.take == takePropertiesAnswer)
            atspiSnapshotReads(ask.of).propertiesAsked = false;
        return;
    }
    ask.take(ask.of, replayed);
}

} // namespace

bool atspiAnswersPropertiesCall(AtspiAccessible* accessible, const std::vector<AtspiReplayEntry>& replay,
                                const AtspiMoreCalls& more) {
    auto& reads = atspiSnapshotReads(accessible);
    if (reads.propertiesAsked || !answersGetAll(accessible))
        return atspiAnswersPing(accessible);
    reads.propertiesAsked = true;
    DBusMessagePtr answer;
    AtspiBatch batch(accessible);
    batch.add(atspiPropertiesCall(atspiBusName(accessible), atspiPath(accessible)),
              [&answer](DBusMessagePtr reply) { answer = std::move(reply); });
    for (auto& ask : replayAsks(replay))
        batch.add(std::move(ask.call), [of = ask.of, take = ask.take](DBusMessagePtr replayed) {
            takeReplayed({of, nullptr, take}, replayed.get());
        });
    if (more)
        more(batch);
    batch.send();
    takePropertiesAnswer(accessible, answer.get());
    // An error the application sent says it answers as well as a ping does.
    return answer && !atspiMeansNoAnswer(dbus_message_get_error_name(answer.get()));
}

GObjectPtr<AtspiAccessible> atspiParent(AtspiAccessible* accessible) {
    if (!accessible)
        return nullptr;
    atspiNoteRead(accessible, kAtspiReadProperties);
    if (const auto& known = atspiSnapshotReads(accessible).parent) {
        AtspiAccessible* parent = known->get();
        return GObjectPtr<AtspiAccessible>(parent ? static_cast<AtspiAccessible*>(g_object_ref(parent)) : nullptr);
    }
    AtspiAccessible* parent = nullptr;
    if (!atspiCall(accessible, [&](GError** error) { parent = atspi_accessible_get_parent(accessible, error); }))
        return nullptr;
    return GObjectPtr<AtspiAccessible>(parent);
}

std::optional<AtspiRect> atspiScreenExtents(AtspiAccessible* accessible) {
    if (!accessible)
        return std::nullopt;
    atspiNoteRead(accessible, kAtspiReadExtents);
    g_window_extents_read = true;
    std::vector<Ask> asks;
    askExtentsUnread(accessible, asks);
    if (!asks.empty())
        askAndTake(accessible, asks);
    // Asked again after the call: an answer that could not be read is none.
    auto& known = atspiSnapshotReads(accessible).screenExtents;
    if (!known.asked())
        known.keepUnreadable();
    return known.answer();
}

void atspiReadWindow(AtspiAccessible* accessible, const AtspiMoreCalls& more) {
    std::vector<Ask> asks;
    if (g_window_extents_read && accessible)
        askExtentsUnread(accessible, asks);
    readTogether({accessible}, true, true, std::move(asks), more);
}

void atspiReadStates(const std::vector<AtspiAccessible*>& accessibles) {
    readTogether(accessibles, true, false);
}

void atspiReadRolesAndProperties(const std::vector<AtspiAccessible*>& accessibles) {
    readTogether(accessibles, false, true);
}

void atspiReadStatesRolesAndProperties(const std::vector<AtspiAccessible*>& accessibles) {
    readTogether(accessibles, true, true);
}

void atspiReadFocused(const std::vector<AtspiAccessible*>& focused, const std::vector<AtspiAccessible*>& alsoRead) {
    auto asks = countAsks(focused, atspi_accessible_get_text_iface, &AtspiReads::characterCount, characterCountAsk);
    std::vector<AtspiAccessible*> accessibles = focused;
    accessibles.insert(accessibles.end(), alsoRead.begin(), alsoRead.end());
    readTogether(accessibles, true, true, std::move(asks));
}

void atspiReadCharacterCounts(const std::vector<AtspiAccessible*>& accessibles) {
    readCounts(accessibles, atspi_accessible_get_text_iface, &AtspiReads::characterCount, characterCountAsk);
}

void atspiReadTextStarts(const std::vector<AtspiAccessible*>& accessibles, int length) {
    auto range = [&](AtspiAccessible* accessible) -> std::optional<std::vector<dbus_int32_t>> {
        auto& reads = atspiSnapshotReads(accessible);
        if (reads.textStart.asked() || reads.characterCount.answer().value_or(0) <= 0)
            return std::nullopt;
        const int end = std::min(*reads.characterCount.answer(), length);
        atspiNoteTextRead(accessible, end);
        if (const auto* replayed = replayedTextUpTo(accessible, end)) {
            reads.textStart.keep(*replayed);
            return std::nullopt;
        }
        return std::vector<dbus_int32_t>{0, end};
    };
    askTexts(accessibles, "org.a11y.atspi.Text", "GetText", range,
             [](AtspiAccessible* accessible, std::optional<std::string> text) {
                 atspiSnapshotReads(accessible).textStart.keep(std::move(text));
             });
}

std::optional<std::string> atspiTextRange(AtspiAccessible* accessible, int start, int end) {
    if (start == 0) {
        atspiNoteTextRead(accessible, end);
        if (const auto* replayed = replayedTextUpTo(accessible, end))
            return *replayed;
    }
    std::optional<std::string> text;
    askTexts({accessible}, "org.a11y.atspi.Text", "GetText",
             [&](AtspiAccessible*) { return std::optional(std::vector<dbus_int32_t>{start, end}); },
             [&](AtspiAccessible*, std::optional<std::string> answer) { text = std::move(answer); });
    return text;
}

std::optional<std::string> atspiTextStart(AtspiAccessible* accessible, int length) {
    if (!accessible || atspiCharacterCount(accessible).value_or(0) <= 0)
        return std::nullopt;
    atspiReadTextStarts({accessible}, length);
    return atspiSnapshotReads(accessible).textStart.answer();
}

void atspiReadActionCounts(const std::vector<AtspiAccessible*>& accessibles) {
    readCounts(accessibles, atspi_accessible_get_action_iface, &AtspiReads::actionCount, actionCountAsk);
}

void atspiReadActionNames(const std::vector<AtspiAccessible*>& accessibles, int index) {
    auto at = [&](AtspiAccessible* accessible) -> std::optional<std::vector<dbus_int32_t>> {
        if (atspiSnapshotReads(accessible).actionNames.contains(index))
            return std::nullopt;
        return std::vector<dbus_int32_t>{index};
    };
    askTexts(accessibles, "org.a11y.atspi.Action", "GetName", at,
             [&](AtspiAccessible* accessible, std::optional<std::string> name) {
                 atspiSnapshotReads(accessible).actionNames[index] = std::move(name);
             });
}

std::optional<int> atspiActionCount(AtspiAccessible* accessible) {
    if (accessible)
        atspiNoteRead(accessible, kAtspiReadActionCount);
    return countOf(accessible, atspi_accessible_get_action_iface, &AtspiReads::actionCount, actionCountAsk);
}

std::optional<std::string> atspiActionName(AtspiAccessible* accessible, int index) {
    if (!accessible)
        return std::nullopt;
    atspiNoteActionNameRead(accessible, index);
    atspiReadActionNames({accessible}, index);
    const auto& names = atspiSnapshotReads(accessible).actionNames;
    auto it = names.find(index);
    return it == names.end() ? std::nullopt : it->second;
}

std::string atspiObjectAttribute(AtspiAccessible* accessible, const char* name) {
    if (!accessible)
        return {};
    return attributeOf(accessible, name, kAtspiReadAttributes, &AtspiReads::attributes, attributesAsk);
}

std::string atspiDocumentAttribute(AtspiAccessible* accessible, const char* name) {
    if (!accessible || !hasInterface(accessible, atspi_accessible_get_document_iface))
        return {};
    return attributeOf(accessible, name, kAtspiReadDocumentAttributes, &AtspiReads::documentAttributes,
                       documentAttributesAsk);
}
