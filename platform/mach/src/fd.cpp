#include "fd.h"

#include <pthread.h>
#include <unistd.h>

#include <mutex>
#include <unordered_set>

namespace mach {
namespace {

std::mutex known_lock;
unsigned generation = 0;  // guarded by known_lock

std::unordered_set<int>& known() {
    static auto* fds = new std::unordered_set<int>;  // never destroyed: used until the process ends
    return *fds;
}

void lock_for_fork() { known_lock.lock(); }
void unlock_after_fork() { known_lock.unlock(); }

// A child's copies are closed before anything else of the child runs, so that its parent's
// senders and queues end as if it did not exist. Owners then forget them without closing
// numbers that the child may have reused.
void close_all_in_child() {
    for (int fd : known()) ::close(fd);
    known().clear();
    ++generation;
    known_lock.unlock();
}

}  // namespace

Fd::Fd(int fd) : fd_(fd < 0 ? -1 : fd) {
    if (fd_ < 0) return;
    std::lock_guard lock(known_lock);
    known().insert(fd_);
    generation_ = generation;
}

Fd& Fd::operator=(Fd&& other) noexcept {
    if (this != &other) {
        reset();
        fd_ = std::exchange(other.fd_, -1);
        generation_ = other.generation_;
    }
    return *this;
}

void Fd::reset() {
    if (fd_ < 0) return;
    {
        std::lock_guard lock(known_lock);
        // A forked child closed it already, and the number may be another file's by now.
        if (generation_ != generation || known().erase(fd_) == 0) {
            fd_ = -1;
            return;
        }
    }
    ::close(fd_);
    fd_ = -1;
}

void watch_forks() {
    static const bool watched = [] {
        pthread_atfork(lock_for_fork, unlock_after_fork, close_all_in_child);
        return true;
    }();
    (void)watched;
}

}  // namespace mach
