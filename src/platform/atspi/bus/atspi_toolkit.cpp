// The toolkit behind a bus name, asked once per name: a bus never hands a
// unique name out twice, though a new bus starts the names again.
#include "platform/atspi/bus/atspi_toolkit.h"

#include "platform/atspi/bus/atspi_calls.h"
#include "platform/atspi/bus/atspi_connection.h"
#include "platform/atspi/bus/atspi_replies.h"

#include <glib.h>

#include <map>
#include <optional>
#include <string>

namespace {

// Bus name -> whether GTK 2 or 3 serves it through ATK.
std::map<std::string, bool> g_through_atk;
[[maybe_unused]] const bool g_forgets_names = atspiOnBusChange([] { g_through_atk.clear(); });

// One property of the application's root; nullopt when it was not answered.
template <typename Read>
std::optional<std::string> applicationText(AtspiAccessible* accessible, Read&& read) {
    gchar* text = nullptr;
    if (!atspiCall(accessible, [&](GError** error) { text = read(accessible, error); }))
        return std::nullopt;
    g_autofree gchar* owned = text;
    return atspiBoundedText(owned, kAtspiMostNameBytes);
}

bool gtkThroughAtk(AtspiAccessible* accessible) {
    const std::string busName = atspiBusName(accessible);
    if (busName.empty())
        return false;
    if (auto it = g_through_atk.find(busName); it != g_through_atk.end())
        return it->second;
    // A silenced application is not asked, and not remembered either.
    auto name = applicationText(accessible, atspi_accessible_get_toolkit_name);
    if (!name)
        return false;
    bool throughAtk = g_ascii_strcasecmp(name->c_str(), "gtk") == 0;
    if (throughAtk) {
        // GTK 4 serves AT-SPI itself, without ATK's containers.
        auto version = applicationText(accessible, atspi_accessible_get_toolkit_version);
        if (!version)
            return false;
        throughAtk = !version->starts_with("4");
    }
    g_through_atk[busName] = throughAtk;
    return throughAtk;
}

} // namespace

bool atspiSearchCostsSquareOfLists(AtspiAccessible* accessible) { return gtkThroughAtk(accessible); }

bool atspiHidesScrolledViewports(AtspiAccessible* accessible) { return gtkThroughAtk(accessible); }
