#include "platform/window_rules.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using Names = std::map<std::string, std::string>;

// Installed entries by desktop id; no StartupWMClass anywhere.
class EntriesById final : public DesktopEntryCatalog {
public:
    explicit EntriesById(Names names) : names_(std::move(names)) {}
    std::optional<std::string> nameForDesktopId(const std::string& desktopId) override {
        auto it = names_.find(desktopId);
        return it == names_.end() ? std::nullopt : std::optional(it->second);
    }
    std::optional<std::string> desktopIdForStartupWMClass(const std::string&) override { return std::nullopt; }

private:
    Names names_;
};

WindowDescription described(int32_t pid, const std::string& appId, WindowKind kind, bool skipTaskbar = false) {
    WindowDescription window;
    window.pid = pid;
    window.naming = AppIdentityHints{appId, appId, appId};
    window.kind = kind;
    window.skipTaskbar = skipTaskbar;
    return window;
}

using K = WindowKind;

TEST(WindowRules, NormalDialogAndUntoldWindowsOnTheTaskbarMakeAnOwnerRegular) {
    struct Case {
        WindowKind kind;
        bool skipTaskbar, regular;
    } cases[] = {
        {K::normal, false, true},  {K::dialog, false, true},  {K::untold, false, true}, {K::other, false, false},
        {K::normal, true, false},  {K::dialog, true, false},  {K::untold, true, false}, {K::other, true, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(windowMakesOwnerRegular(described(1, "a", c.kind, c.skipTaskbar)), c.regular)
            << static_cast<int>(c.kind) << " skip=" << c.skipTaskbar;
    }
}

struct AppSummary {
    int32_t pid;
    int policy;
    std::string name;
    std::string bundle;
    bool operator==(const AppSummary&) const = default;
};

std::ostream& operator<<(std::ostream& out, const AppSummary& app) {
    return out << "{" << app.pid << ", " << app.policy << ", " << app.name << ", " << app.bundle << "}";
}

std::vector<AppSummary> summaries(const std::vector<RunningApplication>& apps) {
    std::vector<AppSummary> out;
    for (const RunningApplication& app : apps)
        out.push_back({app.pid, app.activationPolicy, app.localizedName.value_or("-"),
                       app.bundleIdentifier.value_or("-")});
    return out;
}

constexpr int R = kActivationPolicyRegular;
constexpr int A = kActivationPolicyAccessory;

// Each window names its own entry, so the name tells which window an
// application was named after.
TEST(WindowRules, OneApplicationPerProcessNamedAfterItsFirstRegularWindow) {
    EntriesById catalog({{"dialog.desktop", "Dialog"},
                         {"main.desktop", "Main"},
                         {"hidden.desktop", "Hidden"},
                         {"tool.desktop", "Tool"},
                         {"palette.desktop", "Palette"},
                         {"other.desktop", "Other"}});
    struct Case {
        const char* what;
        std::vector<WindowDescription> windows;
        std::vector<AppSummary> apps;
    } cases[] = {
        {"a dialog first, then a normal window: the dialog names it",
         {described(10, "dialog", K::dialog), described(10, "main", K::normal)},
         {{10, R, "Dialog", "dialog"}}},
        {"a skip-taskbar normal window first: the next normal one names it",
         {described(10, "hidden", K::normal, true), described(10, "main", K::normal)},
         {{10, R, "Main", "main"}}},
        {"utility windows only: an accessory named after its first",
         {described(10, "tool", K::other), described(10, "palette", K::other)},
         {{10, A, "Tool", "tool"}}},
        {"a utility first, a normal window later: regular, named after the normal one",
         {described(10, "tool", K::other), described(10, "main", K::normal)},
         {{10, R, "Main", "main"}}},
        {"an untold window counts as normal",
         {described(10, "tool", K::other), described(10, "other", K::untold)},
         {{10, R, "Other", "other"}}},
        {"processes in the order of their first window; no process is no application",
         {described(20, "main", K::normal), described(0, "other", K::normal), described(10, "tool", K::other),
          described(20, "dialog", K::dialog), described(10, "palette", K::other)},
         {{20, R, "Main", "main"}, {10, A, "Tool", "tool"}}},
        {"no windows", {}, {}},
    };
    for (const auto& c : cases) {
        ApplicationNamer namer(catalog);
        EXPECT_EQ(summaries(applicationsOfWindows(c.windows, namer)), c.apps) << c.what;
    }
}

TEST(WindowRules, TheFrontApplicationIsTheOneOfItsWindow) {
    EntriesById catalog(Names{{"tool.desktop", "Tool"}});
    ApplicationNamer namer(catalog);
    EXPECT_EQ(summaries({applicationOfWindow(described(10, "tool", K::other), namer)}),
              (std::vector<AppSummary>{{10, A, "Tool", "tool"}}));
    EXPECT_EQ(summaries({applicationOfWindow(described(10, "tool", K::untold), namer)}),
              (std::vector<AppSummary>{{10, R, "Tool", "tool"}}));
}

TEST(WindowRules, TheWindowSystemsOwnEntryNamesOnlyWhatTheInstalledEntriesDoNot) {
    EntriesById catalog(Names{{"gedit.desktop", "gedit"}});
    WindowDescription window = described(10, "gedit", K::normal);
    window.entryOfWindowSystem = DesktopEntry{"org.gnome.gedit", "Text Editor"};
    {
        ApplicationNamer namer(catalog);
        ApplicationNaming naming = namingOfWindow(window, namer);
        EXPECT_EQ((std::pair(naming.localizedName, naming.bundleIdentifier)),
                  (std::pair<std::optional<std::string>, std::optional<std::string>>("gedit", "gedit")));
    }
    EntriesById none(Names{});
    ApplicationNamer namer(none);
    ApplicationNaming naming = namingOfWindow(window, namer);
    EXPECT_EQ((std::pair(naming.localizedName, naming.bundleIdentifier)),
              (std::pair<std::optional<std::string>, std::optional<std::string>>("Text Editor", "org.gnome.gedit")));
    window.entryOfWindowSystem->name.clear();
    naming = namingOfWindow(window, namer);
    EXPECT_EQ((std::pair(naming.localizedName, naming.bundleIdentifier)),
              (std::pair<std::optional<std::string>, std::optional<std::string>>("gedit", "org.gnome.gedit")))
        << "a nameless entry leaves the class";
}

WindowDescription titled(uint32_t number, int32_t pid, const std::string& title, bool focused = false) {
    WindowDescription window;
    window.number = number;
    window.pid = pid;
    window.title = title;
    window.focused = focused;
    return window;
}

TEST(WindowRules, AnAccessibilityWindowIsTheWindowOfItsProcessWithItsTitle) {
    struct Case {
        const char* what;
        std::vector<WindowDescription> frontToBack;
        int32_t pid;
        std::string title;
        uint32_t expected; // 0: none
    } cases[] = {
        {"same process and title", {titled(1, 10, "Other"), titled(2, 20, "Report")}, 20, "Report", 2},
        {"another process's window of that title is not it", {titled(1, 10, "Report")}, 20, "Report", 0},
        {"same process, another title, among several", {titled(1, 20, "A"), titled(2, 20, "B")}, 20, "C", 0},
        {"two windows of that title: the front one", {titled(5, 20, "Untitled"), titled(6, 20, "Untitled")}, 20,
         "Untitled", 5},
        {"two windows of that title: the focused one before the front one",
         {titled(5, 20, "Untitled"), titled(6, 20, "Untitled", true)}, 20, "Untitled", 6},
        {"the title wins over the focus", {titled(5, 20, "Front", true), titled(6, 20, "Back")}, 20, "Back", 6},
        {"no title match: the process's only window (its title just changed)",
         {titled(1, 10, "Other"), titled(2, 20, "Old title")}, 20, "New title", 2},
        {"no title match among several: the focused one", {titled(1, 20, "A"), titled(2, 20, "B", true)}, 20, "C",
         2},
        {"an empty title matches no empty title among several", {titled(1, 20, ""), titled(2, 20, "B")}, 20, "", 0},
        {"an empty title still finds the only window", {titled(1, 20, "B")}, 20, "", 1},
        {"no process", {titled(1, 0, "A")}, 0, "A", 0},
        {"an empty list", {}, 20, "A", 0},
    };
    for (const auto& c : cases) {
        const WindowDescription* found = windowOfAccessibleWindow(c.frontToBack, c.pid, c.title);
        EXPECT_EQ(found ? found->number : 0, c.expected) << c.what;
    }
}

} // namespace
