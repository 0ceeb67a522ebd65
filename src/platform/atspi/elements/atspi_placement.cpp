// Whether an element is shown, left out for its children or hidden, read ahead for many.
#include "platform/atspi/elements/atspi_placement.h"

#include "platform/atspi/bus/atspi_toolkit.h"
#include "platform/atspi/elements/atspi_cache.h"
#include "platform/atspi/elements/atspi_read_ahead.h"
#include "platform/atspi/elements/atspi_scroll_position.h"
#include "platform/atspi/elements/atspi_shown_children.h"
#include "platform/atspi/vocabulary/atspi_vocabulary.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

using Element = std::shared_ptr<AtspiElement>;

namespace {

// A list longer than this in a toolkit that hands out each child by going
// through all of them (atspi_toolkit.h) is looked through no further than a
// presented list takes: a long list scrolled into a window hides all but a
// screenful, and finding those cost a read of every child before them.
constexpr size_t kListsLookedThrough = 256;

// Enough of a layout element's text to tell real text from child placeholders.
constexpr int kLayoutTextProbe = 64;

bool carriesText(AtspiAccessible* accessible) {
    GObjectPtr<AtspiText> text(atspi_accessible_get_text_iface(accessible));
    if (!text)
        return false;
    auto contents = atspiTextStart(accessible, kLayoutTextProbe);
    return contents && atspiTextHasContent(*contents);
}

bool carriesActions(AtspiAccessible* accessible) {
    GObjectPtr<AtspiAction> action(atspi_accessible_get_action_iface(accessible));
    if (!action)
        return false;
    const int count = atspiActionCount(accessible).value_or(0);
    for (int i = 0; i < count; ++i) {
        // An unreadable name counts as a real action.
        auto name = atspiActionName(accessible, i);
        if (!name || !atspiActionIsGeneric(*name))
            return true;
    }
    return false;
}

// Hidden as the collection query of its parent's children told it.
bool hiddenAmongSiblings(const Element& element) {
    return atspiLeftOutAsHidden(element->listedBy(), element->accessible());
}

// A viewport that a toolkit hides once it is scrolled (atspi_toolkit.h),
// visible by its states, in the scrolled pane it belongs to.
bool scrolledViewport(const Element& element, AtspiStateSet* states) {
    if (!states || !atspi_state_set_contains(states, ATSPI_STATE_VISIBLE) || !element->listedBy() ||
        atspiRole(element->listedBy()) != ATSPI_ROLE_SCROLL_PANE ||
        !atspiHidesScrolledViewports(element->accessible()))
        return false;
    return element->role() == ATSPI_ROLE_VIEWPORT;
}

bool hiddenNow(const Element& element) {
    if (hiddenAmongSiblings(element))
        return true;
    auto states = atspiStates(element->accessible());
    return atspiHiddenByStates(states.get()) && !scrolledViewport(element, states.get());
}

// What keeps a layout element shown, as far as it is read with its role.
AtspiContentFacts factsWithoutAsking(const Element& element) {
    const auto& name = element->name();
    const auto& description = element->description();
    AtspiContentFacts facts;
    facts.named = !name || !name->empty();
    facts.described = !description || !description->empty();
    facts.focusable = !element->statesReadable() || element->hasState(ATSPI_STATE_FOCUSABLE);
    return facts;
}

// Facts are read in the order of their likelihood to end the test early: a
// hidden element (Chromium keeps every unused view in its tree) costs its
// states alone, not its role too.
// The placement as far as what was read with the role tells it; nullopt for
// a layout element that only its actions or text could keep shown.
std::optional<AXPlacement> placementWithoutAsking(const Element& element) {
    if (hiddenNow(element))
        return AXPlacement::Hidden;
    const AXPlacement placement = element->mapping().placement;
    if (placement != AXPlacement::LayoutOnly)
        return placement;
    if (!atspiIsLayoutOnly(factsWithoutAsking(element)))
        return AXPlacement::Shown;
    return std::nullopt;
}

AXPlacement placementOf(const Element& element) {
    if (auto placement = placementWithoutAsking(element))
        return *placement;
    AtspiAccessible* accessible = element->accessible();
    AtspiContentFacts facts = factsWithoutAsking(element);
    facts.hasActions = carriesActions(accessible);
    if (atspiIsLayoutOnly(facts))
        facts.hasText = carriesText(accessible);
    return atspiIsLayoutOnly(facts) ? AXPlacement::LayoutOnly : AXPlacement::Shown;
}

// Whether action `index` is the next that tells if `accessible` carries a
// real action: it has that many, and all before it are read and generic.
bool nextActionToName(AtspiAccessible* accessible, int index) {
    if (atspiActionCount(accessible).value_or(0) <= index)
        return false;
    for (int i = 0; i < index; ++i) {
        auto name = atspiActionName(accessible, i);
        if (!name || !atspiActionIsGeneric(*name))
            return false;
    }
    return true;
}

// Layout elements that only their actions or text could keep shown are
// asked what placementOf asks of each, one after another, all at once: the
// number of their actions, the names at each index of those still
// undecided, then the length and first characters of the text of those no
// action keeps.
void readWhatKeepsShown(const std::vector<Element>& elements) {
    std::vector<AtspiAccessible*> undecided;
    for (const auto& element : elements)
        if (AtspiAccessible* accessible = element->accessible(); accessible && !placementWithoutAsking(element))
            undecided.push_back(accessible);
    // One alone is asked as it is placed, in as many round trips.
    if (undecided.size() < 2)
        return;
    atspiReadActionCounts(undecided);
    for (int index = 0;; ++index) {
        std::vector<AtspiAccessible*> naming;
        for (AtspiAccessible* accessible : undecided)
            if (nextActionToName(accessible, index))
                naming.push_back(accessible);
        if (naming.empty())
            break;
        atspiReadActionNames(naming, index);
    }
    std::erase_if(undecided, carriesActions);
    atspiReadCharacterCounts(undecided);
    atspiReadTextStarts(undecided, kLayoutTextProbe);
}

// What places `elements`, read for all of them at once; those the query of
// their parent's children left out need nothing more.
void readPlacements(const std::vector<Element>& elements) {
    std::vector<Element> unknown;
    int leftOut = 0;
    for (const auto& element : elements) {
        if (!hiddenAmongSiblings(element))
            unknown.push_back(element);
        else
            ++leftOut;
    }
    if (!elements.empty())
        atspiCountHiddenUnread(elements.front()->accessible(), leftOut);
    atspiReadPlacementFacts(atspiAccessiblesOf(unknown));
    readWhatKeepsShown(unknown);
}

// Left out for its children on what was read of it, with no call to ask
// whether actions or text keep it.
bool plainlyLayoutOnly(const Element& element) {
    AtspiAccessible* accessible = element->accessible();
    if (!accessible)
        return false;
    GObjectPtr<AtspiAction> action(atspi_accessible_get_action_iface(accessible));
    GObjectPtr<AtspiText> text(atspi_accessible_get_text_iface(accessible));
    return !action && !text && placementOf(element) == AXPlacement::LayoutOnly;
}

// Of `level`, in the order a presented list places them, the layout-only
// elements it comes to with `room` places left: one is counted to fill as
// many places as it has children, so a list filled by one group of a large
// flat page does not read ahead into the groups after it.
std::vector<Element> promotedWithin(const std::vector<Element>& level, size_t room) {
    std::vector<Element> promoted;
    size_t used = 0;
    for (const auto& element : level) {
        if (used >= room)
            break;
        if (plainlyLayoutOnly(element)) {
            promoted.push_back(element);
            used += static_cast<size_t>(std::max(atspiChildCount(element->accessible()).value_or(0), 0));
        } else if (!hiddenNow(element)) {
            ++used;
        }
    }
    return promoted;
}

// What places the children about to be placed, asked of the bus for all of
// them at once. Layout-only ones give way to their own children, which are
// placed next: those are listed for all of them in one round trip and the
// first few of each read in another, level by level, instead of two round
// trips for each layout-only element in turn.
void readPlacementsAhead(const std::vector<Element>& children, size_t from, size_t count, size_t room) {
    std::vector<Element> level(children.begin() + from, children.begin() + from + count);
    if (from == 0 && !level.empty()) {
        const auto firsts = atspiAccessiblesOf(level); // resolves them, and with them whom they were listed by
        atspiAskWhichChildrenMayShow(level.front()->listedBy(), firsts);
    }
    readPlacements(level);
    for (int depth = 0; depth < kMaxPromotionDepth; ++depth) {
        auto promoted = promotedWithin(level, room);
        if (promoted.empty())
            return;
        level = atspiReadFirstChildrenOf(promoted, room);
    }
}

} // namespace

std::optional<std::vector<Element>> atspiChildrenOf(const Element& element) {
    auto count = atspiChildCount(element->accessible());
    if (!count)
        return std::nullopt;
    std::vector<Element> children;
    children.reserve(*count);
    for (int i = 0; i < *count; ++i)
        children.push_back(std::make_shared<AtspiElement>(element, i));
    return children;
}

bool atspiHoldsText(const Element& element) { return element->mapping().value == AXValueSource::Text; }

std::vector<AtspiAccessible*> atspiAccessiblesOf(const std::vector<Element>& elements, size_t from, size_t count) {
    std::vector<AtspiAccessible*> accessibles;
    for (size_t i = from; i - from < count && i < elements.size(); ++i)
        accessibles.push_back(elements[i]->accessible());
    return accessibles;
}

std::vector<Element> atspiReadFirstChildrenOf(const std::vector<Element>& parents, size_t most) {
    atspiListChildren(atspiAccessiblesOf(parents));
    std::vector<Element> firsts;
    for (const auto& parent : parents) {
        auto children = atspiChildrenOf(parent).value_or(std::vector<Element>());
        const size_t first = std::min({children.size(), kFirstReadAhead, most});
        firsts.insert(firsts.end(), children.begin(), children.begin() + first);
    }
    readPlacements(firsts);
    return firsts;
}

std::optional<std::vector<Element>> atspiChildrenLookedThrough(const Element& element) {
    auto children = atspiChildrenOf(element);
    if (!children || children->size() <= kListsLookedThrough || !atspiSearchCostsSquareOfLists(element->accessible()))
        return children;
    // The part looked through is where the list is scrolled to: with rows
    // of one height and no more of them in view than are taken, the rows in
    // view lie within the ones taken from this share of the rest.
    const size_t rest = children->size() - kMaxPresentedChildren;
    const double down = atspiScrolledDown(element->accessible()).value_or(0.0);
    const auto start = static_cast<size_t>(std::lround(down * static_cast<double>(rest)));
    return std::vector<Element>(children->begin() + static_cast<std::ptrdiff_t>(start),
                                children->begin() + static_cast<std::ptrdiff_t>(start + kMaxPresentedChildren));
}

const PresentationSource<Element>& atspiPresentation() {
    static const PresentationSource<Element> source{atspiChildrenLookedThrough, placementOf, atspiHoldsText,
                                                    readPlacementsAhead};
    return source;
}
