// The one table of AT-SPI roles and events in the AX vocabulary.
#include "platform/atspi/vocabulary/atspi_vocabulary.h"

#include <algorithm>
#include <iterator>

namespace {

using V = AXValueSource;
constexpr AXPlacement kLayout = AXPlacement::LayoutOnly;
constexpr AXPlacement kOnApplication = AXPlacement::Application;

struct RoleRow {
    AtspiRole atspi;
    AXRoleMapping ax;
};

// The roles capture knows by name; every other role reads as "AXUnknown".
// The multi-line text role is "AXTextArea" here and "AXTextField" when single
// line; an entry tagged as a search box is "AXSearchField".
constexpr RoleRow kRoles[] = {
    {ATSPI_ROLE_PASSWORD_TEXT, {"AXSecureTextField", V::Secret}},
    {ATSPI_ROLE_ENTRY, {"AXTextField", V::Text}},
    {ATSPI_ROLE_EDITBAR, {"AXTextField", V::Text}},
    {ATSPI_ROLE_TEXT, {"AXTextArea", V::Text}},
    {ATSPI_ROLE_TERMINAL, {"AXTextArea", V::Text}},
    {ATSPI_ROLE_HEADING, {"AXHeading", V::OwnText}},
    {ATSPI_ROLE_LABEL, {"AXStaticText", V::OwnText}},
    {ATSPI_ROLE_STATIC, {"AXStaticText", V::OwnText}},
    {ATSPI_ROLE_PARAGRAPH, {"AXStaticText", V::OwnText}},
    {ATSPI_ROLE_CAPTION, {"AXStaticText", V::OwnText}},
    {ATSPI_ROLE_PUSH_BUTTON, {"AXButton", V::None}},
    {ATSPI_ROLE_PUSH_BUTTON_MENU, {"AXMenuButton", V::None}},
    {ATSPI_ROLE_TOGGLE_BUTTON, {"AXCheckBox", V::None}},
    {ATSPI_ROLE_CHECK_BOX, {"AXCheckBox", V::None}},
    {ATSPI_ROLE_RADIO_BUTTON, {"AXRadioButton", V::None}},
    {ATSPI_ROLE_COMBO_BOX, {"AXComboBox", V::None}},
    {ATSPI_ROLE_LINK, {"AXLink", V::None}},
    {ATSPI_ROLE_PAGE_TAB, {"AXTab", V::None}},
    {ATSPI_ROLE_PAGE_TAB_LIST, {"AXTabGroup", V::None}},
    {ATSPI_ROLE_TABLE_ROW, {"AXRow", V::None}},
    {ATSPI_ROLE_TREE_ITEM, {"AXRow", V::None}},
    {ATSPI_ROLE_TABLE_CELL, {"AXCell", V::None}},
    {ATSPI_ROLE_LIST_ITEM, {"AXListItem", V::None}},
    {ATSPI_ROLE_LIST, {"AXList", V::None}},
    {ATSPI_ROLE_LIST_BOX, {"AXList", V::None}},
    {ATSPI_ROLE_TABLE, {"AXTable", V::None}},
    {ATSPI_ROLE_TREE_TABLE, {"AXOutline", V::None}},
    {ATSPI_ROLE_TREE, {"AXOutline", V::None}},
    {ATSPI_ROLE_DOCUMENT_FRAME, {"AXDocument", V::None}},
    {ATSPI_ROLE_DOCUMENT_TEXT, {"AXDocument", V::None}},
    {ATSPI_ROLE_DOCUMENT_EMAIL, {"AXDocument", V::None}},
    {ATSPI_ROLE_DOCUMENT_SPREADSHEET, {"AXDocument", V::None}},
    {ATSPI_ROLE_DOCUMENT_PRESENTATION, {"AXDocument", V::None}},
    {ATSPI_ROLE_DOCUMENT_WEB, {"AXWebArea", V::None}},
    {ATSPI_ROLE_MENU, {"AXMenu", V::None}},
    {ATSPI_ROLE_POPUP_MENU, {"AXMenu", V::None}},
    {ATSPI_ROLE_MENU_BAR, {"AXMenuBar", V::None, kOnApplication}},
    {ATSPI_ROLE_MENU_ITEM, {"AXMenuItem", V::None}},
    {ATSPI_ROLE_CHECK_MENU_ITEM, {"AXMenuItem", V::None}},
    {ATSPI_ROLE_RADIO_MENU_ITEM, {"AXMenuItem", V::None}},
    {ATSPI_ROLE_TOOL_BAR, {"AXToolbar", V::None}},
    {ATSPI_ROLE_SCROLL_PANE, {"AXScrollArea", V::None}},
    {ATSPI_ROLE_SCROLL_BAR, {"AXScrollBar", V::Number}},
    {ATSPI_ROLE_SLIDER, {"AXSlider", V::Number}},
    {ATSPI_ROLE_SPIN_BUTTON, {"AXIncrementor", V::Number}},
    {ATSPI_ROLE_PROGRESS_BAR, {"AXProgressIndicator", V::Number}},
    {ATSPI_ROLE_LEVEL_BAR, {"AXLevelIndicator", V::Number}},
    {ATSPI_ROLE_IMAGE, {"AXImage", V::None}},
    {ATSPI_ROLE_ICON, {"AXImage", V::None}},
    {ATSPI_ROLE_PANEL, {"AXGroup", V::None, kLayout}},
    {ATSPI_ROLE_FILLER, {"AXGroup", V::None, kLayout}},
    {ATSPI_ROLE_SECTION, {"AXGroup", V::None, kLayout}},
    {ATSPI_ROLE_FORM, {"AXGroup", V::None, kLayout}},
    {ATSPI_ROLE_GROUPING, {"AXGroup", V::None, kLayout}},
    {ATSPI_ROLE_FRAME, {"AXWindow", V::None}},
    {ATSPI_ROLE_WINDOW, {"AXWindow", V::None}},
    {ATSPI_ROLE_DIALOG, {"AXWindow", V::None}},
    {ATSPI_ROLE_ALERT, {"AXWindow", V::None}},
    {ATSPI_ROLE_FILE_CHOOSER, {"AXWindow", V::None}},
    {ATSPI_ROLE_REDUNDANT_OBJECT, {"AXGroup", V::None, kLayout}},
    {ATSPI_ROLE_LAYERED_PANE, {"AXGroup", V::None, kLayout}},
    {ATSPI_ROLE_VIEWPORT, {"AXGroup", V::None, kLayout}},
    {ATSPI_ROLE_EMBEDDED, {"AXGroup", V::None, kLayout}},
    {ATSPI_ROLE_APPLICATION, {"AXApplication", V::None}},
};

constexpr AtspiRole kWindowRoles[] = {ATSPI_ROLE_FRAME, ATSPI_ROLE_WINDOW, ATSPI_ROLE_DIALOG, ATSPI_ROLE_ALERT,
                                      ATSPI_ROLE_FILE_CHOOSER};


struct EventRow {
    const char* prefix;
    const char* notification;
};

// Matched by prefix in this order. Of the children changes only removals
// count: a watched element went away.
constexpr EventRow kEvents[] = {
    {"window:activate", "AXFocusedWindowChanged"},
    {"focus:", "AXFocusedUIElementChanged"},
    {"object:state-changed:focused", "AXFocusedUIElementChanged"},
    {"object:state-changed:selected", "AXSelectedChildrenChanged"},
    {"object:selection-changed", "AXSelectedChildrenChanged"},
    {"object:property-change:accessible-name", "AXTitleChanged"},
    {"object:children-changed:remove", "AXUIElementDestroyed"},
};

template <size_t N>
bool contains(const AtspiRole (&roles)[N], AtspiRole role) {
    return std::find(std::begin(roles), std::end(roles), role) != std::end(roles);
}

} // namespace

const AtspiRole kAtspiDocumentRoles[6] = {ATSPI_ROLE_DOCUMENT_WEB,          ATSPI_ROLE_DOCUMENT_FRAME,
                                          ATSPI_ROLE_DOCUMENT_TEXT,         ATSPI_ROLE_DOCUMENT_EMAIL,
                                          ATSPI_ROLE_DOCUMENT_SPREADSHEET, ATSPI_ROLE_DOCUMENT_PRESENTATION};

// Every application on the bus sends these (the listener is not tied to one
// application). Of the children changes only removals are asked for: a page
// that loads adds thousands of elements, and the observer needs none of them
// (the application map's tally of tree changes hears them).
const char* const kAtspiObservedEvents[] = {
    "focus:",
    "object:state-changed:focused",
    "object:state-changed:selected",
    "object:property-change:accessible-name",
    "object:selection-changed",
    "object:children-changed:remove",
    "window:activate",
};
const size_t kAtspiObservedEventCount = std::size(kAtspiObservedEvents);

AXRoleMapping axRoleForAtspiRole(AtspiRole role, bool singleLine, bool searchBox, bool editable) {
    if (role == ATSPI_ROLE_TEXT && singleLine)
        return {"AXTextField", V::Text};
    if (role == ATSPI_ROLE_ENTRY && searchBox)
        return {"AXSearchField", V::Text};
    AXRoleMapping mapping;
    for (const auto& row : kRoles)
        if (row.atspi == role)
            mapping = row.ax;
    if (!editable || mapping.value == V::Secret)
        return mapping;
    // Editable content of any other role (a contenteditable region, a word
    // processor's paragraph): an editable text, shown where it stands unless
    // it is part of an editable text around it.
    if (mapping.value != V::Text)
        mapping = {singleLine ? "AXTextField" : "AXTextArea", V::Text};
    mapping.placement = AXPlacement::InText;
    return mapping;
}

bool atspiActionIsGeneric(std::string_view name) { return name == "doDefault" || name == "showContextMenu"; }

bool atspiIsLayoutOnly(const AtspiContentFacts& facts) {
    return !facts.named && !facts.described && !facts.hasText && !facts.hasActions && !facts.focusable;
}

bool atspiTextHasContent(std::string_view text) {
    // U+FFFC, the object replacement character, stands for each embedded child.
    constexpr std::string_view kObjectReplacement = "\xEF\xBF\xBC";
    for (size_t i = 0; i < text.size();) {
        if (text.substr(i, kObjectReplacement.size()) == kObjectReplacement) {
            i += kObjectReplacement.size();
            continue;
        }
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
            return true;
        ++i;
    }
    return false;
}

std::string atspiWithoutPlaceholders(std::string_view text) {
    constexpr std::string_view kObjectReplacement = "\xEF\xBF\xBC";
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        if (text.substr(i, kObjectReplacement.size()) == kObjectReplacement) {
            i += kObjectReplacement.size();
            continue;
        }
        out += text[i++];
    }
    return out;
}

namespace {

// "22.6 MB", "980 KB": a figure and a unit, as the memory annotation shows it.
bool isMemoryFigure(std::string_view text) {
    const size_t space = text.rfind(' ');
    if (space == std::string_view::npos || space == 0)
        return false;
    const std::string_view unit = text.substr(space + 1);
    if (unit != "B" && unit != "KB" && unit != "MB" && unit != "GB")
        return false;
    const std::string_view figure = text.substr(0, space);
    bool digit = false;
    for (char c : figure) {
        if (c >= '0' && c <= '9')
            digit = true;
        else if (c != '.' && c != ',')
            return false;
    }
    return digit;
}

} // namespace

std::string atspiTabTitle(std::string_view name) {
    constexpr std::string_view kMemoryAnnotation = " - Memory usage - ";
    const size_t at = name.rfind(kMemoryAnnotation);
    if (at == std::string_view::npos || !isMemoryFigure(name.substr(at + kMemoryAnnotation.size())))
        return std::string(name);
    return std::string(name.substr(0, at));
}

bool atspiIsHidden(const AtspiShowingFacts& facts) {
    if (facts.visible)
        return !facts.showing;
    return !facts.showing && !facts.focusable && facts.enabled;
}

bool atspiHoldsKeyboardFocus(bool focusedState, bool focusedDescendant, bool focusInOwnText) {
    return focusedDescendant ? focusInOwnText : focusedState;
}

bool atspiRoleDependsOnLines(AtspiRole role) { return role == ATSPI_ROLE_TEXT; }
bool atspiRoleMayBeSearchBox(AtspiRole role) { return role == ATSPI_ROLE_ENTRY; }
bool atspiRoleIsWindow(AtspiRole role) { return contains(kWindowRoles, role); }
bool atspiRoleIsDocument(AtspiRole role) { return contains(kAtspiDocumentRoles, role); }

std::string axNotificationForAtspiEvent(std::string_view eventType) {
    for (const auto& row : kEvents)
        if (eventType.substr(0, std::char_traits<char>::length(row.prefix)) == row.prefix)
            return row.notification;
    return {};
}

bool atspiEventMayMoveFocus(std::string_view eventType) {
    const std::string notification = axNotificationForAtspiEvent(eventType);
    return notification.empty() || notification == "AXFocusedUIElementChanged";
}
