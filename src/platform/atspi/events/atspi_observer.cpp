// Event listeners on the accessibility bus, filtered to the bound application.
#include "platform/atspi/events/atspi_observer.h"

#include "platform/atspi/bus/atspi_connection.h"
#include "platform/atspi/bus/atspi_process.h"
#include "platform/atspi/vocabulary/atspi_vocabulary.h"

#include <algorithm>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

class AtspiObserver;

// As many sources of the latest focus events as are kept for asking.
constexpr size_t kFocusEventsKept = 64;
// As many elements that last gained the focus: more than one element can
// keep the focused state, and the newest gain says which the user is in.
constexpr size_t kFocusGainsKept = 8;

// One listener for every application, registered once and kept for the life
// of the process; each observer picks its application's events itself.
//
// Listeners registered for one application are not usable: libatspi compares
// every event against the registered application's bus name through that
// application object, which it disposes when the application leaves the bus,
// so the first event after an application quits crashes the process. And an
// observer is rebuilt on every snapshot; registering anew each time would make
// every application on the bus re-read its listener list.
struct ListenerHub {
    GObjectPtr<AtspiEventListener> listener;
    bool registered = false;
    bool focusEventsHeard = false; // every event type that may move the focus is registered
    uint64_t focusEventsDelivered = 0;
    std::deque<std::string> focusEventSources; // of the latest focus events, oldest first
    std::deque<GObjectPtr<AtspiAccessible>> focusGains; // newest first
    std::vector<AtspiObserver*> attached;
};

// Never destroyed: an observer held in a global may detach during exit.
ListenerHub& hub() {
    static ListenerHub* instance = new ListenerHub;
    return *instance;
}

void deliver(AtspiEvent* event, void*);

void listenOnce() {
    ListenerHub& h = hub();
    if (h.registered)
        return;
    if (!h.listener)
        h.listener.reset(atspi_event_listener_new(deliver, nullptr, nullptr));
    bool registered = false;
    bool focusHeard = true;
    for (size_t i = 0; i < kAtspiObservedEventCount; ++i) {
        g_autoptr(GError) error = nullptr;
        const bool listening =
            atspi_event_listener_register(h.listener.get(), kAtspiObservedEvents[i], &error) && !error;
        registered |= listening;
        focusHeard &= listening || !atspiEventMayMoveFocus(kAtspiObservedEvents[i]);
    }
    // Nothing registered (no registry yet): the next observer tries again.
    h.registered = registered;
    h.focusEventsHeard = registered && focusHeard;
}

// Registered again by the next observer, on the new bus; what was heard on
// the old one is no answer there.
void forgetBus() {
    ListenerHub& h = hub();
    if (h.registered)
        for (size_t i = 0; i < kAtspiObservedEventCount; ++i)
            atspi_event_listener_deregister(h.listener.get(), kAtspiObservedEvents[i], nullptr);
    h.registered = false;
    h.focusEventsHeard = false;
    h.focusEventSources.clear();
    h.focusGains.clear();
}
[[maybe_unused]] const bool g_forgets_bus = atspiOnBusChange(forgetBus);

struct Registration {
    std::string path; // the element's object path; empty for the application
    std::string notification;
};

class AtspiObserver final : public AXObserver {
public:
    AtspiObserver(int32_t pid, std::shared_ptr<AtspiElement> application, AXObserverCallback callback)
        : pid_(pid), application_(std::move(application)), busName_(atspiBusName(application_->accessible())),
          callback_(std::move(callback)) {}
    ~AtspiObserver() override { removeFromRunLoop(); }

    int addNotification(const AXRef& element, const std::string& notification) override {
        auto atspi = atspiElement(element);
        AtspiAccessible* accessible = atspi ? atspi->accessible() : nullptr;
        if (!accessible || busName_ != atspiBusName(accessible))
            return kAXErrorFailure;
        registrations_.push_back({atspi->isApplication() ? std::string() : atspiPath(accessible), notification});
        return kAXErrorSuccess;
    }

    void addToRunLoop() override {
        if (attached_)
            return;
        listenOnce();
        hub().attached.push_back(this);
        attached_ = true;
    }

    void removeFromRunLoop() override {
        auto& attached = hub().attached;
        attached.erase(std::remove(attached.begin(), attached.end(), this), attached.end());
        attached_ = false;
    }

    // An application registration sees everything of its application, also
    // what the processes embedded in it (a web view's web process) report; a
    // window registration sees events whose source is that window. Finding the
    // window of any other source would cost bus calls inside the event handler;
    // the application registrations already cover those.
    void handle(AtspiAccessible* source, const std::string& notification) {
        const bool own = busName_ == atspiBusName(source);
        if (!own && !isEmbedded(source))
            return;
        const std::string path = own ? atspiPath(source) : std::string();
        for (const auto& registration : registrations_) {
            if (registration.notification != notification)
                continue;
            if (registration.path.empty() || (own && registration.path == path)) {
                callback_(wrapAccessible(source), notification);
                return;
            }
        }
    }

private:
    bool isEmbedded(AtspiAccessible* source) {
        const std::string busName = atspiBusName(source);
        if (auto it = embedded_.find(busName); it != embedded_.end())
            return it->second;
        const int32_t process = atspiProcessOf(source);
        const bool embedded = process > 0 && process != pid_ && processDescendsFrom(process, pid_);
        embedded_[busName] = embedded;
        return embedded;
    }

    int32_t pid_;
    std::shared_ptr<AtspiElement> application_;
    std::string busName_;
    AXObserverCallback callback_;
    std::vector<Registration> registrations_;
    std::map<std::string, bool> embedded_; // bus name -> serves part of this application
    bool attached_ = false;
};

// Events of a bus name that has left carry a source without an application.
bool deliverable(const AtspiEvent* event) {
    return event && event->type && event->source && *atspiBusName(event->source);
}

// A source that cannot be named is kept as one that matches no element.
void noteFocusEvent(const AtspiEvent* event) {
    ListenerHub& h = hub();
    ++h.focusEventsDelivered;
    h.focusEventSources.push_back(deliverable(event) ? atspiObjectName(event->source) : std::string());
    if (h.focusEventSources.size() > kFocusEventsKept)
        h.focusEventSources.pop_front();
}

bool gainsFocus(const AtspiEvent& event) {
    const std::string_view type = event.type;
    return type == "focus:" || (type == "object:state-changed:focused" && event.detail1 == 1);
}

void noteFocusGain(const AtspiEvent* event) {
    if (!deliverable(event) || !gainsFocus(*event))
        return;
    auto& gains = hub().focusGains;
    gains.emplace_front(GObjectPtr<AtspiAccessible>(static_cast<AtspiAccessible*>(g_object_ref(event->source))));
    if (gains.size() > kFocusGainsKept)
        gains.pop_back();
}

void deliver(AtspiEvent* event, void*) {
    if (!event || !event->type || atspiEventMayMoveFocus(event->type))
        noteFocusEvent(event);
    noteFocusGain(event);
    if (deliverable(event) && !hub().attached.empty()) {
        const std::string notification = axNotificationForAtspiEvent(event->type);
        // A callback may rebind the observer; only observers still attached get the event.
        auto snapshot = hub().attached;
        for (AtspiObserver* observer : snapshot) {
            if (notification.empty())
                break;
            auto& attached = hub().attached;
            if (std::find(attached.begin(), attached.end(), observer) != attached.end())
                observer->handle(event->source, notification);
        }
    }
    if (event)
        g_boxed_free(ATSPI_TYPE_EVENT, event);
}

} // namespace

std::optional<uint64_t> atspiFocusEventsSoFar() {
    if (!hub().focusEventsHeard)
        return std::nullopt;
    return hub().focusEventsDelivered;
}

std::optional<std::vector<std::string>> atspiFocusEventSourcesSince(uint64_t mark) {
    const ListenerHub& h = hub();
    if (!h.focusEventsHeard || mark > h.focusEventsDelivered || h.focusEventsDelivered - mark > h.focusEventSources.size())
        return std::nullopt;
    const auto since = static_cast<std::ptrdiff_t>(h.focusEventsDelivered - mark);
    return std::vector<std::string>(h.focusEventSources.end() - since, h.focusEventSources.end());
}

std::vector<AtspiAccessible*> atspiLatestFocusGains() {
    std::vector<AtspiAccessible*> gains;
    for (const auto& gain : hub().focusGains)
        gains.push_back(gain.get());
    return gains;
}

std::unique_ptr<AXObserver> makeAtspiObserver(int32_t pid, std::shared_ptr<AtspiElement> application,
                                              AXObserverCallback callback) {
    if (pid <= 0 || !application || !application->accessible())
        return nullptr;
    return std::make_unique<AtspiObserver>(pid, std::move(application), std::move(callback));
}
