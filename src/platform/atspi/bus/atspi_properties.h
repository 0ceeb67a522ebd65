// An accessible's name, description and child count in one round trip: the
// bus's GetAll of the accessible interface, where each is otherwise a call
// of its own.
#pragma once

#include "platform/atspi/bus/atspi_dbus.h"

#include <dbus/dbus.h>

#include <optional>
#include <string>

// What the answer held; a value missing or of the wrong type stays absent.
struct AtspiProperties {
    std::optional<std::string> name;
    std::optional<std::string> description;
    std::optional<int> childCount;
};

// The values of a GetAll reply (an a{sv}); nullopt when it is not one.
std::optional<AtspiProperties> atspiParseProperties(DBusMessage* reply);

// Places `value` inside the variant of the reply's entry `key`; false when
// the reply is no GetAll answer or holds no such entry.
bool atspiFindProperty(DBusMessage* reply, const char* key, DBusMessageIter* value);

// The GetAll call itself, to send on its own or with others; nullptr when
// there is no memory.
DBusMessagePtr atspiPropertiesCall(const char* busName, const char* path);
