/*
 * Lets other processes of the same user drive the in-memory desktop through a Unix stream socket,
 * with one line for a request and one for its answer. The loop polls what add_polls lists and
 * passes the results to serve, which accepts clients, reads whole lines and hands each to
 * requests::serve_line. The answer is made later, by a task posted to the executor, and goes out
 * through the client's buffer. Between turns a client is known by its id, since list entries move
 * and descriptors are reused. Posted tasks hold the client list weakly, so one that outlives the
 * channel does nothing.
 */
#include "control_channel.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <functional>

#include <fmt/format.h>

#include "debug_text.h"
#include "headless/control.h"
#include "requests.h"

namespace headless {
namespace {

// Beyond this many clients at once, a new one is turned away.
constexpr std::size_t max_clients = 16;
// A client that leaves this much of its answers unread is dropped.
constexpr std::size_t max_unread = 1024 * 1024;

using requests::Answerer;
using requests::Reply;
using requests::Words;

// Whether a live socket listens at `address` (a left-over one refuses connections).
bool listening(const sockaddr_un& address) {
    int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) return false;
    bool live = ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(probe);
    return live;
}

}  // namespace

// --- Clients ---

ControlChannel::Client* ControlChannel::Clients::find(std::uint64_t id) {
    // The pointer leads into the vector, so it holds only until a client is added or dropped.
    for (auto& client : list) {
        if (client.id == id) return &client;
    }
    return nullptr;
}

void ControlChannel::Clients::drop(std::uint64_t id) {
    // Closes the descriptor as part of the removal, because Client does not close it itself. An id
    // that is no longer listed is ignored.
    std::erase_if(list, [id](Client& client) {
        if (client.id != id) return false;
        ::close(client.fd);
        return true;
    });
}

void ControlChannel::Clients::answer(std::uint64_t id, const std::string& line) {
    Client* client = find(id);
    if (client == nullptr) return;
    client->out += line;
    client->out += '\n';
    // Counted down before the flush, which lets a finished client go only when nothing is awaited
    // any more.
    if (client->awaiting > 0) --client->awaiting;
    flush(id);
}

// Never blocks the loop: what the socket does not take stays in `out`, and add_polls then asks for
// POLLOUT. The client may be gone when this returns, so pointers to it must be looked up again.
void ControlChannel::Clients::flush(std::uint64_t id) {
    Client* client = find(id);
    if (client == nullptr) return;
    while (!client->out.empty()) {
        ssize_t n = ::send(client->fd, client->out.data(), client->out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (n <= 0) {
            drop(id);
            return;
        }
        client->out.erase(0, static_cast<std::size_t>(n));
    }
    // Two reasons to drop: too much left unread, or nothing more to come. A client that sent two
    // requests and shut its side stays after the first answer, with `awaiting` at 1, and goes once
    // the second is fully sent.
    if (client->out.size() > max_unread || (client->done_sending && client->awaiting == 0 && client->out.empty())) {
        drop(id);
    }
}

// --- The channel ---

tl::expected<std::unique_ptr<ControlChannel>, std::string> ControlChannel::open(const std::string& path,
                                                                               Desktop& desktop,
                                                                               std::shared_ptr<ui::Executor> executor) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        return tl::unexpected("the control channel's path does not fit a socket address: " + vessa::quoted(path));
    }
    std::memcpy(address.sun_path, path.data(), path.size());

    struct stat there {};
    // lstat does not follow links, so a symbolic link at the path is judged as a link and refused,
    // whatever it points to.
    if (::lstat(path.c_str(), &there) == 0) {
        if (!S_ISSOCK(there.st_mode) || there.st_uid != ::getuid()) {
            return tl::unexpected("the control channel's path holds something else: " + path);
        }
        // Must come before the unlink, which would take the path away from a desktop that is still
        // serving.
        if (listening(address)) return tl::unexpected("another desktop serves the control channel at " + path);
        ::unlink(path.c_str());  // left behind by an earlier run
    }

    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return tl::unexpected(std::string("socket: ") + std::strerror(errno));
    auto fail = [&](const char* call) {
        // The text is made before the close, which may overwrite errno.
        std::string error = fmt::format("{} {}: {}", call, path, std::strerror(errno));
        ::close(fd);
        return tl::unexpected(std::move(error));
    };
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return fail("bind");
    // Only this user may connect; each client's user is checked as well, since the socket exists
    // for a moment before this.
    if (::chmod(path.c_str(), 0600) != 0 || ::lstat(path.c_str(), &there) != 0) {
        ::unlink(path.c_str());
        return fail("chmod");
    }
    if (::listen(fd, 8) != 0) {
        ::unlink(path.c_str());
        return fail("listen");
    }
    auto channel = std::unique_ptr<ControlChannel>(new ControlChannel(fd, path, desktop, std::move(executor)));
    // `there` was filled again after the bind, so this is the inode of the new socket file, not of
    // one that was replaced.
    channel->inode_ = there.st_ino;
    return channel;
}

ControlChannel::ControlChannel(int listener, std::string path, Desktop& desktop, std::shared_ptr<ui::Executor> executor)
    : listener_(listener),
      path_(std::move(path)),
      desktop_(desktop),
      executor_(std::move(executor)),
      clients_(std::make_shared<Clients>()) {}

ControlChannel::~ControlChannel() {
    for (auto& client : clients_->list) ::close(client.fd);
    clients_->list.clear();
    ::close(listener_);
    struct stat there {};
    // Another channel may have put its own socket at the path meanwhile; a different inode leaves
    // that one in place.
    if (::lstat(path_.c_str(), &there) == 0 && there.st_ino == inode_) ::unlink(path_.c_str());
}

void ControlChannel::add_polls(std::vector<pollfd>& polls) const {
    // The listener has to be the first entry, because serve looks for it at the front.
    polls.push_back({listener_, POLLIN, 0});
    for (const auto& client : clients_->list) {
        // A socket at its end stays readable, so polling a client that shut its side for input
        // would wake the loop again and again. With nothing to send either, it is left out
        // altogether, since poll reports a hang-up even when no event is asked for. Its pending
        // answer is flushed by the posted task.
        short events = static_cast<short>((client.done_sending ? 0 : POLLIN) | (client.out.empty() ? 0 : POLLOUT));
        if (events != 0) polls.push_back({client.fd, events, 0});
    }
}

void ControlChannel::serve(std::span<const pollfd> polls) {
    // Clients by descriptor as they were polled; an accept below adds to the list only after.
    std::vector<std::uint64_t> ready;
    for (const auto& poll : polls) {
        if (poll.fd == listener_ || poll.revents == 0) continue;
        for (const auto& client : clients_->list) {
            if (client.fd == poll.fd) ready.push_back(client.id);
        }
    }
    // Accepting may move the list to new memory, which is why `ready` holds ids and not pointers.
    if (!polls.empty() && polls.front().revents != 0) accept_clients();
    for (auto id : ready) {
        Client* client = clients_->find(id);
        if (client == nullptr) continue;
        // Also runs when only POLLOUT was reported; the read then finds nothing waiting, and the
        // flush below does the work.
        if (!read_from(*client)) {
            clients_->drop(id);
            continue;
        }
        clients_->flush(id);
    }
}

void ControlChannel::accept_clients() {
    while (true) {
        // The listener does not block, so the loop takes everyone who waits and ends on the error
        // that says nobody is left.
        int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR) continue;
            return;  // nothing more waits, or the peer left before it was taken
        }
        ucred peer{};
        socklen_t size = sizeof peer;
        bool same_user = ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::getuid();
        if (!same_user || clients_->list.size() >= max_clients) {
            ::close(fd);
            continue;
        }
        // Ids only count up, so a late answer for a dropped client cannot reach a newer one that
        // got the same descriptor number.
        clients_->list.push_back({fd, clients_->next_id++, {}, {}});
    }
}

bool ControlChannel::read_from(Client& client) {
    std::uint64_t id = client.id;
    while (true) {
        char chunk[4096];
        ssize_t n = ::recv(client.fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (n < 0) return false;
        if (n == 0) {
            // What it sent before it shut its side is still answered.
            client.done_sending = true;
            break;
        }
        client.in.append(chunk, static_cast<std::size_t>(n));
        // Only a line without its end counts against the limit; several whole lines that arrive
        // together may exceed it.
        if (client.in.size() > control::max_line && client.in.find('\n') == std::string::npos) return false;
    }
    // Handling posts answers and never touches the list, so `client` stays valid here.
    std::size_t end;
    // Takes the whole lines and leaves the rest for the next read: from "a\nb" it handles a and
    // keeps b.
    while ((end = client.in.find('\n')) != std::string::npos) {
        std::string line = client.in.substr(0, end);
        client.in.erase(0, end + 1);
        ++client.awaiting;
        handle(id, line);
    }
    return true;
}

void ControlChannel::handle(std::uint64_t client, const std::string& line) {
    // The request is served now, but its reply is worked out only when the posted task calls the
    // answerer.
    Answerer answerer = requests::serve_line(desktop_, line);
    // Posted behind whatever the request made the desktop deliver, so the answer comes after the
    // application heard of it.
    executor_->post([weak = std::weak_ptr<Clients>(clients_), client, answerer = std::move(answerer)] {
        auto clients = weak.lock();
        // Tested before the answerer runs, so no reply is worked out for a channel or client that
        // is gone.
        if (!clients || clients->find(client) == nullptr) return;
        Reply reply = answerer();
        Words out{reply ? "ok" : "error"};
        if (reply) {
            out.insert(out.end(), reply->begin(), reply->end());
        } else {
            out.push_back(reply.error());
        }
        clients->answer(client, control::line_of(out));
    });
}

}  // namespace headless
