// A private accessibility bus (its own dbus-daemon) and applications on it
// that answer the AT-SPI calls of a scripted tree, as a toolkit would: for
// the read layer's tests, with the faults a real application shows on cue
// (it stops answering, an element dies).
#pragma once

#include <gio/gio.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

// A bus daemon of its own, ended (and waited for) with the object.
class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // Empty when the daemon could not be started.
    const std::string& address() const { return address_; }
    // True while the daemon this started is still running.
    bool running() const;

private:
    pid_t pid_ = -1;
    std::string address_;
};

constexpr const char* kScriptedRootPath = "/org/a11y/atspi/accessible/root";

// One object of a scripted application.
struct ScriptedNode {
    std::string name;
    uint32_t role = 0;
    // Each child as (bus name, path); an empty bus name is the application's own.
    std::vector<std::pair<std::string, std::string>> children;
    std::pair<std::string, std::string> parent; // empty bus name: the application's own
    bool collection = false; // answers collection queries for its children
    uint64_t states = 0;     // bit n for AT-SPI state n
    // Its collection queries match children by their states (all of those
    // asked, or none of them); otherwise every child matches, as a toolkit
    // that gets the states of a query wrong would answer.
    bool queriesMatchStates = false;
    bool text = false;                 // has a text, whose first selection is `selection`
    std::pair<int, int> selection{0, 0};
    std::vector<std::string> actions{}; // the names of its actions, if it has any
    std::optional<std::array<double, 3>> value{}; // current, minimum and maximum, if it has a value
};

class ScriptedAtspiPeer {
public:
    // Serves `nodes` by path on the bus at `address`; as the registry, it
    // also owns the registry's name, and its root lists the applications.
    ScriptedAtspiPeer(const std::string& address, std::map<std::string, ScriptedNode> nodes, bool registry = false);
    ~ScriptedAtspiPeer();
    ScriptedAtspiPeer(const ScriptedAtspiPeer&) = delete;
    ScriptedAtspiPeer& operator=(const ScriptedAtspiPeer&) = delete;

    bool connected() const { return connection_ != nullptr; }
    const std::string& uniqueName() const { return uniqueName_; }

    // Sets a node's tree after start, for one that names peers started later.
    void setNode(const std::string& path, ScriptedNode node);
    // The element goes away: calls on it answer as for an unknown object.
    void remove(const std::string& path);
    // From now on no call is answered (until the peer ends).
    void stopAnswering();
    // From now on each call is answered only after `milliseconds`: a slow
    // application, not a frozen one.
    void answerAfter(int milliseconds) { delayMs_ = milliseconds; }
    // The calls received so far, of every kind.
    uint64_t callsReceived() const { return calls_; }
    // Those of one method ("org.a11y.atspi.Collection.GetMatches") on one path.
    uint64_t callsOf(const std::string& path, const std::string& method) const;
    // What the application root answers as its toolkit's name and version.
    void setToolkit(std::string name, std::string version);

private:
    static GDBusMessage* filter(GDBusConnection* connection, GDBusMessage* message, gboolean incoming, gpointer self);
    GDBusMessage* answer(GDBusMessage* call);
    GDBusMessage* accessibleAnswer(GDBusMessage* call, const ScriptedNode& node, const std::string& member,
                                   GVariant* body);
    // The children of `node` a GetMatches with a state rule (in `body`) matches.
    GVariant* childrenByStates(const ScriptedNode& node, GVariant* body, int count);

    std::atomic<int> delayMs_{0};
    GDBusConnection* connection_ = nullptr;
    guint filterId_ = 0;
    std::string uniqueName_;
    mutable std::mutex mutex_;
    std::map<std::string, ScriptedNode> nodes_;
    std::set<std::string> removed_;
    std::vector<GDBusMessage*> held_;
    std::atomic<bool> stopped_{false};
    std::atomic<uint64_t> calls_{0};
    std::map<std::pair<std::string, std::string>, uint64_t> callsByMethod_;
    std::string toolkitName_;
    std::string toolkitVersion_;
};
