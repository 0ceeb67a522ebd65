#include "platform/atspi/bus/atspi_calls.h"
#include "platform/atspi/elements/atspi_children.h"
#include "platform/atspi/elements/atspi_element.h"
#include "platform/atspi/elements/atspi_placement.h"
#include "platform/atspi/searches/atspi_searches.h"
#include "platform/snapshot_scope.h"
#include "support/scripted_atspi_peer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <vector>

// Long lists against the searches and the children the walks look through,
// on a private accessibility bus: in GTK 3 each child the toolkit hands out
// costs a pass through the whole list, so neither may go through all of it.
// Each test runs in a process of its own (libatspi connects to one bus).
namespace {

using Tree = std::map<std::string, ScriptedNode>;
using Element = std::shared_ptr<AtspiElement>;

constexpr const char* kGetMatches = "org.a11y.atspi.Collection.GetMatches";
constexpr int kFocusedItem = 5;

std::string listPath(int list) { return "/list/" + std::to_string(list); }
std::string itemPath(int list, int i) { return listPath(list) + "/" + std::to_string(i); }
std::string pathOf(const Element& element) {
    return element && element->accessible() ? atspiPath(element->accessible()) : "";
}

// An application whose window holds `lists` lists of `items` labels each;
// the first list's item kFocusedItem holds the focus.
Tree windowOfLists(int lists, int items) {
    Tree tree;
    ScriptedNode window{"Window", ATSPI_ROLE_FRAME, {}, {"", kScriptedRootPath}, true};
    for (int l = 0; l < lists; ++l) {
        window.children.emplace_back("", listPath(l));
        ScriptedNode list{"", ATSPI_ROLE_LIST, {}, {"", "/window"}, true};
        for (int i = 0; i < items; ++i) {
            list.children.emplace_back("", itemPath(l, i));
            ScriptedNode item{"Item " + std::to_string(i), ATSPI_ROLE_LABEL, {}, {"", listPath(l)}, false};
            if (l == 0 && i == kFocusedItem)
                item.states = 1ull << ATSPI_STATE_FOCUSED;
            tree[itemPath(l, i)] = item;
        }
        tree[listPath(l)] = list;
    }
    tree["/window"] = window;
    tree[kScriptedRootPath] = {"App", ATSPI_ROLE_APPLICATION, {{"", "/window"}}, {}, false};
    return tree;
}

// A bus with the registry and one application on it; the application's window.
class OneApplication {
public:
    OneApplication(Tree tree, const char* toolkit, const char* version) {
        setenv("AT_SPI_BUS_ADDRESS", bus_.address().c_str(), 1);
        application_ = std::make_unique<ScriptedAtspiPeer>(bus_.address(), std::move(tree));
        application_->setToolkit(toolkit, version);
        ScriptedNode desktop;
        desktop.children.emplace_back(application_->uniqueName(), kScriptedRootPath);
        registry_ = std::make_unique<ScriptedAtspiPeer>(bus_.address(), Tree{{kScriptedRootPath, desktop}}, true);
    }
    ~OneApplication() {
        registry_.reset();
        application_.reset();
        EXPECT_TRUE(bus_.running()) << "the private bus ended before the test did";
    }

    ScriptedAtspiPeer& peer() { return *application_; }

    Element window() {
        if (!atspiReady())
            return nullptr;
        GObjectPtr<AtspiAccessible> desktop(atspi_get_desktop(0));
        auto root = atspiChildAt(desktop.get(), 0);
        auto window = root ? atspiChildAt(root.get(), 0) : nullptr;
        return window ? atspiElement(wrapAccessible(window.get())) : nullptr;
    }

private:
    PrivateBus bus_;
    std::unique_ptr<ScriptedAtspiPeer> application_;
    std::unique_ptr<ScriptedAtspiPeer> registry_;
};

struct SearchCase {
    const char* name;
    const char* toolkit;
    const char* version;
    int lists;
    int items;
    bool toolkitSearches; // the window's own collection search is asked
    uint64_t mostCalls;   // by hand: a few per element it reads
};

class AtspiLongListSearch : public testing::TestWithParam<SearchCase> {};

// The focus search of a GTK 3 window goes by hand through the first part of
// each long list, in calls that do not grow with the list; other toolkits,
// and a tree larger than the search by hand takes, are searched by the
// toolkit.
TEST_P(AtspiLongListSearch, FindsTheFocusInCallsThatDoNotGrowWithTheList) {
    const SearchCase& c = GetParam();
    OneApplication application(windowOfLists(c.lists, c.items), c.toolkit, c.version);
    ASSERT_TRUE(application.peer().connected());
    SnapshotScope snapshot;
    Element window = application.window();
    ASSERT_EQ(pathOf(window), "/window");

    const uint64_t before = application.peer().callsReceived();
    auto found = atspiFindMatches(window, {{ATSPI_STATE_FOCUSED}, {}}, kAtspiFocusedMatches);
    const uint64_t calls = application.peer().callsReceived() - before;

    EXPECT_EQ(application.peer().callsOf("/window", kGetMatches), c.toolkitSearches ? 1u : 0u);
    if (c.toolkitSearches)
        return; // the scripted toolkit's search does not match states
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(pathOf(found[0]), itemPath(0, kFocusedItem));
    EXPECT_LE(calls, c.mostCalls) << "the search read on into the list";
    // Asked again in the same snapshot, it is answered from the snapshot's reads.
    const uint64_t again = application.peer().callsReceived();
    EXPECT_EQ(atspiFindMatches(window, {{ATSPI_STATE_FOCUSED}, {}}, kAtspiFocusedMatches).size(), 1u);
    EXPECT_EQ(application.peer().callsReceived(), again);
}

INSTANTIATE_TEST_SUITE_P(Toolkits, AtspiLongListSearch,
                         testing::Values(SearchCase{"Gtk3ShortList", "GTK", "3.24.41", 1, 200, false, 4 * 200},
                                         SearchCase{"Gtk3LongList", "GTK", "3.24.41", 1, 3000, false, 4 * 60},
                                         SearchCase{"Gtk3LongerList", "gtk", "3.24.41", 1, 5000, false, 4 * 60},
                                         SearchCase{"Gtk3TreeLargerThanTheHandSearch", "GTK", "3.24.41", 2, 250,
                                                    true, 0},
                                         SearchCase{"Gtk4", "GTK", "4.14.2", 1, 3000, true, 0},
                                         SearchCase{"Gecko", "Gecko", "128.0", 1, 3000, true, 0}),
                         [](const testing::TestParamInfo<SearchCase>& info) { return info.param.name; });

struct LookCase {
    const char* name;
    const char* toolkit;
    const char* version;
    int items;
    size_t looked;
};

class AtspiLongListChildren : public testing::TestWithParam<LookCase> {};

// The children a walk looks through for shown ones: all of a list of up to
// 256, the first 60 of a longer one in GTK 3, all of it elsewhere.
TEST_P(AtspiLongListChildren, WalksLookThroughTheFirstPartOfALongGtk3List) {
    const LookCase& c = GetParam();
    OneApplication application(windowOfLists(1, c.items), c.toolkit, c.version);
    ASSERT_TRUE(application.peer().connected());
    SnapshotScope snapshot;
    Element window = application.window();
    ASSERT_TRUE(window);
    auto lists = atspiChildrenLookedThrough(window);
    ASSERT_TRUE(lists && lists->size() == 1u);
    auto items = atspiChildrenLookedThrough(lists->front());
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), c.looked);
    EXPECT_EQ(pathOf(items->front()), itemPath(0, 0));
    EXPECT_EQ(pathOf(items->back()), itemPath(0, static_cast<int>(c.looked) - 1));
}

INSTANTIATE_TEST_SUITE_P(Toolkits, AtspiLongListChildren,
                         testing::Values(LookCase{"Gtk3Short", "GTK", "3.24.41", 256, 256},
                                         LookCase{"Gtk3Long", "GTK", "3.24.41", 257, 60},
                                         LookCase{"Gtk4Long", "GTK", "4.14.2", 3000, 3000},
                                         LookCase{"GeckoLong", "Gecko", "128.0", 3000, 3000}),
                         [](const testing::TestParamInfo<LookCase>& info) { return info.param.name; });

struct ScrollCase {
    const char* name;
    std::array<double, 3> bar; // current, minimum, maximum
    bool vertical;
    int first; // the first child looked through
};

class AtspiScrolledLongList : public testing::TestWithParam<ScrollCase> {};

constexpr int kScrolledItems = 3000;
constexpr double kNotANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double kEndless = std::numeric_limits<double>::infinity();

// A GTK 3 window whose scroll pane holds, through a viewport, a list of
// kScrolledItems labels, beside one scroll bar whose value is `bar`.
Tree scrolledWindow(const ScrollCase& c) {
    Tree tree = windowOfLists(1, kScrolledItems);
    tree["/window"].children = {{"", "/pane"}};
    tree["/pane"] = {"", ATSPI_ROLE_SCROLL_PANE, {{"", "/viewport"}, {"", "/bar"}}, {"", "/window"}, false};
    tree["/viewport"] = {"", ATSPI_ROLE_VIEWPORT, {{"", listPath(0)}}, {"", "/pane"}, false};
    tree[listPath(0)].parent = {"", "/viewport"};
    ScriptedNode bar{"", ATSPI_ROLE_SCROLL_BAR, {}, {"", "/pane"}, false};
    bar.states = 1ull << (c.vertical ? ATSPI_STATE_VERTICAL : ATSPI_STATE_HORIZONTAL);
    bar.value = c.bar;
    tree["/bar"] = bar;
    return tree;
}

// A long GTK 3 list is looked through where its scroll bar says it is
// scrolled to, and whatever a scroll bar answers, within the list; its
// children there are listed a page at a time, not read one by one.
TEST_P(AtspiScrolledLongList, IsLookedThroughWhereItsScrollBarSays) {
    const ScrollCase& c = GetParam();
    OneApplication application(scrolledWindow(c), "GTK", "3.24.41");
    ASSERT_TRUE(application.peer().connected());
    SnapshotScope snapshot;
    Element window = application.window();
    ASSERT_TRUE(window);
    Element list = window;
    for (const char* path : {"/pane", "/viewport", "/list/0"}) {
        auto children = atspiChildrenOf(list);
        ASSERT_TRUE(children && !children->empty());
        list = children->front();
        ASSERT_EQ(pathOf(list), path);
    }
    auto items = atspiChildrenLookedThrough(list);
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), kMaxPresentedChildren);
    const uint64_t before = application.peer().callsReceived();
    EXPECT_EQ(pathOf(items->front()), itemPath(0, c.first));
    EXPECT_EQ(pathOf(items->back()), itemPath(0, c.first + static_cast<int>(kMaxPresentedChildren) - 1));
    for (const auto& item : *items)
        EXPECT_TRUE(item->accessible());
    EXPECT_LE(application.peer().callsReceived() - before, 6u) << "the items were read one by one";
}

INSTANTIATE_TEST_SUITE_P(
    ScrollBars, AtspiScrolledLongList,
    testing::Values(ScrollCase{"AtTheTop", {0, 0, 100}, true, 0},
                    ScrollCase{"HalfWay", {50, 0, 100}, true, (kScrolledItems - 60) / 2},
                    ScrollCase{"AtTheEnd", {100, 0, 100}, true, kScrolledItems - 60},
                    ScrollCase{"PastTheEnd", {250, 0, 100}, true, kScrolledItems - 60},
                    ScrollCase{"BeforeTheStart", {-5, 0, 100}, true, 0},
                    ScrollCase{"OnlyAHorizontalBar", {50, 0, 100}, false, 0},
                    ScrollCase{"NoRange", {40, 40, 40}, true, 0},
                    ScrollCase{"ReversedRange", {50, 100, 0}, true, 0},
                    ScrollCase{"NotANumber", {kNotANumber, 0, 100}, true, 0},
                    ScrollCase{"NotANumberForARange", {50, 0, kNotANumber}, true, 0},
                    ScrollCase{"EndlessRange", {50, -kEndless, kEndless}, true, 0},
                    ScrollCase{"EndlessValue", {kEndless, 0, 100}, true, 0}),
    [](const testing::TestParamInfo<ScrollCase>& info) { return info.param.name; });

} // namespace
