// The address of the document on show below a window.
#include "platform/atspi/searches/atspi_document_address.h"

#include "platform/atspi/elements/atspi_placement.h"
#include "platform/atspi/searches/atspi_searches.h"
#include "platform/atspi/vocabulary/atspi_vocabulary.h"

#include <iterator>

using Element = std::shared_ptr<AtspiElement>;

namespace {

std::string documentAttribute(AtspiAccessible* accessible) {
    for (const char* key : {"DocURL", "URI"}) {
        std::string text = atspiDocumentAttribute(accessible, key);
        if (!text.empty())
            return text;
    }
    return {};
}

const std::vector<AtspiRole>& documentRoles() {
    static const std::vector<AtspiRole> roles(std::begin(kAtspiDocumentRoles), std::end(kAtspiDocumentRoles));
    return roles;
}

// The first `count` showing documents below `root`. A toolkit finds the
// documents by role alone without working out every element's states, so
// they are asked for so and their states read together after. Many
// documents, or only hidden ones while other processes may serve a showing
// one, are searched for by state.
std::vector<Element> showingDocumentsBelow(const Element& root, int count) {
    constexpr size_t kDocumentsListed = 64;
    const AtspiSearchRule showingDocument{{ATSPI_STATE_SHOWING}, documentRoles()};
    auto documents = atspiFindMatches(root, {{}, documentRoles()}, kDocumentsListed);
    if (documents.size() >= kDocumentsListed)
        return atspiFindMatches(root, showingDocument, count);
    atspiReadStates(atspiAccessiblesOf(documents));
    std::vector<Element> showing;
    for (const auto& document : documents)
        if (showing.size() < static_cast<size_t>(count) && document->hasState(ATSPI_STATE_SHOWING))
            showing.push_back(document);
    if (showing.empty() && !documents.empty() && atspiOtherProcessesMayServeBelow(root))
        return atspiFindMatches(root, showingDocument, count);
    return showing;
}

// The first showing document below `root` that is focused, told from the
// search for the focus (which every snapshot makes) where that search saw
// every focused element; nullptr when there is none.
Element focusedDocumentBelow(const Element& root) {
    auto focused = atspiFocusedBelow(root);
    const auto accessibles = atspiAccessiblesOf(focused);
    atspiReadStates(accessibles);
    atspiReadRolesAndProperties(accessibles);
    for (const auto& element : focused) {
        auto role = element->role();
        if (role && atspiRoleIsDocument(*role) && element->hasState(ATSPI_STATE_SHOWING))
            return element;
    }
    if (focused.size() < static_cast<size_t>(kAtspiFocusedMatches) && !atspiOtherProcessesMayServeBelow(root))
        return nullptr;
    auto found = atspiFindMatches(root, {{ATSPI_STATE_FOCUSED, ATSPI_STATE_SHOWING}, documentRoles()}, 1);
    return found.empty() ? nullptr : found.front();
}

std::string firstAddress(const std::vector<Element>& documents) {
    for (const auto& document : documents) {
        std::string address = documentAttribute(document->accessible());
        if (!address.empty())
            return address;
    }
    return {};
}

} // namespace

std::string atspiDocumentAddressBelow(const Element& root) {
    constexpr int kDocumentMatches = 8;
    if (Element focused = focusedDocumentBelow(root)) {
        std::string address = documentAttribute(focused->accessible());
        if (!address.empty())
            return address;
    }
    return firstAddress(showingDocumentsBelow(root, kDocumentMatches));
}
