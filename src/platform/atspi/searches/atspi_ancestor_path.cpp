// The path from an element up to an ancestor, carried to the next snapshot.
#include "platform/atspi/searches/atspi_ancestor_path.h"

#include "platform/atspi/searches/atspi_focus_carry.h"

#include <algorithm>

using Element = std::shared_ptr<AtspiElement>;

namespace {

Element parentOf(const Element& element) {
    GObjectPtr<AtspiAccessible> parent = atspiParent(element->accessible());
    return parent ? atspiElement(wrapAccessible(parent.get())) : nullptr;
}

// Whether the ancestors on `path` (from an element up) are the first of
// those carried for it, so keeping them would tell nothing new.
bool carriedAlong(const std::vector<Element>& path, const KeptAccessibles& carried) {
    if (path.size() - 1 > carried.size())
        return false;
    for (size_t i = 1; i < path.size(); ++i)
        if (!atspiSameAccessible(path[i]->accessible(), carried[i - 1].get()))
            return false;
    return true;
}

} // namespace

std::vector<Element> atspiPathDownTo(const Element& root, const Element& below) {
    constexpr int kMaxAncestors = 64;
    const KeptAccessibles carried = atspiCarriedAncestors(below->accessible());
    std::vector<AtspiAccessible*> ahead{below->accessible()};
    for (AtspiAccessible* ancestor : atspiBorrowed(carried))
        ahead.push_back(ancestor);
    atspiReadStatesRolesAndProperties(ahead);
    std::vector<Element> path{below};
    for (int i = 0; i < kMaxAncestors; ++i) {
        if (atspiSameElement(path.back(), root)) {
            path.back() = root;
            if (!carriedAlong(path, carried))
                atspiCarryAncestors(below->accessible(),
                                    atspiKeepAccessibles(std::vector<Element>(path.begin() + 1, path.end())));
            std::reverse(path.begin(), path.end());
            return path;
        }
        // What tells the element that presents `below` (the states and role
        // of each on the way) comes with the parent in one round trip.
        atspiReadStatesRolesAndProperties({path.back()->accessible()});
        Element parent = parentOf(path.back());
        if (!parent)
            return {};
        path.push_back(parent);
    }
    return {};
}
