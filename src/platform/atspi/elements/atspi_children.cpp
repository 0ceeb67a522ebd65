// Children listed into the snapshot's reads in as few calls as the toolkit allows.
#include "platform/atspi/elements/atspi_children.h"

#include "core/context_events.h"
#include "platform/atspi/bus/atspi_connection.h"
#include "platform/atspi/elements/atspi_cache.h"
#include "platform/atspi/bus/atspi_batch.h"
#include "platform/atspi/bus/atspi_calls.h"
#include "platform/atspi/bus/atspi_children_query.h"
#include "platform/atspi/elements/atspi_reads.h"
#include "platform/atspi/bus/atspi_references.h"
#include "platform/atspi/bus/atspi_replies.h"
#include "platform/atspi/elements/atspi_replay.h"

#include <dbus/dbus.h>

#include <algorithm>
#include <deque>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

namespace {

// Bus names of toolkits that answer no GetChildren: their children come a page at a time.
std::set<std::string> g_without_get_children;
// Bus names are handed out again on a new bus.
[[maybe_unused]] const bool g_forgets_names = atspiOnBusChange([] { g_without_get_children.clear(); });

GObjectPtr<AtspiAccessible> newReference(AtspiAccessible* accessible) {
    return GObjectPtr<AtspiAccessible>(accessible ? static_cast<AtspiAccessible*>(g_object_ref(accessible)) : nullptr);
}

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

// Keeps `children`, listed from index `start` on, in this snapshot's reads;
// a child read before by its index keeps its place.
void keepListed(AtspiAccessible* accessible, int start, std::vector<GObjectPtr<AtspiAccessible>>& children) {
    auto& reads = atspiSnapshotReads(accessible);
    for (size_t i = 0; i < children.size(); ++i)
        reads.children.try_emplace(start + static_cast<int>(i), std::move(children[i]));
    reads.childrenListedUpTo = start + static_cast<int>(children.size());
}

// Every element's query for its first `wanted` children, as queryChildren
// asks it, to go out with other calls.
DBusMessagePtr firstChildrenQuery(AtspiAccessible* accessible, int wanted) {
    return atspiChildrenQuery(accessible, {}, ATSPI_Collection_MATCH_ALL, wanted);
}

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

// The children a page from `start` holds by the count read; 0 when too few
// are left to be worth a query.
int pageLength(AtspiAccessible* accessible, int start) {
    auto count = atspiChildCount(accessible);
    if (!count || *count - start < kChildrenWorthListing)
        return 0;
    return std::min(*count - start, kChildrenListed);
}

// Whether `children` are a page of `wanted` of `accessible`'s own, `last`
// being the child it holds at the page's last index.
bool isPageOf(AtspiAccessible* accessible, const std::vector<GObjectPtr<AtspiAccessible>>& children, int wanted,
              AtspiAccessible* last) {
    if (wanted == 0 || children.size() != static_cast<size_t>(wanted))
        return false;
    const std::string_view own = atspiBusName(accessible);
    for (const auto& child : children)
        if (!child || own != atspiBusName(child.get()))
            return false;
    return atspiSameAccessible(last, children.back().get());
}

// Lists the page of children of `accessible` that starts at `start` into
// this snapshot's reads. Taken only as long as the child count says and all
// of the element's own process (a socket's child lives in another process
// and is no child of the toolkit's own), and only when its last one is the
// child at that index: a toolkit that searched below the children would have
// listed a grandchild in its place.
bool listChildrenPage(AtspiAccessible* accessible, int start) {
    const int wanted = pageLength(accessible, start);
    if (wanted == 0)
        return false;
    auto children = queryChildren(accessible, start, wanted);
    if (children.size() != static_cast<size_t>(wanted) ||
        !isPageOf(accessible, children, wanted, readChildAt(accessible, start + wanted - 1).get()))
        return false;
    keepListed(accessible, start, children);
    return true;
}

// More children than this are not asked for in one list: a list or table
// that makes its children on demand would make them all for one reply.
constexpr int kMostChildrenInOneList = 1024;

// One GetChildren is worth asking instead of this many GetChildAtIndex.
constexpr int kChildrenWorthOneList = 2;

bool mayListEveryChild(AtspiAccessible* accessible) {
    return accessible && !g_without_get_children.count(atspiBusName(accessible)) &&
           !atspiIsDesktop(accessible);
}

// The accessible a reference names, of an answer of `near`'s application;
// nullptr for none or one that cannot be read.
GObjectPtr<AtspiAccessible> accessibleAt(DBusMessageIter* at, AtspiAccessible* near) {
    auto reference = atspiReadReference(at);
    if (!reference)
        return nullptr;
    auto named = atspiAccessibleOf(*reference, near);
    return named ? std::move(*named) : nullptr;
}

// The accessibles of an answer of `near`'s application that lists
// references (an a(so)), in order; nullopt for an error, anything else, or a
// reference that cannot be read.
std::optional<std::vector<GObjectPtr<AtspiAccessible>>> referencesIn(DBusMessage* answer, AtspiAccessible* near) {
    std::vector<GObjectPtr<AtspiAccessible>> accessibles;
    const bool ok = atspiEachReference(answer, [&](DBusMessageIter* reference) {
        accessibles.push_back(accessibleAt(reference, near));
        return accessibles.back() != nullptr;
    });
    if (!ok)
        return std::nullopt;
    return accessibles;
}

// Keeps the children a GetChildren answered, taken only as long as the child
// count says: a socket lists nothing of what its plug holds.
bool keepEveryChild(AtspiAccessible* accessible, DBusMessage* answer) {
    if (answer && dbus_message_get_type(answer) == DBUS_MESSAGE_TYPE_ERROR &&
        atspiMeansUnanswered(dbus_message_get_error_name(answer)))
        g_without_get_children.insert(atspiBusName(accessible));
    auto count = atspiChildCount(accessible);
    if (!count)
        return false;
    auto children = referencesIn(answer, accessible);
    if (!children || children->size() != static_cast<size_t>(*count))
        return false;
    keepListed(accessible, 0, *children);
    return true;
}

// Lists every child of `accessible` into this snapshot's reads with one
// GetChildren. libatspi knows the desktop's children without asking.
bool listEveryChild(AtspiAccessible* accessible) {
    if (!mayListEveryChild(accessible))
        return false;
    auto count = atspiChildCount(accessible);
    if (!count || *count < kChildrenWorthOneList || *count > kMostChildrenInOneList)
        return false;
    bool kept = false;
    AtspiBatch batch(accessible);
    batch.add(atspiAccessibleCall(accessible, "GetChildren"),
              [&](DBusMessagePtr answer) { kept = keepEveryChild(accessible, answer.get()); });
    batch.send();
    return kept;
}

bool nothingListed(AtspiAccessible* accessible) {
    const auto& reads = atspiSnapshotReads(accessible);
    return reads.children.empty() && reads.childrenListedUpTo == 0 && !reads.childrenListingStopped;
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
// walks take children in order, and one far ahead is read on its own,
// unless nothing is listed yet: a walk that starts far into a long list
// (atspiChildrenLookedThrough) lists its pages from there on.
void listChildrenFor(AtspiAccessible* accessible, int index) {
    const auto& reads = atspiSnapshotReads(accessible);
    int start = reads.childrenListedUpTo;
    if (reads.childrenListingStopped || index < start)
        return;
    if (index >= start + kChildrenListed) {
        if (start != 0 || !reads.children.empty() || !readChildAt(accessible, index - 1))
            return;
        start = index;
    }
    if (!listChildrenFrom(accessible, start))
        atspiSnapshotReads(accessible).childrenListingStopped = true;
}

// Runs `read(more)` with `more` adding a GetChildren of `accessible` where
// one could list its children, and keeps what it listed when the count read
// with it says that is all of them.
template <typename Read>
void readListingChildren(AtspiAccessible* accessible, Read&& read) {
    if (!mayListEveryChild(accessible) || !nothingListed(accessible)) {
        read(AtspiMoreCalls{});
        return;
    }
    DBusMessagePtr call = atspiAccessibleCall(accessible, "GetChildren");
    DBusMessagePtr children;
    read([&](AtspiBatch& batch) {
        if (call)
            batch.add(std::move(call), [&children](DBusMessagePtr answer) { children = std::move(answer); });
    });
    auto count = atspiChildCount(accessible);
    if (children && count && *count <= kChildrenListed)
        keepEveryChild(accessible, children.get());
}

// Keeps the first page of children a collection query answered, checked as
// listChildrenPage checks it by `last`, the answer for its last child.
void keepPage(AtspiAccessible* accessible, DBusMessage* page, DBusMessage* last) {
    const int wanted = pageLength(accessible, 0);
    if (wanted != kChildrenListed || !page || !last || dbus_message_get_type(last) == DBUS_MESSAGE_TYPE_ERROR)
        return;
    auto children = referencesIn(page, accessible);
    DBusMessageIter answer;
    if (!children || !dbus_message_iter_init(last, &answer) ||
        dbus_message_iter_get_arg_type(&answer) != DBUS_TYPE_STRUCT)
        return;
    GObjectPtr<AtspiAccessible> lastChild = accessibleAt(&answer, accessible);
    if (!isPageOf(accessible, *children, wanted, lastChild.get()))
        return;
    keepListed(accessible, 0, *children);
}

} // namespace

GObjectPtr<AtspiAccessible> atspiChildAt(AtspiAccessible* accessible, int index) {
    if (!accessible)
        return nullptr;
    listChildrenFor(accessible, index);
    // Only a list that was short is asked again whole; a longer one is listed
    // as the walks reach it.
    if (const auto& count = atspiSnapshotReads(accessible).childCount.answer(); count) {
        if (*count <= kChildrenListed)
            atspiNoteRead(accessible, kAtspiReadChildren);
        else if (index < kChildrenListed && atspiSnapshotReads(accessible).childrenListedUpTo >= kChildrenListed)
            atspiNoteRead(accessible, kAtspiReadChildrenPage);
    }
    const auto& known = atspiSnapshotReads(accessible).children;
    if (auto it = known.find(index); it != known.end())
        return newReference(it->second.get());
    return readChildAt(accessible, index);
}

bool atspiAnswersListingChildren(AtspiAccessible* application) {
    auto replay = atspiStartReplay(application);
    // The lists the last snapshot used, asked again in the first round trip:
    // whole lists in one GetChildren each, and the first page of a long list
    // with its last child to check it by. Each answer is kept with its call,
    // and used once the application is seen to answer.
    struct Listing {
        AtspiAccessible* accessible = nullptr;
        DBusMessagePtr call;
        bool page = false;
        DBusMessagePtr lastChildCall; // a page's
        DBusMessagePtr answer;
        DBusMessagePtr lastChild;
        bool answered = false;
    };
    std::deque<Listing> lists; // keeps each in place for its callbacks
    for (const auto& entry : replay) {
        AtspiAccessible* accessible = entry.accessible.get();
        if ((entry.kinds & kAtspiReadChildren) && mayListEveryChild(accessible) && nothingListed(accessible) &&
            (entry.kinds & kAtspiReadProperties)) {
            Listing& list = lists.emplace_back();
            list.accessible = accessible;
            list.call = atspiAccessibleCall(accessible, "GetChildren");
        }
    }
    // A page is checked where the count read with it still makes it a whole page.
    for (const auto& entry : replay) {
        AtspiAccessible* accessible = entry.accessible.get();
        if (!(entry.kinds & kAtspiReadChildrenPage) || !(entry.kinds & kAtspiReadProperties) ||
            !nothingListed(accessible))
            continue;
        if (GObjectPtr<AtspiCollection> collection(atspi_accessible_get_collection_iface(accessible)); collection) {
            Listing& list = lists.emplace_back();
            list.accessible = accessible;
            list.call = firstChildrenQuery(accessible, kChildrenListed);
            list.page = true;
            list.lastChildCall = atspiCallWithIntegers(accessible, "org.a11y.atspi.Accessible", "GetChildAtIndex",
                                                       {kChildrenListed - 1});
        }
    }
    auto addLists = [&](AtspiBatch& batch) {
        for (Listing& list : lists) {
            batch.add(std::move(list.call), [&list](DBusMessagePtr answer) {
                list.answer = std::move(answer);
                list.answered = true;
            });
            if (list.page)
                batch.add(std::move(list.lastChildCall),
                          [&list](DBusMessagePtr answer) { list.lastChild = std::move(answer); });
        }
    };
    bool answers = false;
    readListingChildren(application, [&](const AtspiMoreCalls& children) {
        answers = atspiAnswersPropertiesCall(application, replay, [&](AtspiBatch& batch) {
            addLists(batch);
            if (children)
                children(batch);
        });
    });
    if (snapshotGivesWay()) {
        atspiKeepForNextReplay(application, std::move(replay));
        return answers;
    }
    // An application that did not answer is not asked the counts to check them by.
    AtspiUnnoted taking;
    for (Listing& list : lists) {
        if (!answers || !list.answered)
            continue;
        if (list.page)
            keepPage(list.accessible, list.answer.get(), list.lastChild.get());
        else if (list.answer && dbus_message_get_type(list.answer.get()) != DBUS_MESSAGE_TYPE_ERROR)
            keepEveryChild(list.accessible, list.answer.get());
    }
    return answers;
}

void atspiReadWindowListingChildren(AtspiAccessible* window) {
    readListingChildren(window, [&](const AtspiMoreCalls& children) { atspiReadWindow(window, children); });
}

void atspiListChildren(const std::vector<AtspiAccessible*>& accessibles) {
    AtspiAccessible* first = nullptr;
    std::optional<AtspiBatch> batch;
    for (AtspiAccessible* accessible : accessibles) {
        if (!mayListEveryChild(accessible) || !nothingListed(accessible) ||
            (first && std::string_view(atspiBusName(accessible)) != atspiBusName(first)))
            continue;
        auto count = atspiChildCount(accessible);
        if (!count || *count < 1 || *count > kChildrenListed)
            continue;
        if (!first)
            batch.emplace(first = accessible);
        // A list the answer could not give is read a child at a time, not asked again.
        batch->add(atspiAccessibleCall(accessible, "GetChildren"), [accessible](DBusMessagePtr answer) {
            if (!keepEveryChild(accessible, answer.get()))
                atspiSnapshotReads(accessible).childrenListingStopped = true;
        });
    }
    if (batch)
        batch->send();
}
