#include "control_channel.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>

#include <fmt/format.h>

#include "debug_text.h"
#include "headless/control.h"

namespace headless {
namespace {

// Beyond this many clients at once, a new one is turned away.
constexpr std::size_t max_clients = 16;
// A client that leaves this much of its answers unread is dropped.
constexpr std::size_t max_unread = 1024 * 1024;

using Words = std::vector<std::string>;
using Reply = tl::expected<Words, std::string>;
// What answers a request once the application has heard of it.
using Answerer = std::function<Reply()>;

tl::expected<std::uint64_t, std::string> number(const std::string& text) {
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return tl::unexpected("not a number: " + vessa::quoted(text));
    }
    return value;
}

tl::expected<std::uint32_t, std::string> number32(const std::string& text) {
    auto value = number(text);
    if (value && *value > UINT32_MAX) return tl::unexpected("too large: " + text);
    return value.map([](std::uint64_t v) { return static_cast<std::uint32_t>(v); });
}

tl::expected<double, std::string> length(const std::string& text) {
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
        return tl::unexpected("not a length: " + vessa::quoted(text));
    }
    return value;
}

std::string flag(bool value) { return value ? "true" : "false"; }

Answerer done(bool found, std::string missing) {
    if (found) return [] { return Reply(Words{}); };
    return [missing = std::move(missing)] { return Reply(tl::unexpected(missing)); };
}

Answerer refused(std::string reason) {
    return [reason = std::move(reason)] { return Reply(tl::unexpected(reason)); };
}

// Words from `from` on, as pairs of a kind and a text; false when one is not.
bool pairs(const Words& words, std::size_t from, const std::function<bool(const std::string&, std::string)>& take) {
    if ((words.size() - from) % 2 != 0) return false;
    for (std::size_t i = from; i < words.size(); i += 2) {
        if (!take(words[i], words[i + 1])) return false;
    }
    return true;
}

tl::expected<std::vector<ui::Pick>, std::string> picks_of(const Words& words, std::size_t from) {
    std::vector<ui::Pick> picks;
    bool fine = pairs(words, from, [&](const std::string& kind, std::string text) {
        if (kind == "path") {
            picks.push_back(ui::Pick::of_path(std::move(text)));
        } else if (kind == "url") {
            picks.push_back(ui::Pick::of_url(std::move(text)));
        } else {
            return false;
        }
        return true;
    });
    if (!fine) return tl::unexpected(std::string("picks are pairs: path TEXT or url TEXT"));
    return picks;
}

void add_menu(Words& out, const std::vector<ui::MenuEntry>& entries) {
    for (const auto& entry : entries) {
        if (const auto* submenu = std::get_if<ui::MenuSubmenu>(&entry.kind)) {
            out.insert(out.end(), {"submenu", std::to_string(submenu->id), submenu->label});
            add_menu(out, submenu->children);
            out.emplace_back("end");
        } else if (const auto* item = std::get_if<ui::MenuItem>(&entry.kind)) {
            out.insert(out.end(), {"item", std::to_string(item->id), item->label});
        } else if (const auto* provided = std::get_if<ui::MenuProvided>(&entry.kind)) {
            out.insert(out.end(), {"provided", std::to_string(provided->id)});
        } else {
            out.insert(out.end(), {"separator", std::to_string(std::get<ui::MenuSeparator>(entry.kind).id)});
        }
    }
}

std::string kind_name(FileDialogKind kind) {
    switch (kind) {
        case FileDialogKind::OpenFile: return "open-file";
        case FileDialogKind::OpenFiles: return "open-files";
        case FileDialogKind::OpenFolder: return "open-folder";
        case FileDialogKind::SaveFile: break;
    }
    return "save-file";
}

// Whether a live socket listens at `address` (a left-over one refuses connections).
bool listening(const sockaddr_un& address) {
    int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) return false;
    bool live = ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(probe);
    return live;
}

// Does an action at once, or returns the reader of what a request asks about.
Answerer request(Desktop& desktop, const Words& words) {
    const std::string& verb = words.at(0);
    const std::size_t count = words.size();

    if (verb == "open") {
        ui::OpenRequest opened;
        bool fine = pairs(words, 1, [&](const std::string& kind, std::string text) {
            if (kind == "path") {
                opened.files.push_back(ui::Pick::of_path(std::move(text)));
            } else if (kind == "url") {
                opened.files.push_back(ui::Pick::of_url(std::move(text)));
            } else if (kind == "link") {
                opened.links.push_back(std::move(text));
            } else {
                return false;
            }
            return true;
        });
        if (!fine) return refused("open takes pairs: path TEXT, url TEXT or link TEXT");
        desktop.open(std::move(opened));
        return done(true, {});
    }
    if (verb == "click-notification" && count >= 2) {
        ui::Activation activation{words[1], std::nullopt, std::nullopt};
        bool fine = pairs(words, 2, [&](const std::string& kind, std::string text) {
            if (kind == "action" && !activation.action) {
                activation.action = std::move(text);
            } else if (kind == "reply" && !activation.reply) {
                activation.reply = std::move(text);
            } else {
                return false;
            }
            return true;
        });
        if (!fine) return refused("click-notification takes an id, then action TEXT and reply TEXT");
        desktop.click_notification(std::move(activation));
        return done(true, {});
    }
    if (verb == "close" && count == 2) {
        auto view = number(words[1]);
        if (!view) return refused(view.error());
        return done(desktop.close(*view), "no view " + words[1]);
    }
    if ((verb == "resize" || verb == "move") && count == 4) {
        auto view = number(words[1]);
        if (!view) return refused(view.error());
        auto a = length(words[2]);
        if (!a) return refused(a.error());
        auto b = length(words[3]);
        if (!b) return refused(b.error());
        if (verb == "resize" && (*a < 0 || *b < 0)) return refused("a window's size is not negative");
        bool found = verb == "resize" ? desktop.resize(*view, *a, *b) : desktop.move(*view, *a, *b);
        return done(found, "no view " + words[1]);
    }
    if (verb == "minimize" && count == 3 && (words[2] == "true" || words[2] == "false")) {
        auto view = number(words[1]);
        if (!view) return refused(view.error());
        return done(desktop.minimize(*view, words[2] == "true"), "no view " + words[1]);
    }
    if (verb == "refuse-views" && count == 2) {
        desktop.refuse_view_requests(words[1]);
        return done(true, {});
    }
    if (verb == "accept-views" && count == 1) {
        desktop.refuse_view_requests(std::nullopt);
        return done(true, {});
    }
    if ((verb == "choose-menu-item" || verb == "choose-context-menu-item") && count == 2) {
        auto id = number32(words[1]);
        if (!id) return refused(id.error());
        bool chosen = verb == "choose-menu-item" ? desktop.choose_menu_item(*id) : desktop.choose_context_menu_item(*id);
        return done(chosen, "no enabled item " + words[1]);
    }
    if (verb == "dismiss-context-menu" && count == 1) return done(desktop.dismiss_context_menu(), "no context menu shows");
    if (verb == "answer-file-dialog" && count >= 2) {
        auto dialog = number(words[1]);
        if (!dialog) return refused(dialog.error());
        auto picks = picks_of(words, 2);
        if (!picks) return refused(picks.error());
        return done(desktop.answer_file_dialog(*dialog, *std::move(picks)), "no file dialog " + words[1]);
    }
    if (verb == "fail-file-dialog" && count == 3) {
        auto dialog = number(words[1]);
        if (!dialog) return refused(dialog.error());
        return done(desktop.fail_file_dialog(*dialog, words[2]), "no file dialog " + words[1]);
    }
    if (verb == "answer-permission" && count == 2 && (words[1] == "grant" || words[1] == "deny")) {
        return done(desktop.answer_permission(words[1] == "grant"), "no permission prompt shows");
    }
    if (verb == "quit" && count == 1) {
        desktop.quit();
        return done(true, {});
    }

    // Readers run when the answer is due, after what earlier requests made happen.
    if (verb == "views" && count == 1) {
        return [&desktop] {
            Words out;
            for (auto view : desktop.views()) out.push_back(std::to_string(view));
            return Reply(out);
        };
    }
    if (verb == "window" && count == 2) {
        auto view = number(words[1]);
        if (!view) return refused(view.error());
        return [&desktop, view = *view] {
            auto window = desktop.window(view);
            if (!window) return Reply(tl::unexpected("no view " + std::to_string(view)));
            const auto& frame = window->frame;
            return Reply(Words{"title", window->title, "visible", flag(window->visible), "focused",
                               flag(window->focused), "minimized", flag(window->minimized), "maximized",
                               flag(window->maximized), "fullscreen", flag(window->fullscreen), "frame",
                               fmt::format("{}", frame.left), fmt::format("{}", frame.top),
                               fmt::format("{}", frame.right), fmt::format("{}", frame.bottom)});
        };
    }
    if (verb == "menu-bar" && count == 1) {
        return [&desktop] {
            auto bar = desktop.menu_bar();
            if (!bar) return Reply(Words{"none"});
            Words out;
            add_menu(out, *bar);
            return Reply(out);
        };
    }
    if (verb == "file-dialogs" && count == 1) {
        return [&desktop] {
            Words out;
            for (const auto& dialog : desktop.file_dialogs()) {
                out.push_back(std::to_string(dialog.number));
                out.push_back(kind_name(dialog.kind));
            }
            return Reply(out);
        };
    }
    if (verb == "notifications" && count == 1) {
        return [&desktop] {
            Words out;
            for (const auto& notification : desktop.notifications()) out.push_back(notification.id);
            return Reply(out);
        };
    }
    if (verb == "quit-called" && count == 1) return [&desktop] { return Reply(Words{flag(desktop.quit_called())}); };

    return refused("not a request: " + vessa::quoted(verb) + " with " + std::to_string(count - 1) + " words");
}

}  // namespace

// --- Clients ---

ControlChannel::Client* ControlChannel::Clients::find(std::uint64_t id) {
    for (auto& client : list) {
        if (client.id == id) return &client;
    }
    return nullptr;
}

void ControlChannel::Clients::drop(std::uint64_t id) {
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
    if (client->awaiting > 0) --client->awaiting;
    flush(id);
}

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
    if (::lstat(path.c_str(), &there) == 0) {
        if (!S_ISSOCK(there.st_mode) || there.st_uid != ::getuid()) {
            return tl::unexpected("the control channel's path holds something else: " + path);
        }
        if (listening(address)) return tl::unexpected("another desktop serves the control channel at " + path);
        ::unlink(path.c_str());  // left behind by an earlier run
    }

    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return tl::unexpected(std::string("socket: ") + std::strerror(errno));
    auto fail = [&](const char* call) {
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
    if (::lstat(path_.c_str(), &there) == 0 && there.st_ino == inode_) ::unlink(path_.c_str());
}

void ControlChannel::add_polls(std::vector<pollfd>& polls) const {
    polls.push_back({listener_, POLLIN, 0});
    for (const auto& client : clients_->list) {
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
    if (!polls.empty() && polls.front().revents != 0) accept_clients();
    for (auto id : ready) {
        Client* client = clients_->find(id);
        if (client == nullptr) continue;
        if (!read_from(*client)) {
            clients_->drop(id);
            continue;
        }
        clients_->flush(id);
    }
}

void ControlChannel::accept_clients() {
    while (true) {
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
        if (client.in.size() > control::max_line && client.in.find('\n') == std::string::npos) return false;
    }
    // Handling posts answers and never touches the list, so `client` stays valid here.
    std::size_t end;
    while ((end = client.in.find('\n')) != std::string::npos) {
        std::string line = client.in.substr(0, end);
        client.in.erase(0, end + 1);
        ++client.awaiting;
        handle(id, line);
    }
    return true;
}

void ControlChannel::handle(std::uint64_t client, const std::string& line) {
    Answerer answerer;
    auto words = control::words_of(line);
    if (!words) {
        answerer = refused(words.error());
    } else if (words->empty()) {
        answerer = refused("an empty request");
    } else {
        answerer = request(desktop_, *words);
    }
    // Posted behind whatever the request made the desktop deliver, so the answer comes after the
    // application heard of it.
    executor_->post([weak = std::weak_ptr<Clients>(clients_), client, answerer = std::move(answerer)] {
        auto clients = weak.lock();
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
