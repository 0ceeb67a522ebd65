#include "platform/atspi/bus/atspi_dbus.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kTimeoutMs = 200;
constexpr int kNever = -1;

const char* const kInterfaceXml =
    "<node><interface name='test.Peer'><method name='Ask'><arg type='u' direction='out'/></method></interface></node>";

// A peer on a private connection that answers call number k (in the order
// they arrive) at `answerAtMs[k]` after the first one came, or never.
class PlannedPeer {
public:
    explicit PlannedPeer(std::vector<int> answerAtMs) : answerAtMs_(std::move(answerAtMs)) {
        std::promise<std::string> address;
        auto ready = address.get_future();
        thread_ = std::thread([this, &address] { run(address); });
        address_ = ready.get();
    }
    ~PlannedPeer() {
        g_main_context_invoke(context_, [](gpointer loop) {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        }, loop_);
        thread_.join();
    }
    const std::string& address() const { return address_; }

private:
    struct Answer {
        GDBusMethodInvocation* invocation;
        guint32 number;
    };

    void run(std::promise<std::string>& address) {
        context_ = g_main_context_new();
        g_main_context_push_thread_default(context_);
        loop_ = g_main_loop_new(context_, FALSE);
        g_autofree gchar* guid = g_dbus_generate_guid();
        GDBusServer* server =
            g_dbus_server_new_sync("unix:tmpdir=/tmp", G_DBUS_SERVER_FLAGS_NONE, guid, nullptr, nullptr, nullptr);
        g_signal_connect(server, "new-connection", G_CALLBACK(+[](GDBusServer*, GDBusConnection* connection,
                                                                 gpointer self) {
                             static_cast<PlannedPeer*>(self)->serve(connection);
                             return TRUE;
                         }),
                         this);
        g_dbus_server_start(server);
        address.set_value(g_dbus_server_get_client_address(server));
        g_main_loop_run(loop_);
        // Calls never answered are answered now, so none is left unreturned.
        for (GDBusMethodInvocation* invocation : unanswered_)
            g_dbus_method_invocation_return_dbus_error(invocation, "test.Peer.Ended", "");
        for (GDBusConnection* connection : connections_)
            g_object_unref(connection);
        g_dbus_server_stop(server);
        g_object_unref(server);
        g_main_loop_unref(loop_);
        g_main_context_pop_thread_default(context_);
        g_main_context_unref(context_);
    }

    void serve(GDBusConnection* connection) {
        connections_.push_back(G_DBUS_CONNECTION(g_object_ref(connection)));
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterfaceXml, nullptr);
        static const GDBusInterfaceVTable vtable = {
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
               GDBusMethodInvocation* invocation, gpointer self) { static_cast<PlannedPeer*>(self)->take(invocation); },
            nullptr, nullptr, {}};
        g_dbus_connection_register_object(connection, "/test", node->interfaces[0], &vtable, this, nullptr, nullptr);
        g_dbus_node_info_unref(node);
    }

    void take(GDBusMethodInvocation* invocation) {
        const size_t number = received_++;
        if (number == 0)
            firstCall_ = std::chrono::steady_clock::now();
        if (number >= answerAtMs_.size() || answerAtMs_[number] == kNever) {
            unanswered_.push_back(invocation);
            return;
        }
        const auto due = firstCall_ + std::chrono::milliseconds(answerAtMs_[number]);
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(due - std::chrono::steady_clock::now());
        auto* answer = new Answer{invocation, static_cast<guint32>(number)};
        GSource* timer = g_timeout_source_new(static_cast<guint>(std::max<int64_t>(0, wait.count())));
        g_source_set_callback(timer, [](gpointer data) {
            auto* answer = static_cast<Answer*>(data);
            g_dbus_method_invocation_return_value(answer->invocation, g_variant_new("(u)", answer->number));
            delete answer;
            return G_SOURCE_REMOVE;
        }, answer, nullptr);
        g_source_attach(timer, context_);
        g_source_unref(timer);
    }

    std::vector<int> answerAtMs_;
    std::string address_;
    std::thread thread_;
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    std::vector<GDBusConnection*> connections_;
    std::vector<GDBusMethodInvocation*> unanswered_;
    size_t received_ = 0;
    std::chrono::steady_clock::time_point firstCall_;
};

struct ConnectionClose {
    void operator()(DBusConnection* connection) const {
        dbus_connection_close(connection);
        dbus_connection_unref(connection);
    }
};

bool answered(const DBusMessagePtr& answer) {
    return answer && dbus_message_get_type(answer.get()) == DBUS_MESSAGE_TYPE_METHOD_RETURN;
}

// Calls asked together wait for a peer as long as it keeps answering, and
// give up on it once it has answered nothing for the timeout: not once per
// call, one after the other.
TEST(AtspiAskTogether, WaitsWhileThePeerAnswersAndGivesUpOnceItStops) {
    struct Case {
        const char* name;
        std::vector<int> answerAtMs;
        std::vector<bool> answeredCalls;
        int mostMs;
    };
    const Case cases[] = {
        {"every call answered, the last three timeouts after the first",
         {60, 120, 180, 240, 300, 360, 420, 480, 540, 600},
         std::vector<bool>(10, true),
         600 + 3 * kTimeoutMs},
        {"two answered at once, then nothing",
         {0, 0, kNever, kNever, kNever, kNever, kNever, kNever},
         {true, true, false, false, false, false, false, false},
         3 * kTimeoutMs},
        {"one answered late, then nothing",
         {150, kNever, kNever, kNever, kNever, kNever},
         {true, false, false, false, false, false},
         150 + 3 * kTimeoutMs},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlannedPeer peer(c.answerAtMs);
        std::unique_ptr<DBusConnection, ConnectionClose> bus(
            dbus_connection_open_private(peer.address().c_str(), nullptr));
        ASSERT_TRUE(bus);
        std::vector<DBusMessagePtr> calls;
        for (size_t i = 0; i < c.answerAtMs.size(); ++i)
            calls.emplace_back(dbus_message_new_method_call(nullptr, "/test", "test.Peer", "Ask"));
        const auto started = std::chrono::steady_clock::now();
        auto answers = atspiAskTogether(bus.get(), calls, kTimeoutMs);
        const auto tookMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
        ASSERT_EQ(answers.size(), calls.size());
        for (size_t i = 0; i < answers.size(); ++i)
            EXPECT_EQ(answered(answers[i]), c.answeredCalls[i]) << "call " << i;
        // Waiting out the timeout once per unanswered call would take far longer.
        EXPECT_LT(tookMs, c.mostMs);
    }
}

} // namespace
