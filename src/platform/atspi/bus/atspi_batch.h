// Calls to one application that go out together, each with what to do with
// its answer: one round trip however many there are.
#pragma once

#include "platform/atspi/bus/atspi_dbus.h"

#include <atspi/atspi.h>

#include <functional>
#include <vector>

class AtspiBatch {
public:
    // What becomes of one answer: the reply or error message as it came, or
    // nullptr for a call that could not be built, sent or waited for.
    using OnAnswer = std::function<void(DBusMessagePtr answer)>;

    // Calls to the application that serves `owner`.
    explicit AtspiBatch(AtspiAccessible* owner) : owner_(owner) {}
    AtspiBatch(const AtspiBatch&) = delete;
    AtspiBatch& operator=(const AtspiBatch&) = delete;

    // `call` may be nullptr (it could not be built): it sends nothing and
    // its answer is nullptr.
    void add(DBusMessagePtr call, OnAnswer onAnswer);

    // Sends every call at once and waits for the answers under the bounds of
    // atspiAskApplication (a peer that stops answering is given up, and
    // silenced), then hands each answer to its own callback, in the order
    // the calls were added. The batch is empty after; nothing goes out for
    // an empty one.
    void send();

private:
    AtspiAccessible* owner_;
    std::vector<DBusMessagePtr> calls_;
    std::vector<OnAnswer> onAnswers_;
};

// Calls a caller adds to a batch that another read sends, so they share its
// round trip; none when empty.
using AtspiMoreCalls = std::function<void(AtspiBatch&)>;
