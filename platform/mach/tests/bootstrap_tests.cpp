// The bootstrap namespace: names that come and go with their ports, names of any shape, and a
// folder that only its user may enter.

#include <mach/mach.h>
#include <servers/bootstrap.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "raw_peer.h"
#include "two_processes.h"

namespace {

using testing_support::exit_status;
using testing_support::Signal;
using testing_support::spawn;

// Makes a port whose one name holds both the receive right and, through MPO_INSERT_SEND_RIGHT, a
// send right, so it can be registered at once. A failed construct is recorded but doesn't stop the
// caller, which then gets MACH_PORT_NULL.
mach_port_t new_port() {
    mach_port_options_t options{MPO_QLIMIT | MPO_INSERT_SEND_RIGHT, {MACH_PORT_QLIMIT_LARGE}, {}};
    mach_port_t name = MACH_PORT_NULL;
    EXPECT_EQ(mach_port_construct(mach_task_self(), &options, 0, &name), KERN_SUCCESS);
    return name;
}

// Undoes new_port: the name carries two rights, so it takes two calls, one for the send right and
// one for the receive right. Losing the receive right is what ends the port.
void destroy(mach_port_t port) {
    mach_port_deallocate(mach_task_self(), port);
    mach_port_mod_refs(mach_task_self(), port, MACH_PORT_RIGHT_RECEIVE, -1);
}

// A message from a looked-up right reaches the registered port.
void expect_reaches(const char* name, mach_port_t port) {
    mach_port_t found = MACH_PORT_NULL;
    ASSERT_EQ(bootstrap_look_up(bootstrap_port, name, &found), BOOTSTRAP_SUCCESS) << name;
    // COPY_SEND leaves the looked-up right with this function, hence the deallocate at the end.
    // The id 31 is the mark by which the received message is recognised.
    mach_msg_header_t header{MACH_MSGH_BITS(MACH_MSG_TYPE_COPY_SEND, 0), sizeof header, found, 0, 0, 31};
    // With MACH_SEND_TIMEOUT and a timeout of 0, a full queue fails the test instead of blocking
    // it. An ASSERT here leaves only this helper; the calling test goes on.
    ASSERT_EQ(mach_msg(&header, MACH_SEND_MSG | MACH_SEND_TIMEOUT, sizeof header, 0, 0, 0, 0), MACH_MSG_SUCCESS);
    // Larger than the 24-byte header because a receive also writes a trailer behind the message.
    alignas(8) uint8_t buffer[256];
    auto* received = reinterpret_cast<mach_msg_header_t*>(buffer);
    ASSERT_EQ(mach_msg(received, MACH_RCV_MSG | MACH_RCV_TIMEOUT, 0, sizeof buffer, port, 5000, 0), MACH_MSG_SUCCESS);
    EXPECT_EQ(received->msgh_id, 31);
    mach_port_deallocate(mach_task_self(), found);
}

class Bootstrap : public testing_support::PrivateNamespace {};

TEST_F(Bootstrap, ANameGoesAwayWithItsPort) {
    mach_port_t port = new_port();
    ASSERT_EQ(bootstrap_register(bootstrap_port, "service", port), BOOTSTRAP_SUCCESS);
    expect_reaches("service", port);
    destroy(port);
    mach_port_t found;
    EXPECT_EQ(bootstrap_look_up(bootstrap_port, "service", &found), BOOTSTRAP_UNKNOWN_SERVICE);
    // The look-up could fail while a stale socket file stayed behind, so the folder itself is
    // checked too.
    EXPECT_TRUE(std::filesystem::is_empty(folder_));
}

TEST_F(Bootstrap, NamesOfAnyShapeAndFoldersOfAnyLength) {
    mach_port_t port = new_port();
    // 27 characters and 300 more make 327, past both the 255 bytes of a Linux file name and the
    // 108 of sun_path, and the slashes would lead out of the folder if used as a path.
    std::string odd = "../with/slashes and spaces " + std::string(300, 'x');
    ASSERT_EQ(bootstrap_register(bootstrap_port, odd.c_str(), port), BOOTSTRAP_SUCCESS);
    expect_reaches(odd.c_str(), port);

    // A folder whose path alone is longer than a socket address holds.
    std::string deep = folder_ + "/" + std::string(60, 'd') + "/" + std::string(60, 'e');
    // The two components and their slashes add 122 characters to folder_, so the path exceeds
    // sun_path's 108 bytes before any name is added. The mode is then set to 0700 because a folder
    // open to others is refused.
    std::filesystem::create_directories(deep);
    ::chmod(deep.c_str(), 0700);
    ::setenv("VESSA_BOOTSTRAP_DIR", deep.c_str(), 1);
    ASSERT_EQ(bootstrap_register(bootstrap_port, "dev.vessa.app.windows.0123", port), BOOTSTRAP_SUCCESS);
    expect_reaches("dev.vessa.app.windows.0123", port);
    destroy(port);
}

TEST_F(Bootstrap, ALiveNameIsKeptAndADeadOneTakenOver) {
    Signal registered, end;
    // The child's result reaches the test only as its exit status: 1 for a failed registration, 0
    // once it was told to end.
    pid_t child = spawn([&] {
        mach_port_t port = new_port();
        if (bootstrap_register(bootstrap_port, "contested", port) != BOOTSTRAP_SUCCESS) return 1;
        registered.notify();
        end.wait();
        ::_exit(0);  // leaves its socket file behind
    });
    ASSERT_TRUE(registered.wait());
    mach_port_t port = new_port();
    EXPECT_EQ(bootstrap_register(bootstrap_port, "contested", port), BOOTSTRAP_NAME_IN_USE);
    end.notify();
    // Reaping the child here makes sure that its sockets are closed before the name is looked up
    // and registered again.
    EXPECT_EQ(exit_status(child), 0);
    mach_port_t found;
    EXPECT_EQ(bootstrap_look_up(bootstrap_port, "contested", &found), BOOTSTRAP_UNKNOWN_SERVICE);
    ASSERT_EQ(bootstrap_register(bootstrap_port, "contested", port), BOOTSTRAP_SUCCESS);
    expect_reaches("contested", port);
    destroy(port);
}

TEST_F(Bootstrap, OnlyItsUserMayUseTheFolder) {
    mach_port_t port = new_port();
    ASSERT_EQ(bootstrap_register(bootstrap_port, "private", port), BOOTSTRAP_SUCCESS);
    mach_port_t found;
    if (::geteuid() == 0) {
        pid_t child = spawn([&] {
            // The group goes first: once the user id is given up, the process may no longer change
            // its group. Status 2 tells a failed switch from a look-up with the wrong answer,
            // which is 1.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) return 2;
            mach_port_t stolen;
            return bootstrap_look_up(bootstrap_port, "private", &stolen) == BOOTSTRAP_NOT_PRIVILEGED ? 0 : 1;
        });
        EXPECT_EQ(exit_status(child), 0);
    }
    ::chmod(folder_.c_str(), 0755);
    // Even the folder's owner is refused while the mode lets others in. This part needs no second
    // user, so it runs without root as well.
    EXPECT_EQ(bootstrap_look_up(bootstrap_port, "private", &found), BOOTSTRAP_NOT_PRIVILEGED);
    ::chmod(folder_.c_str(), 0700);
    destroy(port);
}

// A look-up is answered while the registering process is stopped, as the name server answers
// under Mach; the message waits in the port's queue until the service runs again.
TEST_F(Bootstrap, ALookUpIsAnsweredWhileTheServiceIsStopped) {
    Signal registered;
    pid_t child = spawn([&] {
        mach_port_t port = new_port();
        if (bootstrap_register(bootstrap_port, "stopped", port) != BOOTSTRAP_SUCCESS) return 1;
        registered.notify();
        alignas(8) uint8_t buffer[256];
        auto* received = reinterpret_cast<mach_msg_header_t*>(buffer);
        // The 20 seconds have to outlast the stop and the look-up made during it, or the child
        // would give up before the message is sent.
        if (mach_msg(received, MACH_RCV_MSG | MACH_RCV_TIMEOUT, 0, sizeof buffer, port, 20'000, 0) != MACH_MSG_SUCCESS) {
            return 2;
        }
        return received->msgh_id == 31 ? 0 : 3;
    });
    ASSERT_TRUE(registered.wait());
    ASSERT_EQ(::kill(child, SIGSTOP), 0);
    int status = 0;
    // SIGSTOP takes effect some time after kill returns. WUNTRACED waits until the stop is
    // reported; without it a child still running might answer the look-up.
    ASSERT_EQ(::waitpid(child, &status, WUNTRACED), child);
    ASSERT_TRUE(WIFSTOPPED(status));

    auto started = std::chrono::steady_clock::now();
    mach_port_t found = MACH_PORT_NULL;
    // The result is kept and checked only after SIGCONT, since an ASSERT failing here would leave
    // the child stopped for good.
    kern_return_t looked_up = bootstrap_look_up(bootstrap_port, "stopped", &found);
    auto waited = std::chrono::steady_clock::now() - started;
    if (looked_up == BOOTSTRAP_SUCCESS) {
        mach_msg_header_t header{MACH_MSGH_BITS(MACH_MSG_TYPE_COPY_SEND, 0), sizeof header, found, 0, 0, 31};
        EXPECT_EQ(mach_msg(&header, MACH_SEND_MSG | MACH_SEND_TIMEOUT, sizeof header, 0, 0, 0, 0), MACH_MSG_SUCCESS);
        mach_port_deallocate(mach_task_self(), found);
    }
    ::kill(child, SIGCONT);
    EXPECT_EQ(looked_up, BOOTSTRAP_SUCCESS);
    EXPECT_LT(waited, std::chrono::seconds(2));
    EXPECT_EQ(exit_status(child), 0);
}

// A socket in the folder that is no keeper of ours: one that answers with something other than a
// port's sending end is no service, one that does not answer is not called unknown, and neither
// keeps a look-up waiting long.
TEST_F(Bootstrap, ANameServedByAnythingElse) {
    // Binds a listening socket straight into the folder under `name`. It returns a value, so it
    // can use EXPECT but not ASSERT; the caller closes the listener.
    auto listen_at = [&](const char* name, int backlog) {
        int listener = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s/%s", folder_.c_str(), name);
        EXPECT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(listener, backlog), 0);
        return std::pair{listener, address};
    };

    // Hands out one end of a stream socket, on which a send would go out in part.
    auto [streams, streams_address] = listen_at("streams", 4);
    // Serves a single connection, the one the look-up makes, and then ends, which lets the join
    // below return.
    std::thread server([listener = streams] {
        int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        int ends[2];
        if (connection < 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return;
        // The same tag that comes with a real sending end, so the reply is wrong only in the type
        // of its socket.
        char tag = 'p';
        (void)mach_testing::send_raw(connection, &tag, 1, {ends[1]});
        ::close(ends[0]);
        ::close(ends[1]);
        ::close(connection);
    });
    mach_port_t found = MACH_PORT_NULL;
    EXPECT_EQ(bootstrap_look_up(bootstrap_port, "streams", &found), BOOTSTRAP_UNKNOWN_SERVICE);
    server.join();
    ::close(streams);

    // Never answers, with its backlog full or not.
    for (int backlog : {16, 0}) {
        auto [silent, silent_address] = listen_at("silent", backlog);
        std::vector<int> waiting;
        // Runs only for a backlog of 0. Eight connections are more than such a queue admits, so
        // the look-up can't even connect; with 16 it connects and gets no reply.
        for (int i = 0; backlog == 0 && i < 8; ++i) {
            int connection = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            (void)::connect(connection, reinterpret_cast<sockaddr*>(&silent_address), sizeof silent_address);
            // Kept whether or not the connect succeeded, since those that did fill the queue only
            // while they stay open. Being non-blocking, the surplus ones fail at once instead of
            // hanging the test.
            waiting.push_back(connection);
        }
        auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(bootstrap_look_up(bootstrap_port, "silent", &found), KERN_OPERATION_TIMED_OUT) << backlog;
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
        // Everything is closed and the socket file unlinked before the next pass, whose bind to
        // the same path would otherwise fail with EADDRINUSE.
        for (int connection : waiting) ::close(connection);
        ::close(silent);
        ::unlink((folder_ + "/silent").c_str());
    }
}

}  // namespace
