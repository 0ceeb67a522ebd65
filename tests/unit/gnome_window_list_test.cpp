#include "platform/gnome/gnome_window_list.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

namespace {

// The a{sv} the extension sends for one window, parsed from GVariant text.
GVariant* windowVariant(const char* text) {
    g_autoptr(GError) error = nullptr;
    GVariant* value = g_variant_parse(nullptr, text, nullptr, nullptr, &error);
    EXPECT_NE(value, nullptr) << (error ? error->message : "");
    return value;
}

TEST(GnomeWindowListTest, ReadsEveryFactOfAWindow) {
    g_autoptr(GVariant) value = windowVariant(
        "{'id': <uint64 3446650988>, 'title': <'notes.txt - gedit'>, 'app_id': <'org.gnome.gedit'>,"
        " 'desktop_entry': <'org.gnome.gedit.desktop'>, 'app_name': <'Text Editor'>, 'pid': <4242>,"
        " 'x': <-10>, 'y': <38>, 'width': <900>, 'height': <747>, 'kind': <'dialog'>, 'focused': <true>}");
    auto window = gnomeWindowFromVariant(value);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->id, 3446650988u);
    EXPECT_EQ(window->title, "notes.txt - gedit");
    EXPECT_EQ(window->appId, "org.gnome.gedit");
    EXPECT_EQ(window->desktopEntry, "org.gnome.gedit.desktop");
    EXPECT_EQ(window->appName, "Text Editor");
    EXPECT_EQ(window->pid, 4242);
    EXPECT_EQ(window->frame.x, -10);
    EXPECT_EQ(window->frame.y, 38);
    EXPECT_EQ(window->frame.width, 900);
    EXPECT_EQ(window->frame.height, 747);
    EXPECT_EQ(window->kind, "dialog");
    EXPECT_TRUE(window->focused);
}

TEST(GnomeWindowListTest, NoWindowWithoutAUsableId) {
    const char* cases[] = {
        "@a{sv} {}",                                 // the extension's "no focused window"
        "{'id': <uint64 0>, 'title': <'x'>}",        // 0 is no window
        "{'id': <3>, 'title': <'x'>}",               // an id of another type
        "{'title': <'no id'>, 'pid': <1>}",
    };
    for (const char* text : cases) {
        g_autoptr(GVariant) value = windowVariant(text);
        EXPECT_FALSE(gnomeWindowFromVariant(value)) << text;
    }
    g_autoptr(GVariant) notADictionary = g_variant_new_string("window");
    EXPECT_FALSE(gnomeWindowFromVariant(notADictionary));
    EXPECT_FALSE(gnomeWindowFromVariant(nullptr));
}

TEST(GnomeWindowListTest, MissingOrMistypedFactsReadAsNothing) {
    g_autoptr(GVariant) value = windowVariant("{'id': <uint64 7>, 'pid': <'not a number'>, 'title': <12>}");
    auto window = gnomeWindowFromVariant(value);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->pid, 0);
    EXPECT_EQ(window->title, "");
    EXPECT_EQ(window->desktopEntry, "");
    EXPECT_EQ(window->frame.width, 0);
    EXPECT_FALSE(window->focused);
}

TEST(GnomeWindowListTest, KindsGiveTheLayersOfTheX11List) {
    const std::pair<const char*, int64_t> cases[] = {
        {"normal", 0}, {"dialog", 0}, {"dock", 20}, {"notification", 25}, {"", 0}, {"something new", 0},
    };
    for (const auto& [kind, layer] : cases)
        EXPECT_EQ(gnomeLayerOfKind(kind), layer) << kind;
}

TEST(GnomeWindowListTest, IdsBeyondAWindowNumberHaveNone) {
    EXPECT_EQ(gnomeWindowNumber(3446650988u), 3446650988u);
    EXPECT_EQ(gnomeWindowNumber(std::numeric_limits<uint32_t>::max()), std::numeric_limits<uint32_t>::max());
    EXPECT_EQ(gnomeWindowNumber(uint64_t{1} << 32), 0u);
}

GnomeWindow window(uint64_t id, int32_t pid, const char* title) {
    GnomeWindow w;
    w.id = id;
    w.pid = pid;
    w.title = title;
    return w;
}

struct MatchCase {
    const char* what;
    std::vector<GnomeWindow> frontToBack;
    int32_t pid;
    const char* title;
    uint64_t expected; // 0: none
};

TEST(GnomeWindowListTest, AnAccessibilityWindowIsTheExtensionsWindowOfItsProcessAndTitle) {
    const MatchCase cases[] = {
        {"same process and title", {window(1, 10, "Other"), window(2, 20, "Report")}, 20, "Report", 2},
        {"another process's window of that title is not it", {window(1, 10, "Report")}, 20, "Report", 0},
        {"two windows of that title: the front one",
         {window(5, 20, "Untitled"), window(6, 20, "Untitled")}, 20, "Untitled", 5},
        {"the title wins over window order",
         {window(5, 20, "Front"), window(6, 20, "Back")}, 20, "Back", 6},
        {"the process's only window, titled otherwise (the title just changed)",
         {window(1, 10, "Other"), window(2, 20, "Old title")}, 20, "New title", 2},
        {"several windows, none of that title", {window(1, 20, "A"), window(2, 20, "B")}, 20, "C", 0},
        {"no process", {window(1, 0, "A")}, 0, "A", 0},
        {"an empty list", {}, 20, "A", 0},
    };
    for (const auto& c : cases) {
        auto found = gnomeWindowForAccessibleWindow(c.frontToBack, c.pid, c.title);
        EXPECT_EQ(found ? found->id : 0, c.expected) << c.what;
    }
}

// The list sent with a focus change answers the snapshot that the change
// brings about (the next turn of the main context) and no other: before it
// and after it the extension is asked, here with no bus to ask.
TEST(GnomeWindowListTest, TheListSentWithAChangeAnswersOnlyTheNextTurn) {
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tockwise-test-bus", 1);
    g_autoptr(GVariant) list = windowVariant("[{'id': <uint64 42>, 'pid': <7>, 'title': <'Front'>, 'focused': <true>}]");
    gnomeWindowsSentWithChange(list);
    EXPECT_FALSE(gnomeWindows()) << "the change's own turn asks afresh";

    gnomeWindowsSentWithChange(list);
    g_main_context_iteration(nullptr, FALSE);
    auto windows = gnomeWindows();
    ASSERT_TRUE(windows);
    ASSERT_EQ(windows->size(), 1u);
    EXPECT_EQ(windows->front().id, 42u);
    auto focused = gnomeFocusedWindow();
    ASSERT_TRUE(focused && *focused) << "the focus comes from the same list";
    EXPECT_EQ((*focused)->title, "Front");

    g_main_context_iteration(nullptr, FALSE);
    EXPECT_FALSE(gnomeWindows()) << "a later turn asks afresh";
    EXPECT_FALSE(gnomeFocusedWindow());

    g_autoptr(GVariant) notAList = g_variant_new_string("windows");
    gnomeWindowsSentWithChange(notAList);
    g_main_context_iteration(nullptr, FALSE);
    EXPECT_FALSE(gnomeWindows());
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

} // namespace
