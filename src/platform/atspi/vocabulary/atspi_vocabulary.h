// AT-SPI roles and events in the AX vocabulary that capture speaks: the one
// mapping table of the Linux desktop. Pure lookups, no bus calls.
#pragma once

#include <atspi/atspi.h>

#include <string>
#include <string_view>

// Where an element's AXValue comes from.
enum class AXValueSource {
    None,    // no value
    OwnText, // the accessible's name is its text: presented as AXValue, AXTitle stays empty
    Text,    // the text interface's contents
    Number,  // the value interface's current value
    Secret,  // a password: never read
};

// Where an element shows in the AX tree. The AT-SPI tree is shaped unlike the
// one the capture rules were written for, and is presented the same way.
enum class AXPlacement {
    Shown,      // among its parent's AXChildren
    LayoutOnly, // left out when it carries nothing (no name, description, text
                // or actions, not focusable), its children promoted into its parent
    Application, // an in-window menu bar: on the application element (AXMenuBar),
                 // never among a window's children, nor are its menus and items
    Hidden,      // visible but not showing (a closed popover, the page of
                 // another tab): left out with
                 // everything below it, as macOS leaves out what is not shown
    InText       // editable content: shown, but below an element presented as
                 // editable text it is part of that text (a word processor's
                 // paragraph in its document), left out with everything below
                 // it; its focus and selection are the text's, as a macOS text
                 // area has no elements for its paragraphs
};

struct AXRoleMapping {
    const char* role = "AXUnknown";
    AXValueSource value = AXValueSource::None;
    AXPlacement placement = AXPlacement::Shown;
};

// `singleLine` only matters for the multi-line text role (a single-line text
// is a text field). `searchBox` marks an entry that its toolkit tagged as a
// search box. `editable` (the editable state) presents any element but a
// password as editable text, so its contents are never read, only a selection,
// and places it in the text of an editable parent.
AXRoleMapping axRoleForAtspiRole(AtspiRole role, bool singleLine = false, bool searchBox = false,
                                 bool editable = false);

// What decides whether a layout-only element is left out.
struct AtspiContentFacts {
    bool named = false;
    bool described = false;
    bool hasText = false;    // text other than embedded-object placeholders and white space
    bool hasActions = false;
    bool focusable = false;
};
// Actions a toolkit gives every element, a layout container too (Chromium
// gives each of its views "doDefault" and "showContextMenu"): they do not make
// a container something the user acts on.
bool atspiActionIsGeneric(std::string_view name);
// True when an element of a layout-only role carries nothing and is left out.
bool atspiIsLayoutOnly(const AtspiContentFacts& facts);
// True when `text` holds more than embedded-object placeholders and white space.
bool atspiTextHasContent(std::string_view text);
// The text without the placeholders that stand for embedded children.
std::string atspiWithoutPlaceholders(std::string_view text);
// A tab's name as the tab shows it: the page's title. Chromium appends the
// memory its page uses (" - Memory usage - 22.6 MB"), a figure that moves by
// itself and is never on the tab.
std::string atspiTabTitle(std::string_view name);
// What decides whether an element shows at all.
struct AtspiShowingFacts {
    bool visible = false;
    bool showing = false;
    bool focusable = false;
    bool enabled = false; // enabled or sensitive: the element reports its states
};
// Hidden: visible but not showing (inside something closed: a popover,
// another tab's page), or reporting its states (enabled) without being
// visible, showing or focusable: Chromium keeps unused toolbar buttons, side
// panels and bookmarks in the tree that way, GTK its unmapped widgets. WebKit
// reports no state at all on the fillers that embed its web process and
// leaves visible off its focusable scroll pane; both show.
bool atspiIsHidden(const AtspiShowingFacts& facts);
// An element holds the keyboard focus when it has the focused state and no
// descendant has it too (toolkits mark the focus's containers as focused), or
// when the focused descendant is part of its text (`focusInOwnText`: Writer
// marks the paragraph with the caret as focused, never its document).
bool atspiHoldsKeyboardFocus(bool focusedState, bool focusedDescendant, bool focusInOwnText = false);

// Roles whose single-line state or search tagging changes the AX role.
bool atspiRoleDependsOnLines(AtspiRole role);
bool atspiRoleMayBeSearchBox(AtspiRole role);

// Top-level window roles: the application's children that are AXWindows.
bool atspiRoleIsWindow(AtspiRole role);
// Roles that may carry the document interface with the window's address.
bool atspiRoleIsDocument(AtspiRole role);
extern const AtspiRole kAtspiDocumentRoles[6];

// The AX notification an AT-SPI event stands for, "" when it stands for none.
std::string axNotificationForAtspiEvent(std::string_view eventType);
// False only for the observed events that tell of something other than a
// change of the focused state.
bool atspiEventMayMoveFocus(std::string_view eventType);
// The AT-SPI event types the observer listens to.
extern const char* const kAtspiObservedEvents[];
extern const size_t kAtspiObservedEventCount;
