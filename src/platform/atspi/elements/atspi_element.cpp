// One accessible behind AXRef, resolved on first use.
#include "platform/atspi/elements/atspi_element.h"

#include "platform/atspi/vocabulary/atspi_vocabulary.h"

AtspiElement::AtspiElement(GObjectPtr<AtspiAccessible> accessible, bool isApplication)
    : accessible_(std::move(accessible)), resolved_(true), isApplication_(isApplication) {}

AtspiElement::AtspiElement(std::shared_ptr<AtspiElement> parent, int index)
    : parent_(std::move(parent)), index_(index) {}

AtspiAccessible* AtspiElement::accessible() {
    if (!resolved_) {
        resolved_ = true;
        if (AtspiAccessible* parent = parent_ ? parent_->accessible() : nullptr) {
            accessible_ = atspiChildAt(parent, index_);
            listedBy_.reset(static_cast<AtspiAccessible*>(g_object_ref(parent)));
        }
        parent_.reset();
    }
    return accessible_.get();
}

std::optional<AtspiRole> AtspiElement::role() { return atspiRole(accessible()); }

AXRoleMapping AtspiElement::mapping() {
    auto atspi = role();
    if (!atspi)
        return {};
    const bool editable = hasState(ATSPI_STATE_EDITABLE);
    const bool singleLine = (editable || atspiRoleDependsOnLines(*atspi)) && hasState(ATSPI_STATE_SINGLE_LINE);
    const bool searchBox = atspiRoleMayBeSearchBox(*atspi) &&
                           atspiObjectAttribute(accessible(), "xml-roles").find("searchbox") != std::string::npos;
    return axRoleForAtspiRole(*atspi, singleLine, searchBox, editable);
}

std::string AtspiElement::axRole() { return role() ? mapping().role : std::string(); }

std::optional<std::string> AtspiElement::name() { return atspiName(accessible()); }

std::optional<std::string> AtspiElement::description() { return atspiDescription(accessible()); }

bool AtspiElement::statesReadable() { return atspiStates(accessible()) != nullptr; }

bool AtspiElement::hasState(AtspiStateType state) { return atspiHasState(accessible(), state); }

std::shared_ptr<AtspiElement> atspiElement(const AXRef& element) {
    return std::dynamic_pointer_cast<AtspiElement>(element);
}

AXRef wrapAccessible(AtspiAccessible* accessible, bool isApplication) {
    if (!accessible)
        return nullptr;
    g_object_ref(accessible);
    return std::make_shared<AtspiElement>(GObjectPtr<AtspiAccessible>(accessible), isApplication);
}

bool atspiSameElement(const std::shared_ptr<AtspiElement>& a, const std::shared_ptr<AtspiElement>& b) {
    return atspiSameAccessible(a->accessible(), b->accessible());
}

KeptAccessibles atspiKeepAccessibles(const std::vector<std::shared_ptr<AtspiElement>>& elements) {
    KeptAccessibles kept;
    for (const auto& element : elements)
        if (AtspiAccessible* accessible = element->accessible())
            kept.emplace_back(static_cast<AtspiAccessible*>(g_object_ref(accessible)));
    return kept;
}

std::vector<std::shared_ptr<AtspiElement>> atspiElementsOf(const KeptAccessibles& accessibles) {
    std::vector<std::shared_ptr<AtspiElement>> elements;
    for (const auto& accessible : accessibles)
        elements.push_back(atspiElement(wrapAccessible(accessible.get())));
    return elements;
}

std::vector<AtspiAccessible*> atspiBorrowed(const KeptAccessibles& accessibles) {
    std::vector<AtspiAccessible*> borrowed;
    for (const auto& accessible : accessibles)
        borrowed.push_back(accessible.get());
    return borrowed;
}

std::optional<AtspiWindowIdentity> atspiWindowIdentity(const AXRef& window) {
    auto element = atspiElement(window);
    AtspiAccessible* accessible = element ? element->accessible() : nullptr;
    if (!accessible)
        return std::nullopt;
    const int32_t pid = atspiProcessOf(accessible);
    if (pid <= 0)
        return std::nullopt;
    return AtspiWindowIdentity{pid, element->name().value_or(std::string())};
}
