#include "platform/atspi/bus/atspi_calls.h"
#include "platform/atspi/bus/atspi_references.h"
#include "platform/atspi/elements/atspi_children.h"
#include "platform/atspi/elements/atspi_element.h"
#include "platform/atspi/elements/atspi_placement.h"
#include "platform/atspi/elements/atspi_reads.h"
#include "platform/atspi/elements/atspi_selections.h"
#include "platform/snapshot_scope.h"
#include "support/scripted_atspi_peer.h"
#include "util/clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

// The read layer against applications on a private accessibility bus: what
// only real applications reached before (long lists, a frozen peer, an
// element that goes away, an embedded process). Each test runs in a process
// of its own (as ctest runs them): libatspi connects to one bus per process.
namespace {

using Tree = std::map<std::string, ScriptedNode>;
using Element = std::shared_ptr<AtspiElement>;

std::string itemPath(int i) { return "/list/" + std::to_string(i); }

// A bus with the registry on it, whose desktop lists `applications`.
class ScriptedDesktop {
public:
    ScriptedDesktop() { setenv("AT_SPI_BUS_ADDRESS", bus_.address().c_str(), 1); }
    ~ScriptedDesktop() {
        registry_.reset();
        EXPECT_TRUE(bus_.running()) << "the private bus ended before the test did";
    }

    const std::string& address() const { return bus_.address(); }

    // Lists the applications on the desktop, brings AT-SPI up, and answers
    // the element of each as the desktop gives it.
    std::vector<GObjectPtr<AtspiAccessible>> start(const std::vector<const ScriptedAtspiPeer*>& applications) {
        ScriptedNode root;
        for (const auto* application : applications)
            root.children.emplace_back(application->uniqueName(), kScriptedRootPath);
        registry_ = std::make_unique<ScriptedAtspiPeer>(bus_.address(), Tree{{kScriptedRootPath, root}}, true);
        std::vector<GObjectPtr<AtspiAccessible>> elements;
        if (!atspiReady())
            return elements;
        GObjectPtr<AtspiAccessible> desktop(atspi_get_desktop(0));
        for (size_t i = 0; i < applications.size(); ++i)
            elements.push_back(atspiChildAt(desktop.get(), static_cast<int>(i)));
        return elements;
    }

private:
    PrivateBus bus_;
    std::unique_ptr<ScriptedAtspiPeer> registry_;
};

std::string pathOf(AtspiAccessible* accessible) { return accessible ? atspiPath(accessible) : ""; }

// A container with more children than one page lists all of them, in order
// and as themselves, in far fewer calls than one per child, whether the
// toolkit answers collection queries (a page at a time) or not (one list).
struct PageCase {
    const char* name;
    bool collection;
    int children;
};

class AtspiChildPages : public testing::TestWithParam<PageCase> {};

TEST_P(AtspiChildPages, ListsMoreChildrenThanOnePage) {
    const PageCase& c = GetParam();
    ScriptedDesktop desktop;
    // One snapshot: each value is read once within it.
    SnapshotScope snapshot;
    Tree tree;
    ScriptedNode list{"List", ATSPI_ROLE_LIST, {}, {"", kScriptedRootPath}, c.collection};
    for (int i = 0; i < c.children; ++i) {
        list.children.emplace_back("", itemPath(i));
        tree[itemPath(i)] = {"Item " + std::to_string(i), ATSPI_ROLE_LIST_ITEM, {}, {"", "/list"}, false};
    }
    tree["/list"] = list;
    tree[kScriptedRootPath] = {"App", ATSPI_ROLE_APPLICATION, {{"", "/list"}}, {}, false};
    ScriptedAtspiPeer application(desktop.address(), tree);
    ASSERT_TRUE(application.connected());
    auto elements = desktop.start({&application});
    ASSERT_EQ(elements.size(), 1u);
    ASSERT_TRUE(elements[0]);
    auto container = atspiChildAt(elements[0].get(), 0);
    ASSERT_EQ(pathOf(container.get()), "/list");
    ASSERT_EQ(atspiChildCount(container.get()), c.children);

    const uint64_t before = application.callsReceived();
    std::vector<GObjectPtr<AtspiAccessible>> children;
    for (int i = 0; i < c.children; ++i)
        children.push_back(atspiChildAt(container.get(), i));
    const uint64_t listing = application.callsReceived() - before;
    EXPECT_LT(listing, static_cast<uint64_t>(c.children) / 4) << "children read one call each";
    for (int i = 0; i < c.children; ++i) {
        ASSERT_TRUE(children[i]) << "child " << i;
        EXPECT_EQ(pathOf(children[i].get()), itemPath(i));
        EXPECT_STREQ(atspiBusName(children[i].get()), application.uniqueName().c_str());
        EXPECT_EQ(atspiName(children[i].get()), "Item " + std::to_string(i));
    }
}

// One process a case: libatspi connects to one bus per process.
INSTANTIATE_TEST_SUITE_P(Lists, AtspiChildPages,
                         testing::Values(PageCase{"PagesByCollectionQuery", true, 150},
                                         PageCase{"OneListWithoutCollections", false, 150},
                                         PageCase{"ExactlyOnePage", true, 64},
                                         PageCase{"OnePageAndOneMore", true, 65}),
                         [](const testing::TestParamInfo<PageCase>& info) { return info.param.name; });

// A long list that shows a few of its children, in an application seen
// hiding many: which of them may show is asked of the toolkit's collection,
// and the list presented is the same as when every child's states are read.
// A toolkit whose query answers disagree with its states is read child by
// child, with the same list.
struct ShownCase {
    const char* name;
    bool queriesMatchStates;
};

class AtspiShownChildren : public testing::TestWithParam<ShownCase> {};

TEST_P(AtspiShownChildren, PresentsTheSameChildrenWithFewerCalls) {
    const ShownCase& c = GetParam();
    ScriptedDesktop desktop;
    constexpr int kChildren = 200;
    constexpr uint64_t kVisible = uint64_t{1} << ATSPI_STATE_VISIBLE;
    constexpr uint64_t kShowing = uint64_t{1} << ATSPI_STATE_SHOWING;
    constexpr uint64_t kFocusable = uint64_t{1} << ATSPI_STATE_FOCUSABLE;
    Tree tree;
    ScriptedNode list{"List", ATSPI_ROLE_LIST, {}, {"", kScriptedRootPath}, true, kVisible | kShowing,
                      c.queriesMatchStates};
    std::vector<std::string> shown;
    for (int i = 0; i < kChildren; ++i) {
        list.children.emplace_back("", itemPath(i));
        // Ten showing, five neither visible nor showing but focusable (shown
        // all the same), the rest visible and scrolled out of sight.
        const uint64_t states = i < 10 ? kVisible | kShowing : i < 15 ? kFocusable : kVisible;
        tree[itemPath(i)] = {"Item " + std::to_string(i), ATSPI_ROLE_LIST_ITEM, {}, {"", "/list"}, false, states};
        if (i < 15)
            shown.push_back("Item " + std::to_string(i));
    }
    tree["/list"] = list;
    tree[kScriptedRootPath] = {"App", ATSPI_ROLE_APPLICATION, {{"", "/list"}}, {}, false};
    ScriptedAtspiPeer application(desktop.address(), tree);
    ASSERT_TRUE(application.connected());
    auto elements = desktop.start({&application});
    ASSERT_EQ(elements.size(), 1u);
    ASSERT_TRUE(elements[0]);

    // One snapshot: the names of the list's presented children, and the calls it took.
    auto snapshot = [&]() -> std::pair<std::vector<std::string>, uint64_t> {
        SnapshotScope scope;
        const uint64_t before = application.callsReceived();
        auto container = std::make_shared<AtspiElement>(atspiChildAt(elements[0].get(), 0), false);
        std::vector<std::string> names;
        for (const auto& child : presentedChildren(container, atspiPresentation()).value_or(std::vector<Element>()))
            names.push_back(child->name().value_or("?"));
        return {names, application.callsReceived() - before};
    };
    const auto [first, allRead] = snapshot();
    EXPECT_EQ(first, shown);
    EXPECT_GT(allRead, static_cast<uint64_t>(kChildren)) << "every child's states read";
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const auto [names, calls] = snapshot();
        EXPECT_EQ(names, shown);
        if (c.queriesMatchStates)
            EXPECT_LT(calls, allRead / 2);
        else
            EXPECT_GT(calls, static_cast<uint64_t>(kChildren)) << "a disagreeing answer was taken";
    }
}

INSTANTIATE_TEST_SUITE_P(Lists, AtspiShownChildren,
                         testing::Values(ShownCase{"QueriesThatMatchStates", true},
                                         ShownCase{"QueriesThatDisagree", false}),
                         [](const testing::TestParamInfo<ShownCase>& info) { return info.param.name; });

// The first selection a snapshot asks brings the other unfocused text
// fields' with it, each reaching its own field; a focused field, and an
// element that is no text field, are asked on their own where used.
TEST(AtspiReadLayer, SelectionsOfTextFieldsComeTogether) {
    ScriptedDesktop desktop;
    SnapshotScope snapshot;
    const uint64_t field = (uint64_t{1} << ATSPI_STATE_VISIBLE) | (uint64_t{1} << ATSPI_STATE_SHOWING) |
                           (uint64_t{1} << ATSPI_STATE_EDITABLE) | (uint64_t{1} << ATSPI_STATE_SINGLE_LINE);
    struct Child {
        uint32_t role;
        uint64_t states;
        std::pair<int, int> selection;
    };
    const Child kids[] = {
        {ATSPI_ROLE_ENTRY, field, {0, 3}},
        {ATSPI_ROLE_ENTRY, field, {1, 4}},
        {ATSPI_ROLE_TEXT, field & ~(uint64_t{1} << ATSPI_STATE_SINGLE_LINE), {2, 5}},
        {ATSPI_ROLE_ENTRY, field | (uint64_t{1} << ATSPI_STATE_FOCUSED), {1, 2}},
        {ATSPI_ROLE_LABEL, field & ~(uint64_t{1} << ATSPI_STATE_EDITABLE), {0, 1}},
    };
    Tree tree;
    ScriptedNode root{"App", ATSPI_ROLE_APPLICATION, {}, {}, false};
    for (size_t i = 0; i < std::size(kids); ++i) {
        root.children.emplace_back("", itemPath(static_cast<int>(i)));
        ScriptedNode node{"Child " + std::to_string(i), kids[i].role, {}, {"", kScriptedRootPath}, false,
                          kids[i].states};
        node.text = true;
        node.selection = kids[i].selection;
        tree[itemPath(static_cast<int>(i))] = node;
    }
    tree[kScriptedRootPath] = root;
    ScriptedAtspiPeer application(desktop.address(), tree);
    auto elements = desktop.start({&application});
    ASSERT_EQ(elements.size(), 1u);
    ASSERT_TRUE(elements[0]);
    std::vector<GObjectPtr<AtspiAccessible>> children;
    std::vector<AtspiAccessible*> accessibles;
    for (size_t i = 0; i < std::size(kids); ++i) {
        children.push_back(atspiChildAt(elements[0].get(), static_cast<int>(i)));
        ASSERT_TRUE(children.back());
        accessibles.push_back(children.back().get());
        GObjectPtr<AtspiText> text(atspi_accessible_get_text_iface(accessibles.back()));
        ASSERT_TRUE(text) << "child " << i;
    }
    atspiReadStatesRolesAndProperties(accessibles);

    const uint64_t before = application.callsReceived();
    EXPECT_EQ(atspiSelection(accessibles[0]), kids[0].selection);
    EXPECT_EQ(application.callsReceived() - before, 3u) << "the three unfocused text fields, together";
    const uint64_t together = application.callsReceived();
    EXPECT_EQ(atspiSelection(accessibles[1]), kids[1].selection);
    EXPECT_EQ(atspiSelection(accessibles[2]), kids[2].selection);
    EXPECT_EQ(atspiSelection(accessibles[0]), kids[0].selection);
    EXPECT_EQ(application.callsReceived(), together) << "a selection read together was asked again";
    for (size_t i : {3u, 4u}) {
        SCOPED_TRACE(i);
        const uint64_t alone = application.callsReceived();
        EXPECT_EQ(atspiSelection(accessibles[i]), kids[i].selection);
        EXPECT_EQ(application.callsReceived() - alone, 1u);
    }
}

// An element whose actions a snapshot used: the next snapshot asks their
// count and names in its first round trip, and reads them from there.
TEST(AtspiReadLayer, ActionsUsedAreAskedInTheNextFirstRoundTrip) {
    ScriptedDesktop desktop;
    Tree tree;
    ScriptedNode button{"Button", ATSPI_ROLE_PUSH_BUTTON, {}, {"", kScriptedRootPath}, false};
    button.actions = {"click", "jump"};
    tree[itemPath(0)] = button;
    tree[itemPath(1)] = {"Label", ATSPI_ROLE_LABEL, {}, {"", kScriptedRootPath}, false};
    tree[kScriptedRootPath] = {"App", ATSPI_ROLE_APPLICATION, {{"", itemPath(0)}, {"", itemPath(1)}}, {}, false};
    ScriptedAtspiPeer application(desktop.address(), tree);
    auto elements = desktop.start({&application});
    ASSERT_EQ(elements.size(), 1u);
    ASSERT_TRUE(elements[0]);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        SnapshotScope snapshot;
        ASSERT_TRUE(atspiAnswersListingChildren(elements[0].get()));
        auto child = atspiChildAt(elements[0].get(), 0);
        ASSERT_TRUE(child);
        GObjectPtr<AtspiAction> action(atspi_accessible_get_action_iface(child.get()));
        ASSERT_TRUE(action);
        const uint64_t before = application.callsReceived();
        EXPECT_EQ(atspiActionCount(child.get()), 2);
        EXPECT_EQ(atspiActionName(child.get(), 0), "click");
        EXPECT_EQ(atspiActionName(child.get(), 1), "jump");
        if (round > 0)
            EXPECT_EQ(application.callsReceived(), before) << "asked again after the first round trip";
        else
            EXPECT_EQ(application.callsReceived() - before, 3u);
    }
}

// Values of many elements asked in one round trip each reach their own
// element: afterwards every one reads its own name, role and child count,
// with no further call.
TEST(AtspiReadLayer, ValuesReadTogetherReachTheirOwnElements) {
    ScriptedDesktop desktop;
    // One snapshot: each value is read once within it.
    SnapshotScope snapshot;
    Tree tree;
    ScriptedNode root{"App", ATSPI_ROLE_APPLICATION, {}, {}, false};
    const AtspiRole roles[] = {ATSPI_ROLE_LABEL, ATSPI_ROLE_PUSH_BUTTON, ATSPI_ROLE_ENTRY};
    constexpr int kChildren = 9;
    for (int i = 0; i < kChildren; ++i) {
        root.children.emplace_back("", itemPath(i));
        ScriptedNode child{"Child " + std::to_string(i), static_cast<uint32_t>(roles[i % 3]), {}, {"", kScriptedRootPath},
                           false};
        for (int j = 0; j < i; ++j)
            child.children.emplace_back("", itemPath(i) + "/" + std::to_string(j));
        tree[itemPath(i)] = child;
    }
    tree[kScriptedRootPath] = root;
    ScriptedAtspiPeer application(desktop.address(), tree);
    auto elements = desktop.start({&application});
    ASSERT_EQ(elements.size(), 1u);
    ASSERT_TRUE(elements[0]);
    std::vector<GObjectPtr<AtspiAccessible>> children;
    std::vector<AtspiAccessible*> accessibles;
    for (int i = 0; i < kChildren; ++i) {
        children.push_back(atspiChildAt(elements[0].get(), i));
        ASSERT_TRUE(children.back());
        accessibles.push_back(children.back().get());
    }
    atspiReadStatesRolesAndProperties(accessibles);
    const uint64_t read = application.callsReceived();
    for (int i = 0; i < kChildren; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(atspiName(accessibles[i]), "Child " + std::to_string(i));
        EXPECT_EQ(atspiRole(accessibles[i]), roles[i % 3]);
        EXPECT_EQ(atspiChildCount(accessibles[i]), i);
        EXPECT_NE(atspiStates(accessibles[i]), nullptr);
    }
    EXPECT_EQ(application.callsReceived(), read) << "a value read together was asked again";
}

// An application of two labels, "Alpha" and "Beta", on `desktop`, and the
// two labels' elements as the desktop gives them.
struct TwoLabels {
    explicit TwoLabels(ScriptedDesktop& desktop)
        : application(desktop.address(),
                      Tree{
                          {kScriptedRootPath, {"App", ATSPI_ROLE_APPLICATION, {{"", "/a"}, {"", "/b"}}, {}, false}},
                          {"/a", {"Alpha", ATSPI_ROLE_LABEL, {}, {"", kScriptedRootPath}, false}},
                          {"/b", {"Beta", ATSPI_ROLE_LABEL, {}, {"", kScriptedRootPath}, false}},
                      }) {
        auto started = desktop.start({&application});
        if (started.size() == 1 && started[0])
            elements = {atspiChildAt(started[0].get(), 0), atspiChildAt(started[0].get(), 1)};
    }

    ScriptedAtspiPeer application;
    std::pair<GObjectPtr<AtspiAccessible>, GObjectPtr<AtspiAccessible>> elements;
};

// A peer that stops answering costs one bounded wait: what it did not answer
// reads as unreadable, the caller goes on, and the application gets no
// further calls for a while, so the rest of the snapshot does not wait again.
TEST(AtspiReadLayer, APeerThatStopsAnsweringReadsAsUnreadable) {
    ScriptedDesktop desktop;
    TwoLabels labels(desktop);
    ScriptedAtspiPeer& application = labels.application;
    auto& [a, b] = labels.elements;
    ASSERT_TRUE(a);
    ASSERT_TRUE(b);

    application.stopAnswering();
    const uint64_t before = application.callsReceived();
    EXPECT_EQ(atspiName(a.get()), std::nullopt);
    EXPECT_FALSE(atspiApplicationAnswering(a.get()));
    const uint64_t asked = application.callsReceived();
    EXPECT_GT(asked, before);
    // Silenced: the next read answers at once, without a call.
    EXPECT_EQ(atspiName(b.get()), std::nullopt);
    EXPECT_EQ(atspiRole(b.get()), std::nullopt);
    EXPECT_EQ(application.callsReceived(), asked);
}

// Within a walk no call outlasts the walk's budget: an application slower
// than what is left of it reads as unreadable there (and is not taken for a
// frozen one); after the walk the same application is waited for as usual.
TEST(AtspiReadLayer, CallsWithinAWalkEndWithItsBudget) {
    ScriptedDesktop desktop;
    SnapshotScope snapshot;
    TwoLabels labels(desktop);
    ScriptedAtspiPeer& application = labels.application;
    auto& [a, b] = labels.elements;
    ASSERT_TRUE(a);
    ASSERT_TRUE(b);

    application.answerAfter(150);
    {
        CallDeadline walk(monotonicNow() + 0.03);
        EXPECT_EQ(atspiName(a.get()), std::nullopt) << "the call was waited for past the budget";
        EXPECT_TRUE(atspiApplicationAnswering(a.get())) << "a call the budget cut short silenced the application";
        const uint64_t asked = application.callsReceived();
        EXPECT_EQ(snapshotCallTimeoutMs(kAtspiCallTimeoutMs), 0);
        EXPECT_EQ(atspiRole(b.get()), std::nullopt);
        EXPECT_EQ(application.callsReceived(), asked) << "a call went out after the budget was spent";
    }
    EXPECT_EQ(atspiName(b.get()), "Beta");
}

// An element that goes away between two reads is unreadable from then on;
// its application still answers for the others.
TEST(AtspiReadLayer, AnElementThatDiesBetweenTwoReads) {
    ScriptedDesktop desktop;
    // One snapshot: each value is read once within it.
    SnapshotScope snapshot;
    Tree tree{
        {kScriptedRootPath,
         {"App", ATSPI_ROLE_APPLICATION, {{"", "/a"}, {"", "/b"}, {"", "/c"}}, {}, false}},
        {"/a", {"Alpha", ATSPI_ROLE_LABEL, {}, {"", kScriptedRootPath}, false}},
        {"/b", {"Beta", ATSPI_ROLE_PUSH_BUTTON, {}, {"", kScriptedRootPath}, false}},
        {"/c", {"Gamma", ATSPI_ROLE_LABEL, {}, {"", kScriptedRootPath}, false}},
    };
    ScriptedAtspiPeer application(desktop.address(), tree);
    auto elements = desktop.start({&application});
    ASSERT_EQ(elements.size(), 1u);
    ASSERT_TRUE(elements[0]);
    std::vector<GObjectPtr<AtspiAccessible>> children;
    for (int i = 0; i < 3; ++i)
        children.push_back(atspiChildAt(elements[0].get(), i));
    ASSERT_TRUE(children[1]);
    EXPECT_EQ(atspiRole(children[1].get()), ATSPI_ROLE_PUSH_BUTTON);

    application.remove("/b");
    // Gone, it has no name and no states to read, not the ones it had.
    EXPECT_EQ(atspiName(children[1].get()).value_or(""), "");
    EXPECT_EQ(atspiStates(children[1].get()), nullptr);
    EXPECT_TRUE(atspiApplicationAnswering(children[0].get()));
    EXPECT_EQ(atspiName(children[0].get()), "Alpha");
    EXPECT_EQ(atspiName(children[2].get()), "Gamma");
    // What was read before it went away stays this snapshot's answer.
    EXPECT_EQ(atspiRole(children[1].get()), ATSPI_ROLE_PUSH_BUTTON);
}

// A child served by another process (a web view's page) is the accessible of
// that process's object: read from the first list where its process was met
// before, and by its index where it was not; either way the same accessible
// libatspi keeps for it, answering from that process.
TEST(AtspiReadLayer, ChildrenServedByAnEmbeddedProcess) {
    ScriptedDesktop desktop;
    ScriptedAtspiPeer web(desktop.address(), Tree{
        {"/page", {"Page", ATSPI_ROLE_DOCUMENT_WEB, {}, {}, false}},
    });
    ScriptedAtspiPeer application(desktop.address(), Tree{});
    ASSERT_TRUE(web.connected());
    ASSERT_TRUE(application.connected());
    web.setNode("/page", {"Page", ATSPI_ROLE_DOCUMENT_WEB, {}, {application.uniqueName(), "/first"}, false});
    application.setNode(kScriptedRootPath,
                        {"App", ATSPI_ROLE_APPLICATION, {{"", "/first"}, {"", "/second"}}, {}, false});
    for (const char* frame : {"/first", "/second"})
        application.setNode(frame, {frame, ATSPI_ROLE_PANEL,
                                    {{"", std::string(frame) + "/label"}, {web.uniqueName(), "/page"}},
                                    {"", kScriptedRootPath}, false});
    for (const char* label : {"/first/label", "/second/label"})
        application.setNode(label, {"Label", ATSPI_ROLE_LABEL, {}, {"", kScriptedRootPath}, false});
    auto elements = desktop.start({&application});
    ASSERT_EQ(elements.size(), 1u);
    ASSERT_TRUE(elements[0]);

    struct Case {
        const char* name;
        int frame;
    };
    const Case cases[] = {{"its process not met yet", 0}, {"its process met before", 1}};
    AtspiAccessible* page = nullptr;
    std::vector<GObjectPtr<AtspiAccessible>> kept;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto frame = atspiChildAt(elements[0].get(), c.frame);
        ASSERT_TRUE(frame);
        ASSERT_EQ(atspiChildCount(frame.get()), 2);
        auto label = atspiChildAt(frame.get(), 0);
        auto embedded = atspiChildAt(frame.get(), 1);
        ASSERT_TRUE(label);
        ASSERT_TRUE(embedded);
        EXPECT_STREQ(atspiBusName(label.get()), application.uniqueName().c_str());
        EXPECT_STREQ(atspiBusName(embedded.get()), web.uniqueName().c_str());
        EXPECT_EQ(pathOf(embedded.get()), "/page");
        EXPECT_EQ(atspiName(embedded.get()), "Page");
        // Its parent, in the application's process, comes with its properties.
        auto parent = atspiParent(embedded.get());
        EXPECT_EQ(pathOf(parent.get()), "/first");
        if (page) {
            EXPECT_EQ(embedded.get(), page) << "two accessibles for one object";
        }
        page = embedded.get();
        kept.push_back(std::move(embedded));
    }
}

// References read from a reply: an object's bus name and path, or none.
TEST(AtspiReferences, ReadFromTheReply) {
    struct Case {
        const char* name;
        const char* signature; // of the one argument appended
        bool readable;
    };
    const Case cases[] = {
        {"bus name and path", "(so)", true},
        {"two texts", "(ss)", false},
        {"a bare text", "s", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DBusMessagePtr message(dbus_message_new(DBUS_MESSAGE_TYPE_METHOD_RETURN));
        ASSERT_TRUE(message);
        DBusMessageIter top;
        dbus_message_iter_init_append(message.get(), &top);
        const char* busName = ":1.7";
        const char* path = "/org/a11y/atspi/accessible/12";
        if (std::string(c.signature) == "s") {
            dbus_message_iter_append_basic(&top, DBUS_TYPE_STRING, &busName);
        } else {
            DBusMessageIter fields;
            dbus_message_iter_open_container(&top, DBUS_TYPE_STRUCT, nullptr, &fields);
            dbus_message_iter_append_basic(&fields, DBUS_TYPE_STRING, &busName);
            dbus_message_iter_append_basic(&fields, c.signature[2] == 'o' ? DBUS_TYPE_OBJECT_PATH : DBUS_TYPE_STRING,
                                           &path);
            dbus_message_iter_close_container(&top, &fields);
        }
        DBusMessageIter at;
        ASSERT_TRUE(dbus_message_iter_init(message.get(), &at));
        auto reference = atspiReadReference(&at);
        ASSERT_EQ(reference.has_value(), c.readable);
        if (!reference)
            continue;
        EXPECT_EQ(reference->busName, busName);
        EXPECT_EQ(reference->path, path);
        EXPECT_FALSE(atspiIsNullReference(*reference));
        EXPECT_TRUE(atspiIsNullReference({":1.7", "/org/a11y/atspi/null"}));
        // The null reference names no accessible, without asking anything.
        auto none = atspiAccessibleOf({":1.7", "/org/a11y/atspi/null"}, nullptr);
        ASSERT_TRUE(none.has_value());
        EXPECT_EQ(none->get(), nullptr);
    }
}

} // namespace
