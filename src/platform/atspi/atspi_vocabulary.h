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

struct AXRoleMapping {
    const char* role = "AXUnknown";
    AXValueSource value = AXValueSource::None;
};

// `singleLine` only matters for the multi-line text role (a single-line text
// is a text field). `searchBox` marks an entry that its toolkit tagged as a
// search box.
AXRoleMapping axRoleForAtspiRole(AtspiRole role, bool singleLine = false, bool searchBox = false);

// Roles whose single-line state or search tagging changes the AX role.
bool atspiRoleDependsOnLines(AtspiRole role);
bool atspiRoleMayBeSearchBox(AtspiRole role);

// Top-level window roles: the application's children that are AXWindows.
bool atspiRoleIsWindow(AtspiRole role);
// Roles that may carry the document interface with the window's address.
bool atspiRoleIsDocument(AtspiRole role);

// The AX notification an AT-SPI event stands for, "" when it stands for none.
std::string axNotificationForAtspiEvent(std::string_view eventType);
// The AT-SPI event types the observer listens to.
extern const char* const kAtspiObservedEvents[];
extern const size_t kAtspiObservedEventCount;
