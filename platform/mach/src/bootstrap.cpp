// The bootstrap namespace: a folder of listening sockets, one per name. A registration's thread
// accepts each look-up, checks that it comes from the same user, and hands it a copy of the
// port's sending end.

#include <servers/bootstrap.h>

#include <fcntl.h>
#include <openssl/evp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bootstrap_names.h"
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

void hand_out(int connection, int sender) {
    char tag = 'p';
    iovec part{&tag, 1};
    alignas(cmsghdr) uint8_t control[CMSG_SPACE(sizeof(int))]{};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* right = CMSG_FIRSTHDR(&message);
    right->cmsg_level = SOL_SOCKET;
    right->cmsg_type = SCM_RIGHTS;
    right->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(right), &sender, sizeof(int));
    (void)::sendmsg(connection, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
}

// The thread of one registration: serves look-ups until the port dies or the registration ends.
void serve(Registration* registration) {
    pollfd waits[3] = {{registration->listener.get(), POLLIN, 0},
                       {registration->sender->get(), 0, 0},
                       {registration->stop.get(), POLLIN, 0}};
    while (true) {
        if (::poll(waits, 3, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (waits[1].revents != 0 || waits[2].revents != 0) break;
        if (waits[0].revents & POLLIN) {
            Fd connection(::accept4(registration->listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
            if (connection && same_user(connection.get()) && alive(registration->sender->get())) {
                hand_out(connection.get(), registration->sender->get());
            }
        }
    }
    struct stat s {};
    if (::fstatat(registration->folder.get(), registration->file.c_str(), &s, AT_SYMLINK_NOFOLLOW) == 0 &&
        s.st_ino == registration->file_inode) {
        ::unlinkat(registration->folder.get(), registration->file.c_str(), 0);
    }
    registration->done = true;
}

}  // namespace

namespace mach {

std::vector<std::unique_ptr<Registration>> take_registrations(Task& t, const std::vector<ino_t>& senders) {
    std::vector<std::unique_ptr<Registration>> taken;
    std::erase_if(t.registrations, [&](std::unique_ptr<Registration>& r) {
        bool ends = r->done || std::find(senders.begin(), senders.end(), r->sender_inode) != senders.end();
        if (ends) taken.push_back(std::move(r));
        return ends;
    });
    return taken;
}

void end_registrations(std::vector<std::unique_ptr<Registration>> registrations) {
    for (auto& registration : registrations) {
        uint64_t one = 1;
        (void)::write(registration->stop.get(), &one, sizeof one);
        if (registration->thread.joinable()) registration->thread.join();
    }
}

}  // namespace mach

extern "C" kern_return_t bootstrap_look_up(mach_port_t bp, const char* service_name, mach_port_t* sp) {
    if (bp != bootstrap_port) return MACH_SEND_INVALID_DEST;
    if (service_name == nullptr || sp == nullptr) return KERN_INVALID_ARGUMENT;
    Namespace space;
    if (kern_return_t kr = open_namespace(space); kr != BOOTSTRAP_SUCCESS) return kr;
    sockaddr_un address = address_of(space, file_for(service_name));
    Fd connection(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    if (!connection) return BOOTSTRAP_NO_MEMORY;
    if (::connect(connection.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        return BOOTSTRAP_UNKNOWN_SERVICE;
    }
    if (!same_user(connection.get())) return BOOTSTRAP_NOT_PRIVILEGED;
    // A live service answers at once; one that hangs is not waited for without end.
    timeval patience{5, 0};
    ::setsockopt(connection.get(), SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);

    char tag;
    iovec part{&tag, 1};
    alignas(cmsghdr) uint8_t control[CMSG_SPACE(sizeof(int))];
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t got = ::recvmsg(connection.get(), &message, MSG_CMSG_CLOEXEC);
    cmsghdr* right = got == 1 ? CMSG_FIRSTHDR(&message) : nullptr;
    if (right == nullptr || (message.msg_flags & MSG_CTRUNC) || right->cmsg_level != SOL_SOCKET ||
        right->cmsg_type != SCM_RIGHTS || right->cmsg_len != CMSG_LEN(sizeof(int))) {
        return BOOTSTRAP_UNKNOWN_SERVICE;
    }
    int received;
    std::memcpy(&received, CMSG_DATA(right), sizeof received);
    Fd sender(received);
    struct stat s {};
    if (::fstat(sender.get(), &s) != 0 || !S_ISSOCK(s.st_mode)) return BOOTSTRAP_UNKNOWN_SERVICE;

    Task& t = task();
    std::lock_guard lock(t.lock);
    *sp = insert_send(t, share(std::move(sender)), s.st_ino);
    return BOOTSTRAP_SUCCESS;
}

extern "C" kern_return_t bootstrap_register(mach_port_t bp, const char* service_name, mach_port_t sp) {
    if (bp != bootstrap_port) return MACH_SEND_INVALID_DEST;
    if (service_name == nullptr) return KERN_INVALID_ARGUMENT;
    auto registration = std::make_unique<Registration>();
    {
        Task& t = task();
        std::lock_guard lock(t.lock);
        Right* right = find(t, sp);
        if (right == nullptr || right->send_refs == 0) return KERN_INVALID_RIGHT;
        registration->sender = right->send;
        registration->sender_inode = right->send_inode;
    }
    Namespace space;
    if (kern_return_t kr = open_namespace(space); kr != BOOTSTRAP_SUCCESS) return kr;
    registration->file = file_for(service_name);
    sockaddr_un address = address_of(space, registration->file);
    registration->listener = Fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    if (!registration->listener) return BOOTSTRAP_NO_MEMORY;
    auto* raw = reinterpret_cast<sockaddr*>(&address);
    if (::bind(registration->listener.get(), raw, sizeof address) != 0) {
        if (errno != EADDRINUSE) return BOOTSTRAP_NOT_PRIVILEGED;
        // Someone's socket is there: a live service keeps its name, a dead one's is taken over.
        Fd probe(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
        if (::connect(probe.get(), raw, sizeof address) == 0 || errno != ECONNREFUSED) return BOOTSTRAP_NAME_IN_USE;
        ::unlinkat(space.folder.get(), registration->file.c_str(), 0);
        if (::bind(registration->listener.get(), raw, sizeof address) != 0) return BOOTSTRAP_NAME_IN_USE;
    }
    struct stat s {};
    if (::listen(registration->listener.get(), 64) != 0 ||
        ::fstatat(space.folder.get(), registration->file.c_str(), &s, AT_SYMLINK_NOFOLLOW) != 0) {
        ::unlinkat(space.folder.get(), registration->file.c_str(), 0);
        return BOOTSTRAP_NO_MEMORY;
    }
    registration->file_inode = s.st_ino;
    registration->folder = std::move(space.folder);
    registration->stop = Fd(::eventfd(0, EFD_CLOEXEC));
    if (!registration->stop) {
        ::unlinkat(registration->folder.get(), registration->file.c_str(), 0);
        return BOOTSTRAP_NO_MEMORY;
    }
    registration->thread = std::thread(serve, registration.get());

    std::vector<std::unique_ptr<Registration>> finished;
    {
        Task& t = task();
        std::lock_guard lock(t.lock);
        finished = take_registrations(t, {});
        t.registrations.push_back(std::move(registration));
    }
    end_registrations(std::move(finished));
    return BOOTSTRAP_SUCCESS;
}
