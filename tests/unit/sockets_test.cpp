#include "util/files.h"
#include "util/sockets.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

namespace {

constexpr uid_t kNobody = 65534;

TEST(ServedBySameUser, OnlyASocketOfThisUsersPeerCounts) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    UniqueFd mine(pair[0]), theirs(pair[1]);
    EXPECT_TRUE(servedBySameUser(mine.get()));
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    UniqueFd readEnd(ends[0]), writeEnd(ends[1]);
    EXPECT_FALSE(servedBySameUser(readEnd.get())) << "no socket, no peer to ask";
    EXPECT_FALSE(servedBySameUser(-1));
}

// The peer's user is the one it connected as; its connection waits in the
// queue after it has gone, so nothing here waits on time.
TEST(ServedBySameUser, APeerOfAnotherUserDoesNotCount) {
    if (geteuid() != 0)
        GTEST_SKIP() << "connecting as another user needs root";
    UniqueFd listener(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    ASSERT_TRUE(listener);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string name = "tockwise-peer-test-" + std::to_string(getpid());
    std::memcpy(address.sun_path + 1, name.data(), name.size());  // abstract: no file to own
    const socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    ASSERT_EQ(bind(listener.get(), reinterpret_cast<sockaddr*>(&address), length), 0);
    ASSERT_EQ(listen(listener.get(), 1), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        bool connected = setgid(kNobody) == 0 && setuid(kNobody) == 0 &&
                         connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0;
        _exit(connected ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other user could not connect";
    UniqueFd accepted(accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    ASSERT_TRUE(accepted);
    EXPECT_FALSE(servedBySameUser(accepted.get()));
}

} // namespace
