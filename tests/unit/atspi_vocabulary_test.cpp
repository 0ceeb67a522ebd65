#include "platform/atspi/atspi_vocabulary.h"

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
