// Calls sent together, each answer handed to its own callback.
#include "platform/atspi/bus/atspi_batch.h"

#include "platform/atspi/bus/atspi_calls.h"

#include <utility>

void AtspiBatch::add(DBusMessagePtr call, OnAnswer onAnswer) {
    calls_.push_back(std::move(call));
    onAnswers_.push_back(std::move(onAnswer));
}

void AtspiBatch::send() {
    if (calls_.empty())
        return;
    // Taken out first: a callback may start a batch of its own.
    std::vector<DBusMessagePtr> calls = std::move(calls_);
    std::vector<OnAnswer> onAnswers = std::move(onAnswers_);
    calls_.clear();
    onAnswers_.clear();
    std::vector<DBusMessagePtr> answers = atspiAskApplication(owner_, calls);
    for (size_t i = 0; i < onAnswers.size(); ++i)
        if (onAnswers[i])
            onAnswers[i](i < answers.size() ? std::move(answers[i]) : nullptr);
}
