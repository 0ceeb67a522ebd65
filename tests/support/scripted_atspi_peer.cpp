// A private accessibility bus and scripted applications on it.
#include "support/scripted_atspi_peer.h"

#include <csignal>
#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr const char* kNullPath = "/org/a11y/atspi/null";
constexpr const char* kAccessible = "org.a11y.atspi.Accessible";

GVariant* reference(const std::string& busName, const std::string& path) {
    return g_variant_new("(so)", busName.c_str(), path.c_str());
}

GDBusMessage* reply(GDBusMessage* call, GVariant* body) {
    GDBusMessage* answer = g_dbus_message_new_method_reply(call);
    g_dbus_message_set_body(answer, body);
    return answer;
}

GDBusMessage* error(GDBusMessage* call, const char* name) { return g_dbus_message_new_method_error_literal(call, name, ""); }

} // namespace

PrivateBus::PrivateBus() {
    const gchar* argv[] = {"dbus-daemon", "--session", "--nofork", "--print-address=1", nullptr};
    gint out = -1;
    GPid pid = 0;
    if (!g_spawn_async_with_pipes(nullptr, const_cast<gchar**>(argv), nullptr,
                                  static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr,
                                  nullptr, &pid, nullptr, &out, nullptr, nullptr))
        return;
    pid_ = pid;
    // The daemon prints its address once it listens.
    std::string line;
    char c = 0;
    while (read(out, &c, 1) == 1 && c != '\n')
        line += c;
    close(out);
    address_ = line;
}

PrivateBus::~PrivateBus() {
    if (pid_ <= 0)
        return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
}

bool PrivateBus::running() const {
    int status = 0;
    return pid_ > 0 && waitpid(pid_, &status, WNOHANG) == 0;
}

ScriptedAtspiPeer::ScriptedAtspiPeer(const std::string& address, std::map<std::string, ScriptedNode> nodes,
                                     bool registry)
    : nodes_(std::move(nodes)) {
    connection_ = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (!connection_)
        return;
    uniqueName_ = g_dbus_connection_get_unique_name(connection_);
    filterId_ = g_dbus_connection_add_filter(connection_, filter, this, nullptr);
    if (!registry)
        return;
    g_autoptr(GVariant) owned = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.a11y.atspi.Registry", 0u), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
}

ScriptedAtspiPeer::~ScriptedAtspiPeer() {
    if (!connection_)
        return;
    g_dbus_connection_remove_filter(connection_, filterId_);
    std::vector<GDBusMessage*> held;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        held.swap(held_);
    }
    // What was held unanswered is answered now, so no caller waits on it.
    for (GDBusMessage* call : held) {
        g_autoptr(GDBusMessage) answer = error(call, "org.freedesktop.DBus.Error.NoReply");
        g_dbus_connection_send_message(connection_, answer, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
        g_object_unref(call);
    }
    g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
}

void ScriptedAtspiPeer::setNode(const std::string& path, ScriptedNode node) {
    std::lock_guard<std::mutex> lock(mutex_);
    nodes_[path] = std::move(node);
}

void ScriptedAtspiPeer::remove(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    removed_.insert(path);
}

void ScriptedAtspiPeer::stopAnswering() { stopped_ = true; }

uint64_t ScriptedAtspiPeer::callsOf(const std::string& path, const std::string& method) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = callsByMethod_.find({path, method});
    return it == callsByMethod_.end() ? 0 : it->second;
}

void ScriptedAtspiPeer::setToolkit(std::string name, std::string version) {
    std::lock_guard<std::mutex> lock(mutex_);
    toolkitName_ = std::move(name);
    toolkitVersion_ = std::move(version);
}

GDBusMessage* ScriptedAtspiPeer::filter(GDBusConnection* connection, GDBusMessage* message, gboolean incoming,
                                        gpointer data) {
    auto* self = static_cast<ScriptedAtspiPeer*>(data);
    if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL)
        return message;
    ++self->calls_;
    if (self->stopped_) {
        std::lock_guard<std::mutex> lock(self->mutex_);
        self->held_.push_back(message); // the filter hands its reference over
        return nullptr;
    }
    if (const int delay = self->delayMs_)
        g_usleep(static_cast<gulong>(delay) * 1000);
    g_autoptr(GDBusMessage) answer = self->answer(message);
    g_object_unref(message);
    if (answer)
        g_dbus_connection_send_message(connection, answer, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
    return nullptr;
}

GDBusMessage* ScriptedAtspiPeer::answer(GDBusMessage* call) {
    const std::string path = g_dbus_message_get_path(call) ? g_dbus_message_get_path(call) : "";
    const std::string interface = g_dbus_message_get_interface(call) ? g_dbus_message_get_interface(call) : "";
    const std::string member = g_dbus_message_get_member(call) ? g_dbus_message_get_member(call) : "";
    GVariant* body = g_dbus_message_get_body(call);
    if (interface == "org.freedesktop.DBus.Peer" && member == "Ping")
        return reply(call, nullptr);
    ScriptedNode node;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++callsByMethod_[{path, interface + "." + member}];
        auto it = nodes_.find(path);
        if (it == nodes_.end() || removed_.contains(path))
            return error(call, "org.freedesktop.DBus.Error.UnknownObject");
        node = it->second;
    }
    for (auto& child : node.children)
        if (child.first.empty())
            child.first = uniqueName_;
    if (node.parent.first.empty())
        node.parent.first = uniqueName_;
    if (node.parent.second.empty())
        node.parent.second = kNullPath;
    return accessibleAnswer(call, node, interface + "." + member, body);
}

// A collection rule's match type for "none of these" (as AT-SPI numbers it).
constexpr gint32 kMatchNone = 3;

GVariant* ScriptedAtspiPeer::childrenByStates(const ScriptedNode& node, GVariant* body, int count) {
    g_autoptr(GVariant) rule = g_variant_get_child_value(body, 0);
    g_autoptr(GVariant) words = g_variant_get_child_value(rule, 0);
    gsize length = 0;
    const auto* bits = static_cast<const gint32*>(g_variant_get_fixed_array(words, &length, sizeof(gint32)));
    uint64_t wanted = 0;
    for (gsize i = 0; i < length && i < 2; ++i)
        wanted |= static_cast<uint64_t>(static_cast<guint32>(bits[i])) << (32 * i);
    gint32 match = 0;
    g_variant_get_child(rule, 1, "i", &match);
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("a(so)"));
    int found = 0;
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [busName, path] : node.children) {
        auto it = nodes_.find(path);
        const uint64_t states = it == nodes_.end() ? 0 : it->second.states;
        const bool matches = match == kMatchNone ? (states & wanted) == 0 : (states & wanted) == wanted;
        if (!matches || (count > 0 && found >= count))
            continue;
        ++found;
        g_variant_builder_add_value(&list, reference(busName, path));
    }
    return g_variant_builder_end(&list);
}

GDBusMessage* ScriptedAtspiPeer::accessibleAnswer(GDBusMessage* call, const ScriptedNode& node,
                                                  const std::string& member, GVariant* body) {
    auto children = [&](size_t from, size_t count) {
        GVariantBuilder list;
        g_variant_builder_init(&list, G_VARIANT_TYPE("a(so)"));
        for (size_t i = from; i < node.children.size() && (count == 0 || i - from < count); ++i)
            g_variant_builder_add_value(&list, reference(node.children[i].first, node.children[i].second));
        return g_variant_builder_end(&list);
    };
    auto property = [&](const std::string& name) -> GVariant* {
        if (name == "Name")
            return g_variant_new_string(node.name.c_str());
        if (name == "Description")
            return g_variant_new_string("");
        if (name == "ChildCount")
            return g_variant_new_int32(static_cast<gint32>(node.children.size()));
        if (name == "Parent")
            return reference(node.parent.first, node.parent.second);
        if (name == "NActions" && !node.actions.empty())
            return g_variant_new_int32(static_cast<gint32>(node.actions.size()));
        const char* const values[] = {"CurrentValue", "MinimumValue", "MaximumValue"};
        for (size_t i = 0; node.value && i < std::size(values); ++i)
            if (name == values[i])
                return g_variant_new_double((*node.value)[i]);
        std::lock_guard<std::mutex> lock(mutex_);
        if (name == "ToolkitName" && !toolkitName_.empty())
            return g_variant_new_string(toolkitName_.c_str());
        if (name == "Version" && !toolkitVersion_.empty())
            return g_variant_new_string(toolkitVersion_.c_str());
        return nullptr;
    };
    const std::string accessible = kAccessible;
    if (member == accessible + ".GetChildren")
        return reply(call, g_variant_new_tuple(std::vector<GVariant*>{children(0, 0)}.data(), 1));
    if (member == accessible + ".GetChildAtIndex") {
        gint32 index = -1;
        g_variant_get(body, "(i)", &index);
        if (index < 0 || static_cast<size_t>(index) >= node.children.size())
            return reply(call, g_variant_new("((so))", uniqueName_.c_str(), kNullPath));
        const auto& child = node.children[index];
        return reply(call, g_variant_new("((so))", child.first.c_str(), child.second.c_str()));
    }
    if (member == accessible + ".GetRole")
        return reply(call, g_variant_new("(u)", node.role));
    if (member == accessible + ".GetState") {
        const guint32 bits[2] = {static_cast<guint32>(node.states), static_cast<guint32>(node.states >> 32)};
        GVariant* words = g_variant_new_fixed_array(G_VARIANT_TYPE_UINT32, bits, 2, sizeof(guint32));
        return reply(call, g_variant_new_tuple(&words, 1));
    }
    if (member == accessible + ".GetInterfaces") {
        std::vector<const char*> names{kAccessible};
        if (node.collection)
            names.push_back("org.a11y.atspi.Collection");
        if (node.text)
            names.push_back("org.a11y.atspi.Text");
        if (!node.actions.empty())
            names.push_back("org.a11y.atspi.Action");
        if (node.value)
            names.push_back("org.a11y.atspi.Value");
        names.push_back(nullptr);
        return reply(call, g_variant_new("(^as)", names.data()));
    }
    if (!node.actions.empty() && member == "org.a11y.atspi.Action.GetName") {
        gint32 index = -1;
        g_variant_get(body, "(i)", &index);
        if (index < 0 || static_cast<size_t>(index) >= node.actions.size())
            return error(call, "org.freedesktop.DBus.Error.InvalidArgs");
        return reply(call, g_variant_new("(s)", node.actions[index].c_str()));
    }
    if (node.text && member == "org.a11y.atspi.Text.GetSelection")
        return reply(call, g_variant_new("(ii)", node.selection.first, node.selection.second));
    if (member == accessible + ".GetAttributes")
        return reply(call, g_variant_new("(@a{ss})", g_variant_new_array(G_VARIANT_TYPE("{ss}"), nullptr, 0)));
    if (member == "org.freedesktop.DBus.Properties.GetAll") {
        GVariantBuilder all;
        g_variant_builder_init(&all, G_VARIANT_TYPE("a{sv}"));
        for (const char* name : {"Name", "Description", "ChildCount", "Parent"})
            g_variant_builder_add(&all, "{sv}", name, property(name));
        return reply(call, g_variant_new("(@a{sv})", g_variant_builder_end(&all)));
    }
    if (member == "org.freedesktop.DBus.Properties.Get") {
        const gchar* name = nullptr;
        g_variant_get(body, "(&s&s)", nullptr, &name);
        GVariant* value = property(name ? name : "");
        if (!value)
            return error(call, "org.freedesktop.DBus.Error.InvalidArgs");
        return reply(call, g_variant_new("(v)", value));
    }
    if (node.collection && member == "org.a11y.atspi.Collection.GetMatches") {
        gint32 count = 0;
        g_variant_get_child(body, 2, "i", &count);
        if (node.queriesMatchStates)
            return reply(call, g_variant_new_tuple(std::vector<GVariant*>{childrenByStates(node, body, count)}.data(), 1));
        return reply(call, g_variant_new_tuple(std::vector<GVariant*>{children(0, static_cast<size_t>(count))}.data(), 1));
    }
    if (node.collection && member == "org.a11y.atspi.Collection.GetMatchesFrom") {
        const gchar* from = nullptr;
        gint32 count = 0;
        g_variant_get_child(body, 0, "&o", &from);
        g_variant_get_child(body, 4, "i", &count);
        size_t next = node.children.size();
        for (size_t i = 0; i < node.children.size(); ++i)
            if (node.children[i].second == (from ? from : ""))
                next = i + 1;
        return reply(call, g_variant_new_tuple(std::vector<GVariant*>{children(next, static_cast<size_t>(count))}.data(), 1));
    }
    return error(call, "org.freedesktop.DBus.Error.UnknownMethod");
}
