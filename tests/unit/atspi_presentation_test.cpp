#include "platform/atspi/vocabulary/atspi_presentation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

// An AT-SPI tree in memory: each element's role, facts and children.
struct RawElement {
    AtspiRole role = ATSPI_ROLE_PANEL;
    AtspiContentFacts facts;
    bool showing = true;
    std::vector<std::string> children;
    bool childrenReadable = true;
    bool editable = false;
};

class Tree {
public:
    explicit Tree(std::map<std::string, RawElement> elements) : elements_(std::move(elements)) {
        source_.children = [this](const std::string& id) -> std::optional<std::vector<std::string>> {
            const auto& element = elements_.at(id);
            if (!element.childrenReadable)
                return std::nullopt;
            return element.children;
        };
        // The same decision the bus side makes from an element's reads.
        source_.placement = [this](const std::string& id) {
            const auto& element = elements_.at(id);
            if (!element.showing)
                return AXPlacement::Hidden;
            AXPlacement placement = mapping(id).placement;
            if (placement == AXPlacement::LayoutOnly && !atspiIsLayoutOnly(element.facts))
                return AXPlacement::Shown;
            return placement;
        };
        source_.holdsText = [this](const std::string& id) { return mapping(id).value == AXValueSource::Text; };
    }
    // Records the children read ahead, and those placed without being read ahead first.
    void recordReadsAhead(std::vector<std::string>& readAhead, std::vector<std::string>& notReadAhead) {
        source_.readAhead = [&readAhead](const std::vector<std::string>& children, size_t from, size_t count,
                                         size_t) {
            readAhead.insert(readAhead.end(), children.begin() + from, children.begin() + from + count);
        };
        source_.placement = [&readAhead, &notReadAhead, place = source_.placement](const std::string& id) {
            if (std::find(readAhead.begin(), readAhead.end(), id) == readAhead.end())
                notReadAhead.push_back(id);
            return place(id);
        };
    }
    std::optional<std::vector<std::string>> children(const std::string& id) const {
        return presentedChildren(id, source_);
    }
    // The element that presents the last one of `path`.
    std::string presenting(const std::vector<std::string>& path) const { return path[presentingIndex(path, source_)]; }
    AXRoleMapping mapping(const std::string& id) const {
        const auto& element = elements_.at(id);
        return axRoleForAtspiRole(element.role, false, false, element.editable);
    }

private:
    std::map<std::string, RawElement> elements_;
    PresentationSource<std::string> source_;
};

RawElement leaf(AtspiRole role) { return {role, {}, true, {}}; }
RawElement box(std::vector<std::string> children, AtspiRole role = ATSPI_ROLE_FILLER) {
    return {role, {}, true, std::move(children)};
}
RawElement editable(AtspiRole role, std::vector<std::string> children = {}) {
    RawElement element{role, {}, true, std::move(children)};
    element.editable = true;
    return element;
}

TEST(AtspiPresentation, LayoutOnlyElementsAreLeftOutAndTheirChildrenPromotedInOrder) {
    Tree tree({
        {"window", box({"filler", "heading", "panel"}, ATSPI_ROLE_FRAME)},
        {"filler", box({"label", "section"})},
        {"section", box({"entry"}, ATSPI_ROLE_SECTION)},
        {"panel", box({"button"}, ATSPI_ROLE_PANEL)},
        {"label", leaf(ATSPI_ROLE_LABEL)},
        {"entry", leaf(ATSPI_ROLE_ENTRY)},
        {"heading", leaf(ATSPI_ROLE_HEADING)},
        {"button", leaf(ATSPI_ROLE_PUSH_BUTTON)},
    });
    EXPECT_EQ(tree.children("window"), (std::vector<std::string>{"label", "entry", "heading", "button"}));
}

TEST(AtspiPresentation, ALayoutElementThatCarriesSomethingStays) {
    struct Case {
        const char* what;
        AtspiContentFacts facts;
    } cases[] = {
        {"name", {.named = true}},
        {"description", {.described = true}},
        {"text", {.hasText = true}},
        {"actions", {.hasActions = true}},
        {"focusable", {.focusable = true}},
    };
    for (const auto& c : cases) {
        RawElement panel = box({"label"}, ATSPI_ROLE_PANEL);
        panel.facts = c.facts;
        Tree tree({{"window", box({"panel"}, ATSPI_ROLE_FRAME)}, {"panel", panel}, {"label", leaf(ATSPI_ROLE_LABEL)}});
        EXPECT_EQ(tree.children("window"), (std::vector<std::string>{"panel"})) << c.what;
    }
}

TEST(AtspiPresentation, AMenuBarAndHiddenElementsAreLeftOutWithEverythingBelow) {
    Tree tree({
        {"window", box({"menubar", "popover", "filler"}, ATSPI_ROLE_FRAME)},
        {"menubar", box({"menu"}, ATSPI_ROLE_MENU_BAR)},
        {"menu", box({"item"}, ATSPI_ROLE_MENU)},
        {"item", leaf(ATSPI_ROLE_MENU_ITEM)},
        {"popover", {ATSPI_ROLE_PANEL, {.named = true}, false, {"hidden-item"}}},
        {"hidden-item", leaf(ATSPI_ROLE_MENU_ITEM)},
        {"filler", box({"text"})},
        {"text", leaf(ATSPI_ROLE_TEXT)},
    });
    EXPECT_EQ(tree.children("window"), (std::vector<std::string>{"text"}));
}

TEST(AtspiPresentation, DeepLayoutNestingStaysWithinTheWalkLimits) {
    // gedit: the text view sits a dozen unnamed boxes below the window.
    std::map<std::string, RawElement> elements{{"window", box({"box0"}, ATSPI_ROLE_FRAME)}};
    for (int i = 0; i < 12; ++i)
        elements["box" + std::to_string(i)] = box({i == 11 ? "view" : "box" + std::to_string(i + 1)});
    elements["view"] = leaf(ATSPI_ROLE_TEXT);
    Tree tree(elements);
    EXPECT_EQ(tree.children("window"), (std::vector<std::string>{"view"}));
}

TEST(AtspiPresentation, PromotionStopsAtItsDepthAndTheListAtSixtyChildren) {
    std::map<std::string, RawElement> elements{{"window", box({"box0"}, ATSPI_ROLE_FRAME)}};
    for (int i = 0; i < kMaxPromotionDepth + 2; ++i)
        elements["box" + std::to_string(i)] = box({"box" + std::to_string(i + 1)});
    elements["box" + std::to_string(kMaxPromotionDepth + 2)] = leaf(ATSPI_ROLE_LABEL);
    EXPECT_EQ(Tree(elements).children("window"),
              (std::vector<std::string>{"box" + std::to_string(kMaxPromotionDepth)}));

    std::vector<std::string> labels;
    std::map<std::string, RawElement> flat;
    for (int i = 0; i < 70; ++i) {
        labels.push_back("l" + std::to_string(i));
        flat[labels.back()] = leaf(ATSPI_ROLE_LABEL);
    }
    flat["window"] = box({"a", "b"}, ATSPI_ROLE_FRAME);
    flat["a"] = box(std::vector<std::string>(labels.begin(), labels.begin() + 35));
    flat["b"] = box(std::vector<std::string>(labels.begin() + 35, labels.end()));
    auto children = Tree(flat).children("window");
    ASSERT_TRUE(children);
    EXPECT_EQ(*children, std::vector<std::string>(labels.begin(), labels.begin() + kMaxPresentedChildren));
}

TEST(AtspiPresentation, UnreadableChildren) {
    RawElement broken = box({"label"});
    broken.childrenReadable = false;
    Tree tree({{"window", box({"broken", "button"}, ATSPI_ROLE_FRAME)},
               {"broken", broken},
               {"label", leaf(ATSPI_ROLE_LABEL)},
               {"button", leaf(ATSPI_ROLE_PUSH_BUTTON)}});
    EXPECT_EQ(tree.children("window"), (std::vector<std::string>{"button"}));
    EXPECT_EQ(tree.children("broken"), std::nullopt);
}

TEST(AtspiPresentation, EditableContentIsEditableTextWhateverItsRole) {
    struct Case {
        AtspiRole role;
        bool singleLine;
        std::string axRole;
        AXValueSource value;
    } cases[] = {
        {ATSPI_ROLE_SECTION, false, "AXTextArea", AXValueSource::Text},   // a contenteditable region
        {ATSPI_ROLE_PARAGRAPH, false, "AXTextArea", AXValueSource::Text}, // a word processor's paragraph
        {ATSPI_ROLE_DOCUMENT_TEXT, false, "AXTextArea", AXValueSource::Text},
        {ATSPI_ROLE_LABEL, true, "AXTextField", AXValueSource::Text},
        {ATSPI_ROLE_ENTRY, true, "AXTextField", AXValueSource::Text},
        {ATSPI_ROLE_PASSWORD_TEXT, true, "AXSecureTextField", AXValueSource::Secret},
    };
    for (const auto& c : cases) {
        AXRoleMapping mapping = axRoleForAtspiRole(c.role, c.singleLine, false, true);
        EXPECT_EQ(mapping.role, c.axRole) << c.role;
        EXPECT_EQ(mapping.value, c.value) << c.role;
        // A password is never part of a text around it: the walk must meet it.
        EXPECT_EQ(mapping.placement, c.value == AXValueSource::Secret ? AXPlacement::Shown : AXPlacement::InText)
            << c.role;
    }
    // Not editable: the role's own row.
    EXPECT_EQ(std::string(axRoleForAtspiRole(ATSPI_ROLE_PARAGRAPH).role), "AXStaticText");
    EXPECT_EQ(axRoleForAtspiRole(ATSPI_ROLE_SECTION).placement, AXPlacement::LayoutOnly);
}

// LibreOffice Writer: the document text (editable, not focused) holds one
// paragraph per line on show, and the paragraph with the caret is the one
// focused, below an unnamed focused panel that is not focusable. Presented as
// one text area that holds the focus, the walk meets it three levels below
// the window instead of one level below every toolbar button.
std::map<std::string, RawElement> writerWindow() {
    return {
        {"window", box({"panel", "toolbar"}, ATSPI_ROLE_FRAME)},
        {"panel", box({"scroll"}, ATSPI_ROLE_PANEL)},
        {"scroll", box({"document"}, ATSPI_ROLE_SCROLL_PANE)},
        {"document", editable(ATSPI_ROLE_DOCUMENT_TEXT, {"p1", "p2", "table", "secret"})},
        {"p1", editable(ATSPI_ROLE_PARAGRAPH, {"link"})},
        {"link", editable(ATSPI_ROLE_LINK)},
        {"p2", editable(ATSPI_ROLE_PARAGRAPH)},
        {"table", box({"cell"}, ATSPI_ROLE_TABLE)},
        {"cell", box({"p3"}, ATSPI_ROLE_TABLE_CELL)},
        {"p3", editable(ATSPI_ROLE_PARAGRAPH)},
        {"secret", editable(ATSPI_ROLE_PASSWORD_TEXT)},
        {"toolbar", box({"button"}, ATSPI_ROLE_TOOL_BAR)},
        {"button", leaf(ATSPI_ROLE_PUSH_BUTTON)},
    };
}

TEST(AtspiPresentation, TheEditablePartsOfAnEditableTextArePartOfIt) {
    Tree tree(writerWindow());
    EXPECT_EQ(tree.children("window"), (std::vector<std::string>{"scroll", "toolbar"}));
    EXPECT_EQ(tree.children("scroll"), (std::vector<std::string>{"document"}));
    EXPECT_EQ(std::string(tree.mapping("document").role), "AXTextArea");
    // What is not editable stays an element of its own, and a password too.
    EXPECT_EQ(tree.children("document"), (std::vector<std::string>{"table", "secret"}));
    // Editable content that is no part of an editable text shows.
    EXPECT_EQ(tree.children("cell"), (std::vector<std::string>{"p3"}));
}

TEST(AtspiPresentation, TheFocusInAPartOfATextIsTheTexts) {
    Tree tree(writerWindow());
    struct Case {
        std::vector<std::string> path;
        std::string presenting;
    } cases[] = {
        {{"window", "panel", "scroll", "document", "p1"}, "document"},
        {{"window", "panel", "scroll", "document", "p1", "link"}, "document"},
        {{"document", "p2"}, "document"},
        {{"window", "panel", "scroll", "document", "table", "cell", "p3"}, "p3"},
        {{"window", "panel", "scroll", "document", "secret"}, "secret"},
        {{"window", "toolbar", "button"}, "button"},
        {{"document"}, "document"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tree.presenting(c.path), c.presenting) << c.path.back();
}

TEST(AtspiPresentation, TextAndFocusFacts) {
    EXPECT_FALSE(atspiTextHasContent(""));
    EXPECT_FALSE(atspiTextHasContent("\xEF\xBF\xBC \xEF\xBF\xBC\n\t"));
    EXPECT_TRUE(atspiTextHasContent("\xEF\xBF\xBC Total"));
    EXPECT_TRUE(atspiTextHasContent("x"));
    EXPECT_EQ(atspiWithoutPlaceholders("Name \xEF\xBF\xBC and \xEF\xBF\xBC"), "Name  and ");
    // WebKit marks the scroll pane and the document as focused as well as the entry.
    EXPECT_FALSE(atspiHoldsKeyboardFocus(true, true));
    EXPECT_TRUE(atspiHoldsKeyboardFocus(true, false));
    EXPECT_FALSE(atspiHoldsKeyboardFocus(false, false));
    // Writer: the focused paragraph is part of the document text, which holds
    // the focus without the focused state; a focused button in it does not.
    EXPECT_TRUE(atspiHoldsKeyboardFocus(false, true, true));
    EXPECT_TRUE(atspiHoldsKeyboardFocus(true, true, true));
    EXPECT_FALSE(atspiHoldsKeyboardFocus(true, true, false));
}

TEST(AtspiPresentation, ChildrenAreReadAheadInGrowingStepsNoFurtherThanTheListNeeds) {
    // A promoted box fills the list on its own: the window's later children
    // are never placed, and only the first few of them were read ahead.
    std::map<std::string, RawElement> elements;
    std::vector<std::string> labels, windowChildren{"filler"};
    for (int i = 0; i < 100; ++i) {
        labels.push_back("label" + std::to_string(i));
        elements[labels.back()] = leaf(ATSPI_ROLE_LABEL);
    }
    for (int i = 0; i < 30; ++i) {
        windowChildren.push_back("group" + std::to_string(i));
        elements[windowChildren.back()] = box({}, ATSPI_ROLE_PANEL);
    }
    elements["filler"] = box(labels);
    elements["window"] = box(windowChildren, ATSPI_ROLE_FRAME);
    const auto unread = Tree(elements).children("window");

    Tree tree(elements);
    std::vector<std::string> readAhead, notReadAhead;
    tree.recordReadsAhead(readAhead, notReadAhead);
    const auto read = tree.children("window");
    ASSERT_TRUE(read);
    EXPECT_EQ(read, unread);
    EXPECT_EQ(read->size(), kMaxPresentedChildren);
    EXPECT_TRUE(notReadAhead.empty()) << notReadAhead.front();
    std::vector<std::string> expected(windowChildren.begin(), windowChildren.begin() + kFirstReadAhead);
    expected.insert(expected.end(), labels.begin(), labels.begin() + kMaxPresentedChildren);
    EXPECT_EQ(readAhead, expected);
}

} // namespace
