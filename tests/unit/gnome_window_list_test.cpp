#include "platform/gnome/gnome_window_list.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <tuple>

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
        " 'x': <-10>, 'y': <38>, 'width': <900>, 'height': <747>, 'kind': <'dialog'>, 'focused': <true>,"
        " 'skip_taskbar': <true>}");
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
    EXPECT_TRUE(window->skipTaskbar);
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

// The Shell's desktop entry is the application id and the window system's
// own entry; without one the app id stands for every hint.
TEST(GnomeWindowListTest, AWindowIsDescribedInTheSharedRulesWords) {
    GnomeWindow gedit;
    gedit.id = 7;
    gedit.pid = 4242;
    gedit.title = "notes.txt - gedit";
    gedit.appId = "gedit";
    gedit.desktopEntry = "org.gnome.gedit.desktop";
    gedit.appName = "Text Editor";
    gedit.kind = "normal";
    gedit.focused = true;
    WindowDescription described = gnomeWindowDescription(gedit);
    EXPECT_EQ(described.naming.gtkApplicationId, "org.gnome.gedit");
    EXPECT_EQ(described.naming.wmInstance, "gedit");
    EXPECT_EQ(described.naming.wmClass, "gedit");
    ASSERT_TRUE(described.entryOfWindowSystem);
    EXPECT_EQ(described.entryOfWindowSystem->id, "org.gnome.gedit");
    EXPECT_EQ(described.entryOfWindowSystem->name, "Text Editor");
    EXPECT_EQ((std::tuple(described.pid, described.title, described.number, described.focused)),
              (std::tuple(4242, std::string("notes.txt - gedit"), 7u, true)));

    GnomeWindow plain = gedit;
    plain.desktopEntry.clear();
    described = gnomeWindowDescription(plain);
    EXPECT_EQ(described.naming.gtkApplicationId, "gedit");
    EXPECT_FALSE(described.entryOfWindowSystem);

    const std::pair<const char*, WindowKind> kinds[] = {
        {"normal", WindowKind::normal}, {"dialog", WindowKind::dialog}, {"utility", WindowKind::other},
        {"splash", WindowKind::other},  {"dock", WindowKind::other},     {"", WindowKind::untold},
    };
    for (const auto& [kind, expected] : kinds) {
        plain.kind = kind;
        EXPECT_EQ(gnomeWindowDescription(plain).kind, expected) << kind;
    }
}

} // namespace
