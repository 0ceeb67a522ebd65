#include "platform/atspi/atspi_element.h"

#include "platform/atspi/atspi_cache.h"
#include "platform/atspi/atspi_dbus.h"
#include "platform/atspi/atspi_properties.h"
#include "platform/atspi/atspi_replies.h"
#include "platform/atspi/atspi_vocabulary.h"

#include <dbus/dbus.h>
#include <dlfcn.h>

#include <algorithm>
#include <map>
#include <set>
#include <string_view>
#include <vector>

namespace {

uint64_t g_atspi_calls = 0;
// Bus name -> the process behind it.
std::map<std::string, int32_t> g_process_of;
// Bus name of a silenced application -> monotonic microseconds it stays silent until.
std::map<std::string, gint64> g_silenced_until;

constexpr gint64 kSilenceUs = static_cast<gint64>(kAtspiSilenceSeconds * 1e6);
// A call this long ran into the timeout (the bus library does not always say so).
constexpr gint64 kTimedOutUs = static_cast<gint64>(kAtspiCallTimeoutMs) * 1000 * 9 / 10;

} // namespace

bool atspiReady() {
    static const bool ready = [] {
        int status = atspi_init();
        if (status != 0 && status != 1)
            return false;
        // Short and enforced from the start: a frozen application must not
        // hold the snapshot loop, not even right after it was launched.
        atspi_set_timeout(kAtspiCallTimeoutMs, -1);
        return true;
    }();
    return ready;
}

const char* atspiBusName(AtspiAccessible* accessible) {
    AtspiObject* object = ATSPI_OBJECT(accessible);
    return (object && object->app && object->app->bus_name) ? object->app->bus_name : "";
}

const char* atspiPath(AtspiAccessible* accessible) {
    AtspiObject* object = ATSPI_OBJECT(accessible);
    return (object && object->path) ? object->path : "";
}

std::string atspiObjectName(AtspiAccessible* accessible) {
    return std::string(atspiBusName(accessible)) + ' ' + atspiPath(accessible);
}

bool atspiApplicationAnswering(AtspiAccessible* accessible) {
    auto it = g_silenced_until.find(atspiBusName(accessible));
    if (it == g_silenced_until.end())
        return true;
    if (g_get_monotonic_time() < it->second)
        return false;
    g_silenced_until.erase(it);
    return true;
}

void atspiNoteCallStart() { ++g_atspi_calls; }

bool atspiNoteCallEnd(AtspiAccessible* accessible, gint64 startedUs, GError* error) {
    const gint64 now = g_get_monotonic_time();
    if (now - startedUs >= kTimedOutUs)
        g_silenced_until[atspiBusName(accessible)] = now + kSilenceUs;
    if (!error)
        return true;
    g_error_free(error);
    return false;
}

uint64_t atspiCallCount() { return g_atspi_calls; }

AtspiElement::AtspiElement(GObjectPtr<AtspiAccessible> accessible, bool isApplication)
    : accessible_(std::move(accessible)), resolved_(true), isApplication_(isApplication) {}

AtspiElement::AtspiElement(std::shared_ptr<AtspiElement> parent, int index)
    : parent_(std::move(parent)), index_(index) {}

AtspiAccessible* AtspiElement::accessible() {
    if (!resolved_) {
        resolved_ = true;
        if (AtspiAccessible* parent = parent_ ? parent_->accessible() : nullptr)
            accessible_ = atspiChildAt(parent, index_);
        parent_.reset();
    }
    return accessible_.get();
}

std::optional<AtspiRole> AtspiElement::role() {
    if (role_)
        return role_;
    role_ = atspiRole(accessible());
    return role_;
}

AXRoleMapping AtspiElement::mapping() {
    if (mapping_)
        return *mapping_;
    auto atspi = role();
    if (!atspi)
        return {};
    const bool editable = hasState(ATSPI_STATE_EDITABLE);
    const bool singleLine = (editable || atspiRoleDependsOnLines(*atspi)) && hasState(ATSPI_STATE_SINGLE_LINE);
    const bool searchBox = atspiRoleMayBeSearchBox(*atspi) &&
                           atspiObjectAttribute(accessible(), "xml-roles").find("searchbox") != std::string::npos;
    mapping_ = axRoleForAtspiRole(*atspi, singleLine, searchBox, editable);
    return *mapping_;
}

const std::string& AtspiElement::axRole() {
    if (axRole_)
        return *axRole_;
    if (!role()) {
        static const std::string none;
        return none;
    }
    axRole_ = mapping().role;
    return *axRole_;
}

const std::optional<std::string>& AtspiElement::name() {
    if (!name_)
        name_ = atspiName(accessible());
    return *name_;
}

const std::optional<std::string>& AtspiElement::description() {
    if (!description_)
        description_ = atspiDescription(accessible());
    return *description_;
}

bool AtspiElement::statesReadable() {
    if (!states_)
        states_ = atspiStates(accessible());
    return static_cast<bool>(*states_);
}

bool AtspiElement::hasState(AtspiStateType state) {
    return statesReadable() && atspi_state_set_contains(states_->get(), state);
}

std::shared_ptr<AtspiElement> atspiElement(const AXRef& element) {
    return std::dynamic_pointer_cast<AtspiElement>(element);
}

AXRef wrapAccessible(AtspiAccessible* accessible, bool isApplication) {
    if (!accessible)
        return nullptr;
    g_object_ref(accessible);
    return std::make_shared<AtspiElement>(GObjectPtr<AtspiAccessible>(accessible), isApplication);
}

KeptAccessibles atspiKeepAccessibles(const std::vector<std::shared_ptr<AtspiElement>>& elements) {
    KeptAccessibles kept;
    for (const auto& element : elements)
        if (AtspiAccessible* accessible = element->accessible())
            kept.emplace_back(static_cast<AtspiAccessible*>(g_object_ref(accessible)));
    return kept;
}

std::vector<std::shared_ptr<AtspiElement>> atspiElementsOf(const KeptAccessibles& accessibles) {
    std::vector<std::shared_ptr<AtspiElement>> elements;
    for (const auto& accessible : accessibles)
        elements.push_back(atspiElement(wrapAccessible(accessible.get())));
    return elements;
}

std::optional<AtspiRole> atspiRole(AtspiAccessible* accessible) {
    if (!accessible)
        return std::nullopt;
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

namespace {

// A text property asked of the bus (name, description); nullopt when the
// call failed or the application answered none.
std::optional<std::string> askText(AtspiAccessible* accessible, gchar* (*get)(AtspiAccessible*, GError**)) {
    gchar* text = nullptr;
    bool ok = atspiCall(accessible, [&](GError** error) { text = get(accessible, error); });
    g_autofree gchar* owned = text;
    if (!ok || !owned)
        return std::nullopt;
    return std::string(owned);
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

// Hands a libdbus error on as the GError an atspiCall expects.
void passOn(DBusError& failure, GError** error) {
    if (!dbus_error_is_set(&failure))
        return;
    g_set_error_literal(error, g_quark_from_static_string("tockwise-dbus"), 1, failure.message ? failure.message : "");
    dbus_error_free(&failure);
}

// Bus names of toolkits that answer no GetAll: they are asked one value at a time.
std::set<std::string> g_without_get_all;
// Bus names of toolkits that answer no GetChildren: their children come a page at a time.
std::set<std::string> g_without_get_children;

// An error that says the toolkit has no such call at all.
bool meansUnanswered(const char* errorName) {
    for (const char* name : {DBUS_ERROR_UNKNOWN_METHOD, DBUS_ERROR_UNKNOWN_INTERFACE, DBUS_ERROR_NOT_SUPPORTED,
                             DBUS_ERROR_INVALID_ARGS})
        if (errorName && std::string_view(errorName) == name)
            return true;
    return false;
}

bool isDesktop(AtspiAccessible* accessible) {
    GObjectPtr<AtspiAccessible> desktop(atspi_get_desktop(0));
    return desktop.get() == accessible;
}

// Where `accessible` is asked directly on the bus.
struct Peer {
    DBusConnection* bus;
    const char* busName;
    const char* path;
};

std::optional<Peer> peerOf(AtspiAccessible* accessible) {
    AtspiObject* object = accessible ? ATSPI_OBJECT(accessible) : nullptr;
    if (!object || !object->app || !object->app->bus || !object->app->bus_name || !object->path)
        return std::nullopt;
    return Peer{object->app->bus, object->app->bus_name, object->path};
}

bool answersGetAll(AtspiAccessible* accessible) {
    auto peer = peerOf(accessible);
    return peer && !g_without_get_all.count(peer->busName) && !isDesktop(accessible);
}

void takeProperties(AtspiAccessible* accessible, const AtspiProperties& properties) {
    auto& reads = atspiSnapshotReads(accessible);
    if (properties.name)
        reads.name = properties.name;
    if (properties.description)
        reads.description = properties.description;
    if (properties.childCount)
        reads.childCount = properties.childCount;
}

DBusMessagePtr accessibleCall(AtspiAccessible* accessible, const char* method) {
    auto peer = peerOf(accessible);
    if (!peer)
        return nullptr;
    return DBusMessagePtr(dbus_message_new_method_call(peer->busName, peer->path, "org.a11y.atspi.Accessible", method));
}

// Asks the application behind `owner` every call at once, as one call to it:
// not while it is silenced, and one that took as long as the timeout
// silences it.
std::vector<DBusMessagePtr> askTogether(AtspiAccessible* owner, const std::vector<DBusMessagePtr>& calls) {
    auto peer = peerOf(owner);
    if (!peer || !atspiApplicationAnswering(owner))
        return std::vector<DBusMessagePtr>(calls.size());
    for (const auto& call : calls)
        if (call)
            atspiNoteCallStart();
    const gint64 started = g_get_monotonic_time();
    auto answers = atspiAskTogether(peer->bus, calls, kAtspiCallTimeoutMs);
    atspiNoteCallEnd(owner, started, nullptr);
    return answers;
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

void takePropertiesAnswer(AtspiAccessible* accessible, DBusMessage* answer) {
    if (!answer)
        return;
    std::optional<AtspiProperties> properties;
    if (dbus_message_get_type(answer) != DBUS_MESSAGE_TYPE_ERROR)
        properties = atspiParseProperties(answer);
    if (properties) {
        takeProperties(accessible, *properties);
        return;
    }
    const char* error = dbus_message_get_error_name(answer);
    if (!error || meansUnanswered(error))
        g_without_get_all.insert(atspiBusName(accessible));
}

// One value of one element to ask in a round trip shared with others.
struct Ask {
    AtspiAccessible* of;
    DBusMessagePtr call;
    void (*take)(AtspiAccessible*, DBusMessage*);
};

// Asks all of `asks` of their application at once and reads the answers in.
void askAndTake(AtspiAccessible* owner, std::vector<Ask>& asks) {
    if (asks.empty())
        return;
    std::vector<DBusMessagePtr> calls;
    for (auto& ask : asks)
        calls.push_back(std::move(ask.call));
    auto answers = askTogether(owner, calls);
    for (size_t i = 0; i < asks.size(); ++i)
        asks[i].take(asks[i].of, answers[i].get());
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
std::optional<Value> sharedProperty(AtspiAccessible* accessible, std::optional<std::optional<Value>> AtspiReads::*field,
                                    AskAlone&& ask) {
    if (!accessible)
        return std::nullopt;
    if (!(atspiSnapshotReads(accessible).*field))
        readProperties(accessible);
    if (const auto& known = atspiSnapshotReads(accessible).*field)
        return *known;
    std::optional<Value> value = ask(accessible);
    atspiSnapshotReads(accessible).*field = value;
    return value;
}

GObjectPtr<AtspiAccessible> newReference(AtspiAccessible* accessible) {
    return GObjectPtr<AtspiAccessible>(accessible ? static_cast<AtspiAccessible*>(g_object_ref(accessible)) : nullptr);
}

} // namespace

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

namespace {

// A child that cannot be read is not kept: it is asked again, as its parent
// may have changed.
GObjectPtr<AtspiAccessible> readChildAt(AtspiAccessible* accessible, int index) {
    AtspiAccessible* child = nullptr;
    bool ok = atspiCall(accessible,
                        [&](GError** error) { child = atspi_accessible_get_child_at_index(accessible, index, error); });
    GObjectPtr<AtspiAccessible> owned(child);
    if (!ok || !owned)
        return nullptr;
    atspiSnapshotReads(accessible).children[index] = newReference(owned.get());
    return owned;
}

// A query that every element matches.
AtspiMatchRule* everyElement() {
    static AtspiMatchRule* rule = [] {
        g_autoptr(GArray) none = g_array_new(FALSE, FALSE, sizeof(gint));
        GObjectPtr<AtspiStateSet> noStates(atspi_state_set_new(none));
        return atspi_match_rule_new(noStates.get(), ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_ALL,
                                    nullptr, ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_ALL, FALSE);
    }();
    return rule;
}

// Up to this many children come in one collection query (a query for every
// element that does not search below the children) instead of a call each.
constexpr int kChildrenListed = 64;
constexpr int kChildrenWorthListing = 3;

// The children of `accessible` from `start` on, up to `wanted` of them, in
// one query: from its first child, or from the sibling after the child
// before `start`.
std::vector<GObjectPtr<AtspiAccessible>> queryChildren(AtspiAccessible* accessible, int start, int wanted) {
    GObjectPtr<AtspiCollection> collection(atspi_accessible_get_collection_iface(accessible));
    if (!collection)
        return {};
    AtspiAccessible* before = nullptr;
    if (start > 0) {
        const auto& known = atspiSnapshotReads(accessible).children;
        auto it = known.find(start - 1);
        if (it == known.end())
            return {};
        before = it->second.get();
    }
    g_autoptr(GArray) matches = nullptr;
    const bool ok = atspiCall(accessible, [&](GError** error) {
        matches = before ? atspi_collection_get_matches_from(collection.get(), before, everyElement(),
                                                             ATSPI_Collection_SORT_ORDER_CANONICAL,
                                                             ATSPI_Collection_TREE_RESTRICT_SIBLING, wanted, FALSE, error)
                         : atspi_collection_get_matches(collection.get(), everyElement(),
                                                        ATSPI_Collection_SORT_ORDER_CANONICAL, wanted, FALSE, error);
    });
    std::vector<GObjectPtr<AtspiAccessible>> children; // the array hands over a reference of each
    for (guint i = 0; matches && i < matches->len; ++i)
        children.emplace_back(g_array_index(matches, AtspiAccessible*, i));
    if (!ok)
        return {};
    return children;
}

// Lists the page of children of `accessible` that starts at `start` into
// this snapshot's reads. Taken only as long as the child count says and all
// of the element's own process (a socket's child lives in another process
// and is no child of the toolkit's own), and only when its last one is the
// child at that index: a toolkit that searched below the children would have
// listed a grandchild in its place.
bool listChildrenPage(AtspiAccessible* accessible, int start) {
    auto count = atspiChildCount(accessible);
    if (!count || *count - start < kChildrenWorthListing)
        return false;
    const int wanted = std::min(*count - start, kChildrenListed);
    auto children = queryChildren(accessible, start, wanted);
    if (children.size() != static_cast<size_t>(wanted))
        return false;
    const std::string_view own = atspiBusName(accessible);
    for (const auto& child : children)
        if (!child || own != atspiBusName(child.get()))
            return false;
    if (!atspiSameAccessible(readChildAt(accessible, start + wanted - 1).get(), children.back().get()))
        return false;
    auto& known = atspiSnapshotReads(accessible).children;
    for (int i = 0; i < wanted; ++i)
        known.try_emplace(start + i, std::move(children[i]));
    atspiSnapshotReads(accessible).childrenListedUpTo = start + wanted;
    return true;
}

// libatspi's own reading of an object reference into its accessible, the one
// behind its child calls, which it does not publish: looked up at run time,
// and without it children are read a call each.
using ReferenceReader = AtspiAccessible* (*)(DBusMessageIter*);

ReferenceReader referenceReader() {
    static const auto reader = reinterpret_cast<ReferenceReader>(dlsym(RTLD_DEFAULT, "_atspi_dbus_consume_accessible"));
    return reader;
}

// More children than this are not asked for in one list: a list or table
// that makes its children on demand would make them all for one reply.
constexpr int kMostChildrenInOneList = 1024;

// One GetChildren is worth asking instead of this many GetChildAtIndex.
constexpr int kChildrenWorthOneList = 2;

// Lists every child of `accessible` into this snapshot's reads with one
// GetChildren. Taken only as long as the child count says: a socket lists
// nothing of what its plug holds. libatspi knows the desktop's children
// without asking.
bool listEveryChild(AtspiAccessible* accessible) {
    const ReferenceReader read = referenceReader();
    if (!read || g_without_get_children.count(atspiBusName(accessible)) || isDesktop(accessible))
        return false;
    auto count = atspiChildCount(accessible);
    if (!count || *count < kChildrenWorthOneList || *count > kMostChildrenInOneList)
        return false;
    std::vector<DBusMessagePtr> calls;
    calls.push_back(accessibleCall(accessible, "GetChildren"));
    auto answers = askTogether(accessible, calls);
    DBusMessage* answer = answers.front().get();
    if (answer && dbus_message_get_type(answer) == DBUS_MESSAGE_TYPE_ERROR &&
        meansUnanswered(dbus_message_get_error_name(answer)))
        g_without_get_children.insert(atspiBusName(accessible));
    std::vector<GObjectPtr<AtspiAccessible>> children; // each read hands over a reference
    const bool ok = atspiEachReference(answer, [&](DBusMessageIter* reference) {
        children.emplace_back(read(reference));
        return children.back() != nullptr;
    });
    if (!ok || children.size() != static_cast<size_t>(*count))
        return false;
    auto& known = atspiSnapshotReads(accessible).children;
    for (int i = 0; i < *count; ++i)
        known.try_emplace(i, std::move(children[i]));
    atspiSnapshotReads(accessible).childrenListedUpTo = *count;
    return true;
}

// A page's worth of children, or two, comes in one GetChildren; more come a
// page at a time as the walks get to them (a list or table that makes its
// children on demand makes only those), and all at once where pages cannot
// be listed (WebKit's web process answers a collection query from the first
// child only).
bool listChildrenFrom(AtspiAccessible* accessible, int start) {
    auto count = atspiChildCount(accessible);
    if (!count)
        return false;
    if (start == 0 && *count <= kChildrenListed)
        return listEveryChild(accessible) || listChildrenPage(accessible, start);
    return listChildrenPage(accessible, start) || listEveryChild(accessible);
}

// Lists the page that holds child `index` when it is the next one to list:
// walks take children in order, and one far ahead is read on its own.
void listChildrenFor(AtspiAccessible* accessible, int index) {
    const auto& reads = atspiSnapshotReads(accessible);
    const int start = reads.childrenListedUpTo;
    if (reads.childrenListingStopped || index < start || index >= start + kChildrenListed)
        return;
    if (!listChildrenFrom(accessible, start))
        atspiSnapshotReads(accessible).childrenListingStopped = true;
}

} // namespace

namespace {

// Of `accessibles`, those of the first one's application.
std::vector<AtspiAccessible*> ofFirstApplication(const std::vector<AtspiAccessible*>& accessibles) {
    std::vector<AtspiAccessible*> same;
    for (AtspiAccessible* accessible : accessibles)
        if (accessible && (same.empty() || std::string_view(atspiBusName(same.front())) == atspiBusName(accessible)))
            same.push_back(accessible);
    return same;
}

} // namespace

void atspiReadStates(const std::vector<AtspiAccessible*>& accessibles) {
    auto same = ofFirstApplication(accessibles);
    std::vector<Ask> asks;
    for (AtspiAccessible* accessible : same)
        if (!atspiSnapshotReads(accessible).states)
            asks.push_back({accessible, accessibleCall(accessible, "GetState"), takeStates});
    if (!same.empty())
        askAndTake(same.front(), asks);
}

void atspiReadRolesAndProperties(const std::vector<AtspiAccessible*>& accessibles) {
    auto same = ofFirstApplication(accessibles);
    std::vector<Ask> asks;
    for (AtspiAccessible* accessible : same) {
        auto& reads = atspiSnapshotReads(accessible);
        if (!reads.role)
            asks.push_back({accessible, accessibleCall(accessible, "GetRole"), takeRole});
        if (!reads.propertiesAsked && answersGetAll(accessible)) {
            reads.propertiesAsked = true;
            asks.push_back(propertiesAsk(accessible));
        }
    }
    if (!same.empty())
        askAndTake(same.front(), asks);
}

bool atspiSameAccessible(AtspiAccessible* a, AtspiAccessible* b) {
    return a && b && std::string_view(atspiBusName(a)) == atspiBusName(b) &&
           std::string_view(atspiPath(a)) == atspiPath(b);
}

GObjectPtr<AtspiAccessible> atspiChildAt(AtspiAccessible* accessible, int index) {
    if (!accessible)
        return nullptr;
    listChildrenFor(accessible, index);
    const auto& known = atspiSnapshotReads(accessible).children;
    if (auto it = known.find(index); it != known.end())
        return newReference(it->second.get());
    return readChildAt(accessible, index);
}

std::string atspiObjectAttribute(AtspiAccessible* accessible, const char* name) {
    GHashTable* attributes = nullptr;
    bool ok = atspiCall(accessible,
                        [&](GError** error) { attributes = atspi_accessible_get_attributes(accessible, error); });
    g_autoptr(GHashTable) owned = attributes;
    if (!ok || !owned)
        return {};
    auto* value = static_cast<const char*>(g_hash_table_lookup(owned, name));
    return value ? std::string(value) : std::string();
}

bool atspiAnswersPing(AtspiAccessible* accessible) {
    AtspiObject* object = accessible ? ATSPI_OBJECT(accessible) : nullptr;
    if (!object || !object->app || !object->app->bus || !object->app->bus_name)
        return false;
    DBusConnection* bus = object->app->bus;
    const char* busName = object->app->bus_name;
    return atspiCall(accessible, [&](GError** error) {
        DBusMessagePtr ping(dbus_message_new_method_call(busName, "/", "org.freedesktop.DBus.Peer", "Ping"));
        if (!ping) {
            g_set_error_literal(error, g_quark_from_static_string("tockwise-ping"), 1, "no memory");
            return;
        }
        DBusError failure;
        dbus_error_init(&failure);
        DBusMessagePtr reply(dbus_connection_send_with_reply_and_block(bus, ping.get(), kAtspiCallTimeoutMs, &failure));
        passOn(failure, error);
    });
}

std::optional<AtspiWindowIdentity> atspiWindowIdentity(const AXRef& window) {
    auto element = atspiElement(window);
    AtspiAccessible* accessible = element ? element->accessible() : nullptr;
    if (!accessible)
        return std::nullopt;
    const int32_t pid = atspiProcessOf(accessible);
    if (pid <= 0)
        return std::nullopt;
    return AtspiWindowIdentity{pid, element->name().value_or(std::string())};
}

int32_t atspiProcessOf(AtspiAccessible* accessible) {
    const std::string busName = atspiBusName(accessible);
    if (busName.empty())
        return 0;
    if (auto it = g_process_of.find(busName); it != g_process_of.end())
        return it->second;
    guint pid = 0;
    // A silenced application is not asked, and not remembered either.
    if (!atspiCall(accessible, [&](GError** error) { pid = atspi_accessible_get_process_id(accessible, error); }))
        return 0;
    g_process_of[busName] = static_cast<int32_t>(pid);
    return static_cast<int32_t>(pid);
}
