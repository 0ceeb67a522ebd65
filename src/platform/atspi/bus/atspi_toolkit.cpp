// The toolkit behind a bus name, asked once per name (unique names are never reused).
#include "platform/atspi/bus/atspi_toolkit.h"

#include "platform/atspi/bus/atspi_calls.h"

#include <glib.h>

#include <map>
#include <optional>
#include <string>

namespace {

// Bus name -> whether its searches cost the square of a list.
std::map<std::string, bool> g_square_searches;

// One property of the application's root; nullopt when it was not answered.
template <typename Read>
std::optional<std::string> applicationText(AtspiAccessible* accessible, Read&& read) {
    gchar* text = nullptr;
    if (!atspiCall(accessible, [&](GError** error) { text = read(accessible, error); }))
        return std::nullopt;
    g_autofree gchar* owned = text;
    return std::string(owned ? owned : "");
}

} // namespace

bool atspiSearchCostsSquareOfLists(AtspiAccessible* accessible) {
    const std::string busName = atspiBusName(accessible);
    if (busName.empty())
        return false;
    if (auto it = g_square_searches.find(busName); it != g_square_searches.end())
        return it->second;
    // A silenced application is not asked, and not remembered either.
    auto name = applicationText(accessible, atspi_accessible_get_toolkit_name);
    if (!name)
        return false;
    bool square = g_ascii_strcasecmp(name->c_str(), "gtk") == 0;
    if (square) {
        // GTK 4 serves AT-SPI itself, without ATK's containers.
        auto version = applicationText(accessible, atspi_accessible_get_toolkit_version);
        if (!version)
            return false;
        square = !version->starts_with("4");
    }
    g_square_searches[busName] = square;
    return square;
}
