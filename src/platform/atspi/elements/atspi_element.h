// AT-SPI accessibles behind AXRef.
#pragma once

#include "platform/atspi/bus/atspi_calls.h"
#include "platform/atspi/elements/atspi_children.h"
#include "platform/atspi/elements/atspi_read.h"
#include "platform/atspi/elements/atspi_reads.h"
#include "platform/atspi/vocabulary/atspi_vocabulary.h"
#include "platform/desktop_inspection.h"
#include "util/gobject_ptr.h"

#include <atspi/atspi.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

// One accessible. A child taken from a children list is only an index into
// its parent until its first read, so listing many children costs one call
// and only the children a walk really visits cost more.
class AtspiElement final : public AXElement {
public:
    AtspiElement(GObjectPtr<AtspiAccessible> accessible, bool isApplication);
    AtspiElement(std::shared_ptr<AtspiElement> parent, int index);

    // The accessible, resolved on first use; nullptr when it is gone.
    AtspiAccessible* accessible();
    bool isApplication() const { return isApplication_; }
    // The element it was listed from as a child, once resolved; nullptr for
    // one made otherwise.
    AtspiAccessible* listedBy() const { return listedBy_.get(); }

    // Each read once per snapshot, through the snapshot's reads
    // (atspi_cache.h): an element may outlive the snapshot that made it.
    std::optional<AtspiRole> role();
    // The AX role text; "" when the role cannot be read.
    std::string axRole();
    // The role's row of the vocabulary, with this element's states applied.
    AXRoleMapping mapping();
    std::optional<std::string> name();
    std::optional<std::string> description();
    // False when the state set cannot be read.
    bool hasState(AtspiStateType state);
    bool statesReadable();

private:
    GObjectPtr<AtspiAccessible> accessible_;
    GObjectPtr<AtspiAccessible> listedBy_;
    std::shared_ptr<AtspiElement> parent_;
    int index_ = -1;
    bool resolved_ = false;
    bool isApplication_ = false;
};

std::shared_ptr<AtspiElement> atspiElement(const AXRef& element);
// True when both name the same object on the bus.
bool atspiSameElement(const std::shared_ptr<AtspiElement>& a, const std::shared_ptr<AtspiElement>& b);
// Accessibles kept past the elements that held them, and elements again.
using KeptAccessibles = std::vector<GObjectPtr<AtspiAccessible>>;
KeptAccessibles atspiKeepAccessibles(const std::vector<std::shared_ptr<AtspiElement>>& elements);
std::vector<std::shared_ptr<AtspiElement>> atspiElementsOf(const KeptAccessibles& accessibles);
// The kept accessibles as the reads take them, still held by `accessibles`.
std::vector<AtspiAccessible*> atspiBorrowed(const KeptAccessibles& accessibles);
AXRef wrapAccessible(AtspiAccessible* accessible, bool isApplication = false); // takes a new reference

// What a compositor backend matches an accessibility window to its own
// windows by: the owning process and the window's name. nullopt when the
// window is gone or its process cannot be told.
struct AtspiWindowIdentity {
    int32_t pid = 0;
    std::string title;
};
std::optional<AtspiWindowIdentity> atspiWindowIdentity(const AXRef& window);
