#pragma once

// Tests across processes: a private bootstrap namespace per test, a child process that runs a
// part of the test and exits with a status, and pipes to wait on the other side's real events.

#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

namespace testing_support {

// Gives each test its own namespace folder (mode 0700), removed afterwards.
class PrivateNamespace : public testing::Test {
protected:
    void SetUp() override {
        char folder[] = "/tmp/vessa-mach-test-XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        folder_ = folder;
        ::setenv("VESSA_BOOTSTRAP_DIR", folder, 1);
    }
    void TearDown() override {
        ::unsetenv("VESSA_BOOTSTRAP_DIR");
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    std::string folder_;
};

// One end of a pipe each way, to say "ready" and "go on" without sleeping.
class Signal {
public:
    Signal() { (void)!::pipe(ends_); }
    ~Signal() {
        ::close(ends_[0]);
        ::close(ends_[1]);
    }
    void notify() const { (void)!::write(ends_[1], "x", 1); }
    // True when the other side notified; false when nothing came within 30 seconds (a test that
    // fails does not hang; one that fills a queue of large messages under ThreadSanitizer on a
    // busy machine takes several seconds).
    bool wait() const {
        pollfd ready{ends_[0], POLLIN, 0};
        char byte;
        return ::poll(&ready, 1, 30'000) == 1 && ::read(ends_[0], &byte, 1) == 1;
    }

private:
    int ends_[2] = {-1, -1};
};

// Runs `body` in a child process, which exits with the status that `body` returns.
inline pid_t spawn(const std::function<int()>& body) {
    pid_t pid = ::fork();
    if (pid == 0) ::_exit(body());
    return pid;
}

// The exit status of the child, or -1 when it did not exit normally.
inline int exit_status(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

}  // namespace testing_support
