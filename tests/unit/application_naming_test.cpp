#include "platform/application_naming.h"
#include "util/files.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <vector>

namespace {

// Installed entries by desktop id, StartupWMClass values, and every id asked.
class FakeCatalog final : public DesktopEntryCatalog {
public:
    std::map<std::string, std::string> names;
    std::map<std::string, std::string> startupWMClasses;
    std::vector<std::string> askedIds;

    std::optional<std::string> nameForDesktopId(const std::string& desktopId) override {
        askedIds.push_back(desktopId);
        auto it = names.find(desktopId);
        if (it == names.end())
            return std::nullopt;
        return it->second;
    }
    std::optional<std::string> desktopIdForStartupWMClass(const std::string& wmClass) override {
        auto it = startupWMClasses.find(wmClass);
        if (it == startupWMClasses.end())
            return std::nullopt;
        return it->second;
    }
};

class DesktopEntryMatching : public ::testing::Test {
protected:
    void SetUp() override {
        catalog.names = {
            {"org.example.Editor.desktop", "Editor"},
            {"debian-xterm.desktop", "XTerm"},
            {"debian-uxterm.desktop", "UXTerm"},
            {"crx_abc.desktop", "Web App"},
            {"gimp.desktop", "GNU Image Manipulation Program"},
            {"foo-bar.desktop", "Foo Bar"},
            {"Mixed.desktop", "Mixed Case"},
        };
        catalog.startupWMClasses = {
            {"XTerm", "debian-xterm.desktop"},
            {"UXTerm", "debian-uxterm.desktop"},
            {"crx_abc", "crx_abc.desktop"},
            {"Orphan", "removed.desktop"},
        };
    }

    std::optional<DesktopEntry> match(const std::string& gtkId, const std::string& instance,
                                      const std::string& className) {
        return matchDesktopEntry(AppIdentityHints{gtkId, instance, className}, catalog);
    }

    FakeCatalog catalog;
};

TEST_F(DesktopEntryMatching, FindsEntriesInPriorityOrder) {
    struct Case {
        const char* gtkId;
        const char* instance;
        const char* className;
        const char* id; // nullptr: no entry
        const char* name;
    } cases[] = {
        // The GTK application id beats the window class.
        {"org.example.Editor", "xterm", "XTerm", "org.example.Editor", "Editor"},
        // An application id without an entry falls through.
        {"org.example.Missing", "xterm", "XTerm", "debian-xterm", "XTerm"},
        // StartupWMClass: the instance is tried before the class.
        {"", "crx_abc", "Google-chrome", "crx_abc", "Web App"},
        {"", "uxterm", "UXTerm", "debian-uxterm", "UXTerm"},
        // A StartupWMClass whose entry is gone goes on to the desktop ids.
        {"", "gimp", "Orphan", "gimp", "GNU Image Manipulation Program"},
        // Desktop ids: as given, then lower case with dashes.
        {"", "Mixed", "Other", "Mixed", "Mixed Case"},
        {"", "gimp-2.10", "Gimp", "gimp", "GNU Image Manipulation Program"},
        {"", "", "Foo Bar", "foo-bar", "Foo Bar"},
        {"", "unknown", "Unknown", nullptr, nullptr},
        {"", "", "", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.gtkId << "|" << c.instance << "|" << c.className);
        auto entry = match(c.gtkId, c.instance, c.className);
        ASSERT_EQ(entry.has_value(), c.id != nullptr);
        if (entry) {
            EXPECT_EQ(entry->id, c.id);
            EXPECT_EQ(entry->name, c.name);
        }
    }
}

TEST_F(DesktopEntryMatching, WindowTextThatLooksLikeAPathIsNeverLookedUp) {
    catalog.names["../../evil.desktop"] = "Evil";
    EXPECT_FALSE(match("../../evil", "a/b", "../../evil").has_value());
    for (const auto& id : catalog.askedIds)
        EXPECT_EQ(id.find('/'), std::string::npos) << id;
}

TEST_F(DesktopEntryMatching, NamerUsesEntryThenClassThenCommandName) {
    ApplicationNamer namer(catalog);
    const int32_t ownPid = static_cast<int32_t>(getpid());

    auto withEntry = namer.name(AppIdentityHints{"", "xterm", "XTerm"}, ownPid);
    EXPECT_EQ(withEntry.localizedName, "XTerm");
    EXPECT_EQ(withEntry.bundleIdentifier, "debian-xterm");

    auto byClass = namer.name(AppIdentityHints{"", "tool", "Some Tool"}, ownPid);
    EXPECT_EQ(byClass.localizedName, "Some Tool");
    EXPECT_FALSE(byClass.bundleIdentifier.has_value());

    auto comm = readWholeFile("/proc/self/comm");
    ASSERT_TRUE(comm.has_value());
    comm->pop_back(); // its line break
    auto byCommand = namer.name(AppIdentityHints{}, ownPid);
    EXPECT_EQ(byCommand.localizedName, *comm);
    EXPECT_FALSE(byCommand.bundleIdentifier.has_value());

    auto nothing = namer.name(AppIdentityHints{}, 0);
    EXPECT_FALSE(nothing.localizedName.has_value());
    EXPECT_FALSE(nothing.bundleIdentifier.has_value());
}

TEST_F(DesktopEntryMatching, EntryWithoutNameStillGivesTheBundleIdentifier) {
    catalog.names["nameless.desktop"] = "";
    ApplicationNamer namer(catalog);
    auto naming = namer.name(AppIdentityHints{"nameless", "inst", "Klass"}, 0);
    EXPECT_EQ(naming.localizedName, "Klass");
    EXPECT_EQ(naming.bundleIdentifier, "nameless");
}

TEST_F(DesktopEntryMatching, NamerAsksTheCatalogOncePerIdentityWithinOneQuery) {
    ApplicationNamer namer(catalog);
    for (int i = 0; i < 3; ++i)
        namer.name(AppIdentityHints{"", "unknown", "Unknown"}, 0);
    const size_t askedForOne = catalog.askedIds.size();
    EXPECT_GT(askedForOne, 0u);

    ApplicationNamer nextQuery(catalog);
    nextQuery.name(AppIdentityHints{"", "unknown", "Unknown"}, 0);
    EXPECT_EQ(catalog.askedIds.size(), 2 * askedForOne); // a new query asks afresh
}

TEST(ProcessCommandName, GoneOrInvalidProcessesHaveNone) {
    EXPECT_FALSE(processCommandName(0).has_value());
    EXPECT_FALSE(processCommandName(-4).has_value());
    EXPECT_FALSE(processCommandName(0x7ffffff0).has_value());
    EXPECT_TRUE(processCommandName(static_cast<int32_t>(getpid())).has_value());
}

} // namespace
