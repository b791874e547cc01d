#pragma once

// The serving end of the control channel (headless/control.h). It lives on the loop's thread: the
// loop polls its descriptors beside its own wake-up and hands over what became ready, so no other
// thread touches the desktop. Sockets are non-blocking; a client that sends nonsense gets an error
// answer, and one that sends too much or reads nothing is dropped, never the application.

#include <poll.h>

#include <memory>
#include <span>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "headless/desktop.h"
#include "ui/executor.h"

namespace headless {

class ControlChannel {
public:
    // Listens at `path`. A socket file left there by an earlier run of this user is replaced;
    // a socket that another process still serves, or anything else at the path, is refused.
    static tl::expected<std::unique_ptr<ControlChannel>, std::string> open(const std::string& path, Desktop& desktop,
                                                                           std::shared_ptr<ui::Executor> executor);
    ~ControlChannel();

    ControlChannel(const ControlChannel&) = delete;
    ControlChannel& operator=(const ControlChannel&) = delete;

    // The descriptors to poll, appended to `polls`.
    void add_polls(std::vector<pollfd>& polls) const;
    // Serves what the poll found ready; `polls` are the entries that add_polls appended.
    void serve(std::span<const pollfd> polls);

private:
    struct Client {
        int fd = -1;
        std::uint64_t id = 0;
        std::string in;
        std::string out;
        std::size_t awaiting = 0;    // requests read and not yet answered
        bool done_sending = false;   // it shut its sending side: it goes once answered
    };
    // Shared with the answers posted to the loop, which may run after the channel is gone.
    struct Clients {
        std::vector<Client> list;
        std::uint64_t next_id = 1;
        Client* find(std::uint64_t id);
        void drop(std::uint64_t id);
        // Queues an answer line and sends what the socket takes now.
        void answer(std::uint64_t id, const std::string& line);
        // Sends what the socket takes now; drops a client that has nothing more coming.
        void flush(std::uint64_t id);
    };

    ControlChannel(int listener, std::string path, Desktop& desktop, std::shared_ptr<ui::Executor> executor);

    void accept_clients();
    // False when the client is to be dropped at once.
    bool read_from(Client& client);
    void handle(std::uint64_t client, const std::string& line);

    int listener_;
    std::string path_;
    ino_t inode_ = 0;  // so that only our own socket file is removed
    Desktop& desktop_;
    std::shared_ptr<ui::Executor> executor_;
    std::shared_ptr<Clients> clients_;
};

}  // namespace headless
