#include "liveness.h"

#include <linux/futex.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>

#include "fd.h"

namespace mach {
namespace {

// Every word a thread other than the keeper could still stand for once it ends.
constexpr uint32_t stand_in_owner = FUTEX_TID_MASK;

struct Life {
    std::mutex lock;
    std::condition_variable started;
    robust_list_head head{};
    pid_t keeper = 0;  // the thread that holds the list; 0 before it runs, -1 when it could not
    std::atomic<pid_t> process{0};  // whose list it is: a forked child forgets the parent's rings
};

void forget_in_child();

Life& life() {
    static Life* the_life = [] {
        auto* l = new Life;  // lives as long as the process, as its keeper does
        l->head.list.next = &l->head.list;
        l->head.futex_offset = static_cast<long>(::sysconf(_SC_PAGESIZE));
        watch_forks();
        pthread_atfork(nullptr, nullptr, forget_in_child);
        return l;
    }();
    return *the_life;
}

// A child has no keeper: it starts one of its own when it first makes a port. The words of the
// parent's rings are the parent's, and the parent's threads may have held the lock.
void forget_in_child() {
    Life& l = life();
    new (&l.lock) std::mutex;
    new (&l.started) std::condition_variable;
    l.head.list.next = &l.head.list;
    l.head.list_op_pending = nullptr;
    l.keeper = 0;
    l.process.store(0);
}

void* keep(void*) {
    Life& l = life();
    pid_t self = static_cast<pid_t>(::syscall(SYS_gettid));
    bool listed = ::syscall(SYS_set_robust_list, &l.head, sizeof l.head) == 0;
    {
        std::lock_guard guard(l.lock);
        l.keeper = listed ? self : -1;
        l.process.store(::getpid());
    }
    l.started.notify_all();
    // Every signal is blocked here: this waits for the task's end and nothing else.
    while (listed) ::pause();
    return nullptr;
}

// The keeper's id, started on first use; -1 when it could not be.
pid_t keeper(std::unique_lock<std::mutex>& held) {
    Life& l = life();
    if (l.keeper == 0) {
        sigset_t all, before;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &before);
        pthread_t thread;
        bool made = pthread_create(&thread, nullptr, keep, nullptr) == 0;
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        if (!made) return -1;
        pthread_detach(thread);
        l.started.wait(held, [&] { return l.keeper != 0; });
    }
    return l.keeper;
}

}  // namespace

bool watch_life(uint32_t* word, void* link) {
    Life& l = life();
    std::unique_lock held(l.lock);
    pid_t owner = keeper(held);
    if (owner <= 0) {
        std::atomic_ref<uint32_t>(*word).store(stand_in_owner, std::memory_order_release);
        return false;
    }
    auto* entry = static_cast<robust_list*>(link);
    std::atomic_ref<uint32_t>(*word).store(static_cast<uint32_t>(owner), std::memory_order_release);
    entry->next = l.head.list.next;
    l.head.list.next = entry;
    return true;
}

void forget_life(void* link) {
    Life& l = life();
    if (l.process.load() != ::getpid()) return;  // none listed, or the parent's, in a child
    std::lock_guard held(l.lock);
    for (robust_list* at = &l.head.list; at->next != &l.head.list; at = at->next) {
        if (at->next == link) {
            at->next = at->next->next;
            return;
        }
    }
}

}  // namespace mach
