// A loopback HTTP listener for the quit tests: records the head of every
// request it receives and answers each with an empty 200 reply.
#pragma once

#include "loopback_socket.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class HttpRequestRecorder {
public:
    HttpRequestRecorder() : listener_(true, 8) {
        thread_ = std::thread([this] { serve(); });
    }
    ~HttpRequestRecorder() {
        running_ = false;
        thread_.join();
    }

    int port() const { return listener_.port; }
    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(listener_.port) + "/"; }

    std::vector<std::string> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

    // Waits until at least `count` requests came in or `seconds` passed.
    std::vector<std::string> waitFor(size_t count, double seconds) const {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (requests().size() < count && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return requests();
    }

private:
    void serve() {
        while (running_) {
            int connection = listener_.acceptWithin(20);
            if (connection < 0)
                continue;
            std::string head = readRequestHead(connection);
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(head);
            }
            const char reply[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}";
            ssize_t ignored = write(connection, reply, sizeof reply - 1);
            (void)ignored;
            close(connection);
        }
    }

    LoopbackSocket listener_;
    std::atomic<bool> running_{true};
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    std::thread thread_;
};
