// Object references in answers, made into accessibles.
#include "platform/atspi/bus/atspi_references.h"

#include <dlfcn.h>

namespace {

using ReferenceReader = AtspiAccessible* (*)(DBusMessageIter*);

ReferenceReader referenceReader() {
    static const auto reader = reinterpret_cast<ReferenceReader>(dlsym(RTLD_DEFAULT, "_atspi_dbus_consume_accessible"));
    return reader;
}

} // namespace

bool atspiReadsReferences() { return referenceReader() != nullptr; }

GObjectPtr<AtspiAccessible> atspiConsumeReference(DBusMessageIter* reference) {
    const ReferenceReader read = referenceReader();
    if (!read || !reference || dbus_message_iter_get_arg_type(reference) != DBUS_TYPE_STRUCT)
        return nullptr;
    return GObjectPtr<AtspiAccessible>(read(reference)); // hands over a reference
}
