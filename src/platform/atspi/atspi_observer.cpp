#include "platform/atspi/atspi_observer.h"

#include "platform/atspi/atspi_vocabulary.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

class AtspiObserver;

// The listeners are registered once per watched application and kept while
// observers come and go: the observer is rebuilt on every snapshot, and
// registering anew each time would make every application on the bus
// re-read its listener list.
struct ListenerHub {
    GObjectPtr<AtspiEventListener> listener;
    std::string busName; // the application the listeners are registered for
    std::vector<AtspiObserver*> attached;
};

// Never destroyed: an observer held in a global may detach during exit.
ListenerHub& hub() {
    static ListenerHub* instance = new ListenerHub;
    return *instance;
}

void deliver(AtspiEvent* event, void*);

void listenTo(AtspiAccessible* application) {
    ListenerHub& h = hub();
    const std::string busName = atspiBusName(application);
    if (h.listener && h.busName == busName)
        return;
    if (!h.listener)
        h.listener.reset(atspi_event_listener_new(deliver, nullptr, nullptr));
    for (size_t i = 0; !h.busName.empty() && i < kAtspiObservedEventCount; ++i) {
        g_autoptr(GError) error = nullptr;
        atspi_event_listener_deregister(h.listener.get(), kAtspiObservedEvents[i], &error);
    }
    h.busName.clear();
    bool registered = false;
    for (size_t i = 0; i < kAtspiObservedEventCount; ++i)
        registered |= atspiCall(application, [&](GError** error) {
            atspi_event_listener_register_with_app(h.listener.get(), kAtspiObservedEvents[i], nullptr, application,
                                                   error);
        });
    // Nothing registered (a silenced application): the next observer tries again.
    if (registered)
        h.busName = busName;
}

struct Registration {
    std::string path; // the element's object path; empty for the application
    std::string notification;
};

class AtspiObserver final : public AXObserver {
public:
    AtspiObserver(std::shared_ptr<AtspiElement> application, AXObserverCallback callback)
        : application_(std::move(application)), busName_(atspiBusName(application_->accessible())),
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
        listenTo(application_->accessible());
        hub().attached.push_back(this);
        attached_ = true;
    }

    void removeFromRunLoop() override {
        auto& attached = hub().attached;
        attached.erase(std::remove(attached.begin(), attached.end(), this), attached.end());
        attached_ = false;
    }

    // An application registration sees everything of its application; a
    // window registration sees events whose source is that window. Finding the
    // window of any other source would cost bus calls inside the event handler;
    // the application registrations already cover those.
    void handle(AtspiAccessible* source, const std::string& notification) {
        if (busName_ != atspiBusName(source))
            return;
        const std::string path = atspiPath(source);
        for (const auto& registration : registrations_) {
            if (registration.notification != notification)
                continue;
            if (registration.path.empty() || registration.path == path) {
                callback_(wrapAccessible(source), notification);
                return;
            }
        }
    }

private:
    std::shared_ptr<AtspiElement> application_;
    std::string busName_;
    AXObserverCallback callback_;
    std::vector<Registration> registrations_;
    bool attached_ = false;
};

void deliver(AtspiEvent* event, void*) {
    if (!event)
        return;
    const std::string notification = axNotificationForAtspiEvent(event->type ? event->type : "");
    if (!notification.empty() && event->source) {
        // A callback may rebind the observer; only observers still attached get the event.
        auto snapshot = hub().attached;
        for (AtspiObserver* observer : snapshot) {
            auto& attached = hub().attached;
            if (std::find(attached.begin(), attached.end(), observer) != attached.end())
                observer->handle(event->source, notification);
        }
    }
    g_boxed_free(ATSPI_TYPE_EVENT, event);
}

} // namespace

std::unique_ptr<AXObserver> makeAtspiObserver(std::shared_ptr<AtspiElement> application, AXObserverCallback callback) {
    if (!application || !application->accessible())
        return nullptr;
    return std::make_unique<AtspiObserver>(std::move(application), std::move(callback));
}
