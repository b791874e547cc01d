#pragma once

// Owned file descriptors. Every descriptor that carries a right or a region is one of these, and
// all of them are known to the process, so that a forked child can close them: a child must not
// keep its parent's ports alive, nor its queues open.

#include <memory>
#include <utility>

namespace mach {

class Fd {
public:
    Fd() = default;
    // Takes over `fd` (a negative one stays empty).
    explicit Fd(int fd);
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)), generation_(other.generation_) {}
    Fd& operator=(Fd&& other) noexcept;
    ~Fd() { reset(); }

    [[nodiscard]] int get() const { return fd_; }
    [[nodiscard]] explicit operator bool() const { return fd_ >= 0; }
    void reset();

private:
    int fd_ = -1;
    unsigned generation_ = 0;  // which process made it: a forked child's count is one more
};

// A descriptor that several owners share: a send right held under several names or by a
// send in progress, a queue that a receive is waiting on.
using SharedFd = std::shared_ptr<const Fd>;

inline SharedFd share(Fd fd) { return std::make_shared<const Fd>(std::move(fd)); }

// Makes a forked child close every descriptor that an Fd holds, first of all its fork handlers:
// call before registering any handler that forgets Fds.
void watch_forks();

}  // namespace mach
