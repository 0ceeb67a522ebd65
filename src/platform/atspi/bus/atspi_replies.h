// Answers of the accessible interface read straight from the bus, for the
// calls that are asked of many elements at once (see atspiAskTogether).
#pragma once

#include <dbus/dbus.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

// The state set of a GetState answer (two 32-bit words, bit n for state n);
// nullopt for an error or anything that is not one.
std::optional<uint64_t> atspiParseStates(DBusMessage* reply);

// The role of a GetRole answer; nullopt for an error or anything else.
std::optional<uint32_t> atspiParseRole(DBusMessage* reply);

// Bounds on what one answer's texts may hold, whatever the application sends:
// a name, a description or an attribute's name (a window's texts are read up
// to as much), and a text's range (asked for at most 8192 characters) or an
// attribute's value (a document's address among them). A text beyond its
// bound is cut there, never inside a character.
inline constexpr size_t kAtspiMostNameBytes = 4096;
inline constexpr size_t kAtspiMostTextBytes = 32 * 1024;
// An element's attributes beyond this many are left out.
inline constexpr size_t kAtspiMostAttributes = 256;

// `text` (nullptr: empty) up to `most` bytes.
std::string atspiBoundedText(const char* text, size_t most);

// The text of a text's GetText answer, up to kAtspiMostTextBytes; nullopt
// for an error or anything else.
std::optional<std::string> atspiParseText(DBusMessage* reply);

// The 32-bit integer of a property's Get answer (one variant holding it);
// nullopt for an error or anything else.
std::optional<int32_t> atspiParseIntProperty(DBusMessage* reply);

// The name -> value pairs of a GetAttributes answer (an a{ss}); nullopt for
// an error or anything else.
std::optional<std::map<std::string, std::string>> atspiParseAttributes(DBusMessage* reply);

// The x, y, width and height of a component's GetExtents answer; nullopt
// for an error or anything else.
std::optional<std::array<int32_t, 4>> atspiParseExtents(DBusMessage* reply);

// Hands each object reference of a GetChildren answer (an a(so)), in order,
// to `take`, positioned on the reference; false for an error or anything
// that is not one, and as soon as `take` refuses one.
bool atspiEachReference(DBusMessage* reply, const std::function<bool(DBusMessageIter*)>& take);
