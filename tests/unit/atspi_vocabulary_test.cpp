#include "platform/atspi/vocabulary/atspi_vocabulary.h"

#include <gtest/gtest.h>

namespace {

TEST(AtspiVocabulary, RolesThatDependOnTheElement) {
    struct Case {
        AtspiRole role;
        bool singleLine;
        bool searchBox;
        std::string axRole;
        AXValueSource value;
    } cases[] = {
        {ATSPI_ROLE_TEXT, true, false, "AXTextField", AXValueSource::Text},
        {ATSPI_ROLE_TEXT, false, false, "AXTextArea", AXValueSource::Text},
        {ATSPI_ROLE_ENTRY, false, true, "AXSearchField", AXValueSource::Text},
        {ATSPI_ROLE_ENTRY, false, false, "AXTextField", AXValueSource::Text},
        {ATSPI_ROLE_PASSWORD_TEXT, true, false, "AXSecureTextField", AXValueSource::Secret},
        {ATSPI_ROLE_LABEL, false, false, "AXStaticText", AXValueSource::OwnText},
        {ATSPI_ROLE_HEADING, false, false, "AXHeading", AXValueSource::OwnText},
        {ATSPI_ROLE_PAGE_TAB, false, false, "AXTab", AXValueSource::None},
        {ATSPI_ROLE_DOCUMENT_WEB, false, false, "AXWebArea", AXValueSource::None},
        {ATSPI_ROLE_RULER, false, false, "AXUnknown", AXValueSource::None},
    };
    for (const auto& c : cases) {
        AXRoleMapping mapping = axRoleForAtspiRole(c.role, c.singleLine, c.searchBox);
        EXPECT_EQ(mapping.role, c.axRole) << c.role;
        EXPECT_EQ(mapping.value, c.value) << c.role;
    }
}

TEST(AtspiVocabulary, ElementsThatDoNotShow) {
    struct Case {
        AtspiShowingFacts facts;
        bool hidden;
        const char* what;
    } cases[] = {
        {{true, true, false, true}, false, "visible and showing"},
        {{true, false, false, true}, true, "visible, not showing: a closed popover, a background tab"},
        {{true, false, true, false}, true, "not showing whatever else it is"},
        {{false, true, false, true}, false, "showing"},
        {{false, false, false, true}, true, "enabled but neither visible nor showing: an unused toolbar button"},
        {{false, false, true, true}, false, "focusable: WebKit's scroll pane"},
        {{false, false, false, false}, false, "no state at all: WebKit's embedding fillers"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(atspiIsHidden(c.facts), c.hidden) << c.what;
}

TEST(AtspiVocabulary, GenericActionsDoNotKeepAContainer) {
    for (const char* name : {"doDefault", "showContextMenu"})
        EXPECT_TRUE(atspiActionIsGeneric(name)) << name;
    for (const char* name : {"click", "activate", "press", "", "showcontextmenu"})
        EXPECT_FALSE(atspiActionIsGeneric(name)) << name;
}

TEST(AtspiVocabulary, TabTitleLeavesOutTheMemoryFigure) {
    struct Case {
        const char* name;
        const char* title;
    } cases[] = {
        {"Second sheet - Memory usage - 22.6 MB", "Second sheet"},
        {"Big - Memory usage - 1,024 KB", "Big"},
        {"A - Memory usage - B - Memory usage - 3 GB", "A - Memory usage - B"},
        {"Plain title", "Plain title"},
        {"Talk - Memory usage - soon", "Talk - Memory usage - soon"},
        {"Notes - Memory usage - 22.6 MiB", "Notes - Memory usage - 22.6 MiB"},
        {"Notes - Memory usage -  MB", "Notes - Memory usage -  MB"},
        {" - Memory usage - 5 MB", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(atspiTabTitle(c.name), c.title) << c.name;
}

TEST(AtspiVocabulary, EventsAndTheNotificationsTheyStandFor) {
    struct Case {
        const char* event;
        std::string notification;
    } cases[] = {
        {"window:activate", "AXFocusedWindowChanged"},
        {"window:deactivate", ""},
        {"focus:", "AXFocusedUIElementChanged"},
        {"object:state-changed:focused", "AXFocusedUIElementChanged"},
        {"object:state-changed:selected", "AXSelectedChildrenChanged"},
        {"object:state-changed:showing", ""},
        {"object:selection-changed", "AXSelectedChildrenChanged"},
        {"object:property-change:accessible-name", "AXTitleChanged"},
        {"object:property-change:accessible-description", ""},
        {"object:children-changed:remove", "AXUIElementDestroyed"},
        {"object:children-changed:add", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(axNotificationForAtspiEvent(c.event), c.notification) << c.event;
}

TEST(AtspiVocabulary, EveryObservedEventCanStandForANotification) {
    for (size_t i = 0; i < kAtspiObservedEventCount; ++i) {
        std::string event = kAtspiObservedEvents[i];
        EXPECT_FALSE(axNotificationForAtspiEvent(event).empty()) << event;
    }
}

} // namespace
