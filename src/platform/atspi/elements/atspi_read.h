// One value of an element as the snapshot under way read it: not asked yet,
// asked and unreadable (the call failed, or the toolkit answered none), or
// its value.
#pragma once

#include <optional>
#include <utility>

template <typename T>
class AtspiRead {
public:
    // Whether the bus was asked for it in this snapshot.
    bool asked() const { return asked_; }
    // Its value; nullopt when it was unreadable or not asked yet.
    const std::optional<T>& answer() const { return answer_; }

    // Asked, and `answer` is what came (nullopt: unreadable).
    void keep(std::optional<T> answer) {
        asked_ = true;
        answer_ = std::move(answer);
    }
    void keepUnreadable() { keep(std::nullopt); }

private:
    bool asked_ = false;
    std::optional<T> answer_;
};
