#include "capture/title_resolution.h"
#include "unit/capture_test_trees.h"

#include <gtest/gtest.h>

namespace {

using namespace capture_test;

class TitleTest : public CaptureTest {};

std::string repeat(const std::string& unit, int count) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += unit;
    return text;
}

TEST_F(TitleTest, MeaningfulTitleBounds) {
    struct Case {
        std::string text;
        std::string app;
        bool meaningful;
    } cases[] = {
        {"ab", "", false},
        {"abc", "", true},
        {repeat("a", 120), "", true},
        {repeat("a", 121), "", false},
        {"  ab  ", "", false},                 // long enough, but two letters once trimmed
        {"\n\tabc\n", "", true},
        {"mail", "Mail", false},               // the application's own name, any case
        {" MAIL ", "Mail", false},
        {"Mail app", "Mail", true},
        {"\xC3\xA9" "cole", "\xC3\x89" "COLE", false}, // case folding beyond ASCII
        {repeat("\xC3\xA9", 2), "", false},    // 2 units though 4 bytes
        {repeat("\xF0\x9F\x93\x9D", 60), "", true},   // 60 emoji are 120 UTF-16 units
        {repeat("\xF0\x9F\x93\x9D", 61), "", false},  // 122 units
    };
    for (const auto& c : cases)
        EXPECT_EQ(isMeaningfulTitle(c.text, c.app), c.meaningful) << c.text;
}

TEST_F(TitleTest, StringAttributeTextForms) {
    install(desktopWithWindow(el("w", "AXWindow",
                                 {{"AXTitle", "Inbox"},
                                  {"AXValue", 5},
                                  {"AXDescription", 2.5},
                                  {"AXFocused", true},
                                  {"AXHelp", ""},
                                  {"fail", Json::array({"AXSubrole"})}})));
    AXRef window = desktop().elementById(kPid, "w");
    EXPECT_EQ(axStringAttribute(window, "AXTitle"), "Inbox");
    EXPECT_EQ(axStringAttribute(window, "AXValue"), "5");
    EXPECT_EQ(axStringAttribute(window, "AXDescription"), "2.5");
    EXPECT_EQ(axStringAttribute(window, "AXFocused"), "1");
    EXPECT_EQ(axStringAttribute(window, "AXSubrole"), "");
    EXPECT_EQ(axStringAttribute(window, "AXMissing"), "");
    EXPECT_EQ(axStringAttribute(window, "AXChildren"), "");
    EXPECT_EQ(axStringAttribute(nullptr, "AXTitle"), "");
    // Title, value, description; empty ones left out.
    EXPECT_EQ(stringsFromElement(window), "Inbox | 5 | 2.5");
}

TEST_F(TitleTest, ChoiceOrderOfTheFourSources) {
    const Json cgWindow{{"pid", kPid}, {"layer", 0}, {"number", 7}, {"owner", "Mail"}, {"name", "CG name"}};
    const Json focused = el("f", "AXTextField", {{"AXValue", "Focused text"}});
    const Json heading = el("h", "AXHeading", {{"AXValue", "Tree heading"}});
    struct Case {
        const char* name;
        Json window;
        bool withCgName;
        std::string title;
        std::string source;
    } cases[] = {
        {"window title wins", {{"AXTitle", "Inbox"}, {"AXFocusedUIElement", {{"ref", "f"}}}}, true, "Inbox", "window"},
        {"window titled like the app", {{"AXTitle", "MAIL"}}, true, "MAIL", "window"},
        {"window-list name", {{"AXFocusedUIElement", {{"ref", "f"}}}}, true, "CG name", "cg"},
        {"focused element", {{"AXFocusedUIElement", {{"ref", "f"}}}}, false, "Focused text", "focused"},
        {"tree when focused is too short", {{"AXFocusedUIElement", {{"ref", "short"}}}}, false, "Tree heading", "tree"},
        {"nothing", Json::object(), false, "", ""},
    };
    for (auto& c : cases) {
        Json window = el("w", "AXWindow", c.window,
                         c.source == std::string("") ? Json::array()
                                                     : Json::array({focused, heading, el("short", "AXTextField", {{"AXValue", "ab"}})}));
        Json extra = Json::object();
        if (c.withCgName)
            extra["windows"] = Json::array({cgWindow});
        install(desktopWithWindow(window, extra));
        Json record = bestTitleForPid(kPid, "Mail");
        EXPECT_EQ(record["title"], c.title) << c.name;
        EXPECT_EQ(record["title_source"], c.source) << c.name;
    }
}

TEST_F(TitleTest, WindowTitleFallsBackToTheFirstTitledListedWindow) {
    Json app{{"id", "app"},
             {"AXMainWindow", {{"ref", "a"}}},
             {"AXWindows", Json::array({el("a", "AXWindow"), el("b", "AXWindow"), el("c", "AXWindow", {{"AXTitle", "Drafts"}})})}};
    install({{"apps", Json::array({{{"pid", kPid}, {"element", app}}})}});
    EXPECT_EQ(axWindowTitleForPid(kPid), "Drafts");
    EXPECT_EQ(axWindowTitleForPid(999), "");
}

TEST_F(TitleTest, WindowListTitleNeedsOwnerLayerZeroAndName) {
    install({{"windows", Json::array({
                             {{"pid", kPid}, {"layer", 3}, {"name", "Floating"}},
                             {{"pid", 202}, {"layer", 0}, {"name", "Other app"}},
                             {{"pid", kPid}, {"layer", 0}, {"name", ""}},
                             {{"pid", kPid}, {"name", "Document 1"}},
                         })}});
    EXPECT_EQ(cgTitleForPid(kPid), "Document 1");
    install(Json::object());
    EXPECT_EQ(cgTitleForPid(kPid), "");
}

TEST_F(TitleTest, FocusedTextLengthLimits) {
    struct Case {
        std::string text;
        std::string expected;
    } cases[] = {
        {repeat("x", 120), repeat("x", 120)},
        {repeat("x", 121), ""},
        {"ab", ""},
    };
    for (auto& c : cases) {
        install(desktopWithWindow(el("w", "AXWindow", {{"AXFocusedUIElement", {{"ref", "f"}}}},
                                     Json::array({el("f", "AXTextField", {{"AXValue", c.text}})}))));
        EXPECT_EQ(axFocusedTitleForPid(kPid, "Mail"), c.expected);
    }
}

TEST_F(TitleTest, TreeScoresFavourHeadingsAndButtons) {
    struct Case {
        const char* name;
        Json children;
        std::string expected;
    } cases[] = {
        {"heading of 14 (64) beats group text of 60",
         Json::array({el("g", "AXGroup", {{"AXTitle", repeat("g", 60)}}), el("h", "AXHeading", {{"AXValue", "Weekly summary"}})}),
         "Weekly summary"},
        {"button of 10 (30) beats 29 plain characters",
         Json::array({el("g", "AXGroup", {{"AXTitle", repeat("g", 29)}}), el("b", "AXButton", {{"AXTitle", "Send later"}})}),
         "Send later"},
        {"31 plain characters beat a button of 10",
         Json::array({el("b", "AXButton", {{"AXTitle", "Send later"}}), el("g", "AXGroup", {{"AXTitle", repeat("g", 31)}})}),
         repeat("g", 31)},
        {"equal scores: the first in breadth-first order",
         Json::array({el("g", "AXGroup", {}, Json::array({el("deep", "AXStaticText", {{"AXValue", "Second text"}})})),
                      el("s", "AXStaticText", {{"AXValue", "First  text"}})}),
         "First  text"},
        {"application name is not a title", Json::array({el("h", "AXHeading", {{"AXValue", "Mail"}})}), ""},
    };
    for (auto& c : cases) {
        install(desktopWithWindow(el("w", "AXWindow", {}, c.children)));
        EXPECT_EQ(axTreeTitleForPid(kPid, "Mail", kTitleTreeDepth), c.expected) << c.name;
    }
}

TEST_F(TitleTest, TreeVisitsFortyChildrenAndFourLevels) {
    Json children = Json::array();
    for (int i = 0; i < 40; ++i)
        children.push_back(el("c" + std::to_string(i), "AXGroup"));
    children.push_back(el("c40", "AXHeading", {{"AXValue", "Forty-first child"}}));
    // window (0) > d1 > d2 > d3 > d4 > d5: d4 is read but not expanded.
    Json chain = el("d5", "AXHeading", {{"AXValue", "Too deep to see"}});
    for (int depth = 4; depth >= 1; --depth)
        chain = el("d" + std::to_string(depth), "AXGroup", {}, Json::array({chain}));
    children[0] = chain;
    install(desktopWithWindow(el("w", "AXWindow", {}, children)));
    EXPECT_EQ(axTreeTitleForPid(kPid, "Mail", kTitleTreeDepth), "");
    EXPECT_TRUE(wasVisited("c39"));
    EXPECT_FALSE(wasVisited("c40"));
    EXPECT_TRUE(wasVisited("d4"));
    EXPECT_FALSE(wasRead("d4", "AXChildren"));
    EXPECT_FALSE(wasVisited("d5"));
}

TEST_F(TitleTest, TreeWalkStopsAtItsElementBudget) {
    // 40 groups of 40: far more elements than the budget, breadth-first.
    Json groups = Json::array();
    for (int g = 0; g < 40; ++g) {
        Json leaves = Json::array();
        for (int l = 0; l < 40; ++l)
            leaves.push_back(el("l" + std::to_string(g) + "_" + std::to_string(l), "AXGroup"));
        groups.push_back(el("g" + std::to_string(g), "AXGroup", {}, leaves));
    }
    // Element 180 in breadth-first order is visited, element 181 is not.
    const int lastInBudget = kTitleTreeMaxElements - 1 - 41; // index among the leaves
    groups[lastInBudget / 40]["AXChildren"][lastInBudget % 40]["AXTitle"] = "Within the budget";
    groups[(lastInBudget + 1) / 40]["AXChildren"][(lastInBudget + 1) % 40]["AXRole"] = "AXStaticText";
    groups[(lastInBudget + 1) / 40]["AXChildren"][(lastInBudget + 1) % 40]["AXTitle"] = "Beyond the budget, longer";
    install(desktopWithWindow(el("w", "AXWindow", {}, groups)));
    WalkStats stats;
    EXPECT_EQ(axTreeTitleForPid(kPid, "Mail", kTitleTreeDepth, &stats), "Within the budget");
    EXPECT_EQ(stats.visited, kTitleTreeMaxElements);
    EXPECT_TRUE(stats.elementLimitReached);
}

TEST_F(TitleTest, TreeWalkStopsAtItsDeadline) {
    Json children = Json::array();
    for (int i = 0; i < 40; ++i)
        children.push_back(el("c" + std::to_string(i), "AXGroup"));
    install(desktopWithWindow(el("w", "AXWindow", {}, children)));
    // Five reads of 10 ms per element: the budget allows only a few.
    desktop().readDelaySeconds = 0.01;
    WalkStats stats;
    axTreeTitleForPid(kPid, "Mail", kTitleTreeDepth, &stats);
    EXPECT_TRUE(stats.deadlineReached);
    EXPECT_GE(stats.visited, 1);
    EXPECT_LT(stats.visited, 10);
}

TEST_F(TitleTest, TitleRecordCarriesTheEvidence) {
    install(desktopWithWindow(el("w", "AXWindow", {{"AXTitle", "Inbox"}})));
    Json record = bestTitleForPid(kPid, "Mail");
    EXPECT_EQ(record["title"], "Inbox");
    EXPECT_TRUE(record.contains("evidence_fingerprint"));
    EXPECT_EQ(record.size(), 13u);

    install(Json::object());
    EXPECT_EQ(bestTitleForPid(kPid, "Mail"), (Json{{"title", ""}, {"title_source", ""}}));
}

} // namespace
