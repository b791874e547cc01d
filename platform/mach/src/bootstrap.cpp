// The bootstrap namespace: a folder of listening sockets, one per name. Each name has a keeper, a
// small process of its own that accepts each look-up, checks that it comes from the same user, and
// hands it a copy of the port's sending end: a look-up does not wait for the registering process,
// which may be stopped or busy, as under Mach the name server answers and not the service.

#include <servers/bootstrap.h>

#include <fcntl.h>
#include <openssl/evp.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bootstrap_names.h"
#include "descriptor_passing.h"
#include "task.h"

using namespace mach;

namespace {

struct Namespace {
    Fd folder;
    std::string path;
};

// The user's namespace folder, made if missing; refused unless it is a folder of this user that
// nobody else may enter.
kern_return_t open_namespace(Namespace& space) {
    if (const char* chosen = std::getenv("VESSA_BOOTSTRAP_DIR"); chosen != nullptr && *chosen != '\0') {
        space.path = chosen;
    } else if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime != '\0') {
        space.path = std::string(runtime) + "/vessa-bootstrap";
    } else {
        const char* temporary = std::getenv("TMPDIR");
        space.path = std::string(temporary != nullptr && *temporary != '\0' ? temporary : "/tmp") +
                     "/vessa-bootstrap-" + std::to_string(::geteuid());
    }
    if (::mkdir(space.path.c_str(), 0700) != 0 && errno != EEXIST) return BOOTSTRAP_NOT_PRIVILEGED;
    space.folder = Fd(::open(space.path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat s {};
    if (!space.folder || ::fstat(space.folder.get(), &s) != 0) return BOOTSTRAP_NOT_PRIVILEGED;
    if (s.st_uid != ::geteuid() || (s.st_mode & 077) != 0) return BOOTSTRAP_NOT_PRIVILEGED;
    return BOOTSTRAP_SUCCESS;
}

// A plain short name is its own file name; any other is "#" and its SHA-256 in hexadecimal, so
// that no name reaches outside the folder or grows past what a socket address holds.
std::string file_for(std::string_view name) {
    bool plain = !name.empty() && name.size() <= 80 && name[0] != '.' &&
                 std::all_of(name.begin(), name.end(), [](char c) {
                     return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                            c == '_' || c == '-';
                 });
    if (plain) return std::string(name);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(name.data(), name.size(), digest, &length, EVP_sha256(), nullptr);
    std::string file = "#";
    constexpr char digits[] = "0123456789abcdef";
    for (unsigned i = 0; i < length; ++i) {
        file += digits[digest[i] >> 4];
        file += digits[digest[i] & 0xF];
    }
    return file;
}

// The socket address of a file in the namespace; through /proc when the folder's path is long.
sockaddr_un address_of(const Namespace& space, const std::string& file) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string path = space.path + "/" + file;
    if (path.size() >= sizeof address.sun_path) {
        path = "/proc/self/fd/" + std::to_string(space.folder.get()) + "/" + file;
    }
    std::memcpy(address.sun_path, path.data(), std::min(path.size(), sizeof address.sun_path - 1));
    return address;
}

bool same_user(int socket) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
}

bool alive(int sender) {
    pollfd state{sender, 0, 0};
    return ::poll(&state, 1, 0) == 0;
}

void hand_out(int connection, int sender) { (void)send_descriptor(connection, 'p', sender); }

// How long a look-up waits for a name's keeper, which answers at once unless the machine is
// starved: long enough for a loaded machine, short enough that nobody waits for ever.
constexpr int patience_ms = 2000;

int ms_left(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<int64_t>(left.count(), 0));
}

// Asks the keeper of a name for its sending end: BOOTSTRAP_SUCCESS with `sender` set, or
// BOOTSTRAP_UNKNOWN_SERVICE when nobody serves the name, or KERN_OPERATION_TIMED_OUT when a
// keeper is there but did not answer in time.
kern_return_t ask_keeper(const sockaddr_un& address, Fd& sender) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(patience_ms);
    Fd connection(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!connection) return BOOTSTRAP_NO_MEMORY;
    // Connecting completes in the kernel; only a full backlog makes it wait, and then not for ever.
    while (::connect(connection.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (errno == EINTR) continue;
        if (errno != EAGAIN) return BOOTSTRAP_UNKNOWN_SERVICE;
        if (ms_left(deadline) == 0) return KERN_OPERATION_TIMED_OUT;
        ::poll(nullptr, 0, 5);
    }
    if (!same_user(connection.get())) return BOOTSTRAP_NOT_PRIVILEGED;
    pollfd answer{connection.get(), POLLIN, 0};
    while (true) {
        int ready = ::poll(&answer, 1, ms_left(deadline));
        if (ready > 0) break;
        if (ready == 0) return KERN_OPERATION_TIMED_OUT;
        if (errno != EINTR) return BOOTSTRAP_NO_MEMORY;
    }
    int received = receive_descriptor(connection.get(), 'p', MSG_DONTWAIT);
    if (received < 0) return BOOTSTRAP_UNKNOWN_SERVICE;  // the keeper closed without an answer: its port is gone
    sender = Fd(received);
    return BOOTSTRAP_SUCCESS;
}

// The keeper of one name, in a process of its own: hands the sending end to each look-up of the
// same user until the port dies (its receiver closes, also when the registering process ends),
// then removes the name. Only plain system calls: it runs in a copy of a process that may have had
// other threads.
[[noreturn]] void keep_name(int listener, int sender, int folder, const char* file, ino_t file_inode) {
    pollfd waits[2] = {{listener, POLLIN, 0}, {sender, 0, 0}};
    while (true) {
        if (::poll(waits, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (waits[1].revents != 0 || (waits[0].revents & (POLLERR | POLLHUP | POLLNVAL))) break;
        if (waits[0].revents & POLLIN) {
            int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (connection < 0) continue;
            if (same_user(connection) && alive(sender)) hand_out(connection, sender);
            ::close(connection);
        }
    }
    struct stat s {};
    if (::fstatat(folder, file, &s, AT_SYMLINK_NOFOLLOW) == 0 && s.st_ino == file_inode) ::unlinkat(folder, file, 0);
    ::_exit(0);
}

// Starts the keeper, detached: no child of ours to reap, no terminal, no session of ours, so that
// stopping this process or its group leaves it running; it holds nothing of ours but the three
// descriptors it needs (a test that waits for our output to close is not held up by it). The fork
// handlers close every descriptor that an Fd owns, so the keeper gets copies of its own.
kern_return_t start_keeper(int listener_fd, int sender_fd, int folder_fd, const std::string& file, ino_t file_inode) {
    int listener = ::fcntl(listener_fd, F_DUPFD_CLOEXEC, 3);
    int sender = ::fcntl(sender_fd, F_DUPFD_CLOEXEC, 3);
    int folder = ::fcntl(folder_fd, F_DUPFD_CLOEXEC, 3);
    pid_t child = listener >= 0 && sender >= 0 && folder >= 0 ? ::fork() : -1;
    if (child == 0) {
        if (::fork() != 0) ::_exit(0);
        ::setsid();
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        for (int standard = 0; standard < 3; ++standard) ::dup2(null, standard);
        int kept[3] = {listener, sender, folder};
        std::sort(std::begin(kept), std::end(kept));
        unsigned from = 3;
        for (int fd : kept) {
            if (static_cast<unsigned>(fd) > from) ::close_range(from, static_cast<unsigned>(fd) - 1, 0);
            from = static_cast<unsigned>(fd) + 1;
        }
        ::close_range(from, ~0u, 0);
        keep_name(listener, sender, folder, file.c_str(), file_inode);
    }
    for (int fd : {listener, sender, folder}) {
        if (fd >= 0) ::close(fd);
    }
    if (child < 0) return BOOTSTRAP_NO_MEMORY;
    int status;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return BOOTSTRAP_SUCCESS;
}

}  // namespace

namespace mach {

std::vector<std::unique_ptr<Registration>> take_registrations(Task& t, const std::vector<ino_t>& senders) {
    std::vector<std::unique_ptr<Registration>> taken;
    std::erase_if(t.registrations, [&](std::unique_ptr<Registration>& r) {
        bool ends = std::find(senders.begin(), senders.end(), r->sender_inode) != senders.end();
        if (ends) taken.push_back(std::move(r));
        return ends;
    });
    return taken;
}

void end_registrations(std::vector<std::unique_ptr<Registration>> registrations) {
    // The keepers notice that the port died and go; the names go now, so that the next look-up
    // finds none and the next registration may take them.
    for (auto& registration : registrations) {
        struct stat s {};
        if (::fstatat(registration->folder.get(), registration->file.c_str(), &s, AT_SYMLINK_NOFOLLOW) == 0 &&
            s.st_ino == registration->file_inode) {
            ::unlinkat(registration->folder.get(), registration->file.c_str(), 0);
        }
    }
}

}  // namespace mach

extern "C" kern_return_t bootstrap_look_up(mach_port_t bp, const char* service_name, mach_port_t* sp) {
    if (bp != bootstrap_port) return MACH_SEND_INVALID_DEST;
    if (service_name == nullptr || sp == nullptr) return KERN_INVALID_ARGUMENT;
    Namespace space;
    if (kern_return_t kr = open_namespace(space); kr != BOOTSTRAP_SUCCESS) return kr;
    sockaddr_un address = address_of(space, file_for(service_name));
    Fd sender;
    if (kern_return_t kr = ask_keeper(address, sender); kr != BOOTSTRAP_SUCCESS) return kr;
    struct stat s {};
    if (::fstat(sender.get(), &s) != 0 || !S_ISSOCK(s.st_mode) || !is_sending_end(sender.get())) {
        return BOOTSTRAP_UNKNOWN_SERVICE;
    }

    Task& t = task();
    std::lock_guard lock(t.lock);
    *sp = insert_send(t, std::move(sender), s.st_ino);
    return BOOTSTRAP_SUCCESS;
}

extern "C" kern_return_t bootstrap_register(mach_port_t bp, const char* service_name, mach_port_t sp) {
    if (bp != bootstrap_port) return MACH_SEND_INVALID_DEST;
    if (service_name == nullptr) return KERN_INVALID_ARGUMENT;
    auto registration = std::make_unique<Registration>();
    SharedFd sender;
    {
        Task& t = task();
        std::lock_guard lock(t.lock);
        Right* right = find(t, sp);
        if (right == nullptr || right->send_refs == 0) return KERN_INVALID_RIGHT;
        sender = right->send;
        registration->sender_inode = right->send_inode;
    }
    Namespace space;
    if (kern_return_t kr = open_namespace(space); kr != BOOTSTRAP_SUCCESS) return kr;
    registration->file = file_for(service_name);
    sockaddr_un address = address_of(space, registration->file);
    Fd listener(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    if (!listener) return BOOTSTRAP_NO_MEMORY;
    auto* raw = reinterpret_cast<sockaddr*>(&address);
    if (::bind(listener.get(), raw, sizeof address) != 0) {
        if (errno != EADDRINUSE) return BOOTSTRAP_NOT_PRIVILEGED;
        // Someone's socket is there: a name whose keeper hands out a live port is kept, and so is
        // one whose keeper does not answer; one left behind by a service that is gone is taken over.
        Fd found;
        kern_return_t asked = ask_keeper(address, found);
        if (asked == BOOTSTRAP_SUCCESS ? alive(found.get()) : asked != BOOTSTRAP_UNKNOWN_SERVICE) {
            return BOOTSTRAP_NAME_IN_USE;
        }
        ::unlinkat(space.folder.get(), registration->file.c_str(), 0);
        if (::bind(listener.get(), raw, sizeof address) != 0) return BOOTSTRAP_NAME_IN_USE;
    }
    struct stat s {};
    if (::listen(listener.get(), SOMAXCONN) != 0 ||
        ::fstatat(space.folder.get(), registration->file.c_str(), &s, AT_SYMLINK_NOFOLLOW) != 0) {
        ::unlinkat(space.folder.get(), registration->file.c_str(), 0);
        return BOOTSTRAP_NO_MEMORY;
    }
    registration->file_inode = s.st_ino;
    if (kern_return_t kr = start_keeper(listener.get(), sender->get(), space.folder.get(), registration->file,
                                        registration->file_inode);
        kr != BOOTSTRAP_SUCCESS) {
        ::unlinkat(space.folder.get(), registration->file.c_str(), 0);
        return kr;
    }
    registration->folder = std::move(space.folder);
    Task& t = task();
    std::lock_guard lock(t.lock);
    t.registrations.push_back(std::move(registration));
    return BOOTSTRAP_SUCCESS;
}
