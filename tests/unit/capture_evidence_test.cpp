#include "capture/context_evidence.h"
#include "unit/capture_test_trees.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace capture_test;

const char* const kEvidenceKeys[] = {
    "focused_role",     "selected_tab_or_item", "document_chat_email_page_title", "document_path_if_exposed",
    "url",              "visible_excerpt",      "evidence_sources",               "capture_confidence",
    "evidence_fingerprint", "secure_excluded", "privacy_flags",
};

class EvidenceTest : public CaptureTest {
protected:
    Json evidenceFor(Json window, WalkStats* stats = nullptr) {
        install(desktopWithWindow(std::move(window)));
        Json record = axEvidenceForPid(kPid, "Mail", stats);
        expectWhole(record);
        return record;
    }
    static void expectWhole(const Json& record) {
        ASSERT_EQ(record.size(), std::size(kEvidenceKeys)) << record.dump();
        for (const char* key : kEvidenceKeys)
            EXPECT_TRUE(record.contains(key)) << key;
    }
};

std::string repeat(char c, size_t count) { return std::string(count, c); }

Json window(Json children, Json attributes = Json::object()) {
    return el("w", "AXWindow", std::move(attributes), std::move(children));
}

TEST_F(EvidenceTest, NothingFound) {
    Json record = evidenceFor(window(Json::array({el("g", "AXGroup")})));
    EXPECT_EQ(record["focused_role"], "");
    EXPECT_EQ(record["visible_excerpt"], "");
    EXPECT_EQ(record["evidence_sources"], Json::array());
    EXPECT_EQ(record["capture_confidence"].get<double>(), 0.45);
    EXPECT_EQ(record["secure_excluded"], false);
    EXPECT_EQ(record["privacy_flags"], Json::array());
    EXPECT_EQ(record["evidence_fingerprint"], std::to_string(evidenceFingerprint("Mail||||")));
}

TEST_F(EvidenceTest, NoApplicationOrFrontWindowGivesAnEmptyRecord) {
    install(Json::object());
    EXPECT_EQ(axEvidenceForPid(kPid, "Mail"), Json::object());
    install({{"apps", Json::array({{{"pid", kPid}, {"element", {{"id", "app"}, {"has_windows", true}}}}})}});
    EXPECT_EQ(axEvidenceForPid(kPid, "Mail"), Json::object());
}

TEST_F(EvidenceTest, SecureFieldWithholdsTheExcerptAndIsNeverRead) {
    Json children = Json::array({
        el("h", "AXHeading", {{"AXValue", "Account settings"}}),
        el("pw", "AXSecureTextField",
           {{"AXValue", "hunter2"}, {"AXSelectedText", "hunter2"}, {"AXTitle", "hunter2"}, {"AXFocused", true}}),
    });
    Json record = evidenceFor(window(children));
    EXPECT_EQ(record["visible_excerpt"], "");
    EXPECT_EQ(record["secure_excluded"], true);
    EXPECT_EQ(record["privacy_flags"], Json::array({"secure_field"}));
    EXPECT_EQ(record["focused_role"], "AXSecureTextField");
    // Sources, confidence and fingerprint still count the withheld excerpt.
    EXPECT_EQ(record["evidence_sources"], Json::array({"accessibility"}));
    EXPECT_EQ(record["capture_confidence"].get<double>(), std::fma(0.1, 2.0, 0.45));
    EXPECT_EQ(record["evidence_fingerprint"], std::to_string(evidenceFingerprint("Mail||||Account settings")));
    for (const char* text : {"AXValue", "AXSelectedText", "AXTitle", "AXDescription", "AXHelp"})
        EXPECT_FALSE(wasRead("pw", text)) << text;
}

TEST_F(EvidenceTest, SecureSubroleCountsLikeTheRole) {
    Json record = evidenceFor(window(Json::array({el("pw", "AXTextField", {{"AXSubrole", "AXSecureTextField"}})})));
    EXPECT_EQ(record["secure_excluded"], true);
    EXPECT_FALSE(wasRead("pw", "AXSelectedText"));
}

TEST_F(EvidenceTest, EditableTextContributesOnlyItsSelection) {
    Json record = evidenceFor(window(Json::array({
        el("a", "AXTextField", {{"AXValue", "alpha beta gamma"}, {"AXSelectedText", "beta"}, {"AXTitle", "Subject"}}),
        el("b", "AXTextArea", {{"AXValue", "unselected body"}, {"AXFocused", true}}),
    })));
    EXPECT_EQ(record["visible_excerpt"], "beta");
    EXPECT_EQ(record["focused_role"], "AXTextArea");
    EXPECT_FALSE(wasRead("a", "AXValue"));
    EXPECT_FALSE(wasRead("a", "AXTitle"));
    EXPECT_FALSE(wasRead("b", "AXValue"));
}

TEST_F(EvidenceTest, WindowButtonHelpIsDropped) {
    Json record = evidenceFor(window(Json::array({
        el("close", "AXButton", {{"AXTitle", "Close"}, {"AXDescription", "close button"}, {"AXHelp", "Action To CLOSE the window"}}),
        el("save", "AXButton", {{"AXHelp", "Saves the draft"}}),
    })));
    EXPECT_EQ(record["visible_excerpt"], "Close | close button | Saves the draft");
}

TEST_F(EvidenceTest, WindowAddressesAreSortedByKind) {
    struct Case {
        Json attributes;
        std::string title, path, url;
    } cases[] = {
        {{{"AXDocument", "/Users/me/report.txt"}}, "", "/Users/me/report.txt", ""},
        {{{"AXDocument", "file:///tmp/a.txt"}, {"AXURL", "https://example.com/x"}}, "", "file:///tmp/a.txt",
         "https://example.com/x"},
        {{{"AXDocument", "Quarterly memo"}}, "Quarterly memo", "", ""},
        {{{"AXDocument", "http://first.example"}, {"AXURL", "https://second.example"}}, "", "", "http://first.example"},
    };
    for (auto& c : cases) {
        Json record = evidenceFor(window(Json::array(), c.attributes));
        EXPECT_EQ(record["document_chat_email_page_title"], c.title);
        EXPECT_EQ(record["document_path_if_exposed"], c.path);
        EXPECT_EQ(record["url"], c.url);
    }
}

TEST_F(EvidenceTest, ExcerptOrderAndDeduplication) {
    Json record = evidenceFor(window(Json::array({
        el("plain", "AXStaticText", {{"AXValue", "plain text"}}),
        el("dup", "AXStaticText", {{"AXValue", "  plain text\n"}}),
        el("head", "AXHeading", {{"AXValue", "The heading"}}),
        el("menu", "AXMenu", {{"AXTitle", "File menu"}}, Json::array({el("item", "AXStaticText", {{"AXValue", "inside a menu"}})})),
        el("tabs", "AXTabGroup", {},
           Json::array({el("t1", "AXTab", {{"AXTitle", "Overview"}}), el("t2", "AXTab", {{"AXTitle", "Details"}, {"AXSelected", true}})})),
        el("toolbar", "AXToolbar", {{"AXTitle", "Tools"}}),
        el("scroll", "AXScrollArea", {{"AXDescription", "Scroller"}}),
    })));
    EXPECT_EQ(record["selected_tab_or_item"], "Details");
    EXPECT_EQ(record["visible_excerpt"], "Details | The heading | plain text | inside a menu | Overview");
}

TEST_F(EvidenceTest, SelectionNeedsASelectionRoleAndText) {
    Json record = evidenceFor(window(Json::array({
        el("b", "AXButton", {{"AXTitle", "Pressed"}, {"AXSelected", true}}),
        el("r", "AXRow", {{"AXSelected", true}}),
        el("c", "AXCell", {{"AXValue", "Cell text"}, {"AXSelected", true}}),
        el("l", "AXLink", {{"AXTitle", "Second selected"}, {"AXSelected", true}}),
    })));
    EXPECT_EQ(record["selected_tab_or_item"], "Cell text");
    EXPECT_EQ(record["visible_excerpt"], "Cell text | Second selected | Pressed");
}

TEST_F(EvidenceTest, ExcerptIsCutToOneThousand) {
    Json record = evidenceFor(window(Json::array({el("s", "AXStaticText", {{"AXValue", repeat('x', 1500)}})})));
    EXPECT_EQ(record["visible_excerpt"], repeat('x', 1000));
}

TEST_F(EvidenceTest, ElementLimitAndTheOneHundredEightyFirst) {
    // Breadth-first: the window, 60 groups, 60 children of g0, then g1's
    // children, whose last one is element 181.
    Json groups = Json::array();
    for (int g = 0; g < 60; ++g) {
        Json leaves = Json::array();
        for (int l = 0; l < 60; ++l)
            leaves.push_back(el("l" + std::to_string(g) + "_" + std::to_string(l), "AXGroup"));
        groups.push_back(el("g" + std::to_string(g), "AXGroup", {}, leaves));
    }
    groups[1]["AXChildren"][58]["AXTitle"] = "element 180";
    groups[1]["AXChildren"][59]["AXTitle"] = "element 181";
    WalkStats stats;
    Json record = evidenceFor(window(groups), &stats);
    EXPECT_EQ(record["visible_excerpt"], "element 180");
    EXPECT_EQ(stats.visited, kEvidenceMaxElements);
    EXPECT_TRUE(stats.elementLimitReached);
    EXPECT_FALSE(wasVisited("l1_59"));
}

TEST_F(EvidenceTest, SixtyChildrenAndSixLevels) {
    Json children = Json::array();
    for (int i = 0; i < 60; ++i)
        children.push_back(el("c" + std::to_string(i), "AXGroup"));
    children.push_back(el("c60", "AXStaticText", {{"AXValue", "sixty-first child"}}));
    Json chain = el("d7", "AXStaticText", {{"AXValue", "depth seven"}});
    chain = el("d6", "AXStaticText", {{"AXValue", "depth six"}}, Json::array({chain}));
    for (int depth = 5; depth >= 1; --depth)
        chain = el("d" + std::to_string(depth), "AXGroup", {}, Json::array({chain}));
    children[0] = chain;
    Json record = evidenceFor(window(children));
    EXPECT_EQ(record["visible_excerpt"], "depth six");
    EXPECT_FALSE(wasVisited("c60"));
    EXPECT_FALSE(wasRead("d6", "AXChildren"));
    EXPECT_FALSE(wasVisited("d7"));
}

TEST_F(EvidenceTest, DeadlineEndsTheWalkWithWhatWasGathered) {
    Json children = Json::array();
    for (int i = 0; i < 60; ++i)
        children.push_back(el("c" + std::to_string(i), "AXStaticText", {{"AXValue", "text " + std::to_string(i)}}));
    install(desktopWithWindow(window(children)));
    desktop().readDelaySeconds = 0.01;
    WalkStats stats;
    Json record = axEvidenceForPid(kPid, "Mail", &stats);
    expectWhole(record);
    EXPECT_TRUE(stats.deadlineReached);
    EXPECT_GE(stats.visited, 1);
    EXPECT_LT(stats.visited, 10);
}

TEST_F(EvidenceTest, ConfidenceCountsFiveFieldsButNotThePath) {
    struct Case {
        const char* name;
        Json window;
        int count;
    } cases[] = {
        {"path alone", window(Json::array(), {{"AXDocument", "/tmp/a.txt"}}), 0},
        {"document title", window(Json::array(), {{"AXDocument", "Memo"}}), 1},
        {"focused role only", window(Json::array({el("f", "AXTextField", {{"AXFocused", true}})})), 1},
        {"all five",
         window(Json::array({el("t", "AXTab", {{"AXTitle", "Tab"}, {"AXSelected", true}, {"AXFocused", true}})}),
                {{"AXDocument", "Memo"}, {"AXURL", "https://example.com"}}),
         5},
    };
    for (auto& c : cases) {
        Json record = evidenceFor(c.window);
        EXPECT_EQ(record["capture_confidence"].get<double>(), std::fma(0.1, c.count, 0.45)) << c.name;
        EXPECT_NEAR(record["capture_confidence"].get<double>(), 0.45 + 0.1 * c.count, 1e-12) << c.name;
    }
}

TEST_F(EvidenceTest, FingerprintFollowsTheFiveParts) {
    EXPECT_EQ(evidenceFingerprint(""), 14695981039346656037ull);
    EXPECT_EQ(evidenceFingerprint("a"), 0xaf63dc4c8601ec8cull);

    Json first = evidenceFor(window(Json::array({el("s", "AXStaticText", {{"AXValue", "Hello"}})}),
                                    {{"AXDocument", "/tmp/a.txt"}, {"AXURL", "https://example.com"}}));
    EXPECT_EQ(first["evidence_fingerprint"], std::to_string(evidenceFingerprint("Mail|||https://example.com|Hello")));
    // The document path is not part of it.
    Json second = evidenceFor(window(Json::array({el("s", "AXStaticText", {{"AXValue", "Hello"}})}),
                                     {{"AXDocument", "/tmp/b.txt"}, {"AXURL", "https://example.com"}}));
    EXPECT_EQ(first["evidence_fingerprint"], second["evidence_fingerprint"]);
}

TEST_F(EvidenceTest, BooleanAttributeIsTrueOnlyForABooleanTrue) {
    install(desktopWithWindow(window(Json::array(), {{"AXFocused", 1}, {"AXSelected", true}, {"AXEnabled", "true"}})));
    AXRef w = desktop().elementById(kPid, "w");
    EXPECT_FALSE(axBoolAttribute(w, "AXFocused"));
    EXPECT_TRUE(axBoolAttribute(w, "AXSelected"));
    EXPECT_FALSE(axBoolAttribute(w, "AXEnabled"));
    EXPECT_FALSE(axBoolAttribute(w, "AXMissing"));
    EXPECT_FALSE(axBoolAttribute(nullptr, "AXSelected"));
}

} // namespace
