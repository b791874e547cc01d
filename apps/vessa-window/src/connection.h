#pragma once

// The welcomed link to Vessa as the main thread sees it. It sends window-protocol messages with
// send rights attached, numbers key events and hands back Vessa's replies to them, routes view
// calls to the window they belong to, keeps each announced window's layers until the window is
// added, turns every other message into work for the dispatcher, and tells everyone who waits
// when it ends. Main thread only; shared by the dispatcher, the program links and the services.

#include <tl/expected.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "from_window.h"
#include "os/macos/ports.h"
#include "resize_waits.h"
#include "to_window.h"
#include "ui/channel.h"
#include "ui/completion.h"
#include "ui/executor.h"
#include "ui/one_shot.h"

namespace vessa_window {

namespace work {
struct Nothing {};
}  // namespace work

// What the dispatcher does with a message after the connection has taken what is its own.
using Work = std::variant<work::Nothing, vessa_window_messages::to_window::OpenWindow,
                          vessa_window_messages::to_window::ProgramEnded, vessa_window_messages::to_window::ShowPrompt,
                          vessa_window_messages::to_window::Prompt, vessa_window_messages::to_window::HidePrompt,
                          vessa_window_messages::to_window::SetMenuBar,
                          vessa_window_messages::to_window::ShowContextMenu,
                          vessa_window_messages::to_window::QuitAnswered,
                          vessa_window_messages::to_window::OpenFileDialog,
                          vessa_window_messages::to_window::CloseFileDialog,
                          vessa_window_messages::to_window::PostNotification,
                          vessa_window_messages::to_window::RemoveNotification,
                          vessa_window_messages::to_window::RequestNotificationPermission,
                          vessa_window_messages::to_window::ReadNotificationPermission>;

// The connection's first steps, before a Connection exists.

// Says `hello` on Vessa's registered `port`, with the process's own send right as its one port;
// `port` is used for nothing else.
void say_hello(const vessa_window_messages::SendRight& port, const vessa_window_messages::Hello& hello,
               vessa_window_messages::SendRight own_port);

// A message that came before the welcome: logged and dropped.
void spoke_before_welcome(const vessa_window_messages::ToWindow& message);

class Connection {
public:
    static std::shared_ptr<Connection> welcomed(std::string name, vessa_window_messages::SendRight port,
                                                std::shared_ptr<ResizeWaits> resize_waits);

    // The connection that a Welcome makes, or the reason to end. Its port is the last right that
    // the Welcome brought, not counting a null right (no port at all) or the process's own send
    // right handed back (`own_port` names it): holding that one would keep the process from ever
    // noticing Vessa's end. The other rights are released. `vessa` is the pid of the welcome's
    // sender, as the kernel vouched for it.
    static tl::expected<std::shared_ptr<Connection>, std::string> welcome(
        std::string name, std::vector<vessa_window_messages::SendRight> ports, mach_port_t own_port,
        std::shared_ptr<ResizeWaits> resize_waits, int vessa);

    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // The program's name as Vessa's welcome gave it.
    [[nodiscard]] const std::string& name() const { return name_; }
    // Vessa's process, as the kernel vouched for it with the welcome: only its layer contexts are
    // shown. Nothing for a connection made without a welcome.
    [[nodiscard]] std::optional<int> vessa_pid() const { return vessa_pid_; }

    // Sends `message` with `ports`, which are consumed. False when Vessa did not take it (logged).
    bool send_with_ports(const vessa_window_messages::FromWindow& message,
                         std::vector<vessa_window_messages::SendRight> ports);
    bool send(const vessa_window_messages::FromWindow& message) { return send_with_ports(message, {}); }

    // Sends the key event now; the answer is whether the program handled it, false when the
    // connection ends first.
    ui::Future<bool> key(uint64_t window, vessa_window_messages::KeyEvent event);

    // Where `window`'s view calls go; a replaced route is released.
    void route(uint64_t window, ui::Sender<vessa_window_messages::ViewCall> calls);
    void unroute(uint64_t window);

    // The context id announced for `window`, taken out: a window's layers are shown once.
    std::optional<uint32_t> take_layers(uint64_t window);

    // A message that arrived after the welcome.
    Work received(vessa_window_messages::ToWindow message);

    // Settles every waiting key with false, ends the resize waits and fires `ended`, once.
    void end();
    // Fires when the connection has ended or is gone.
    [[nodiscard]] ui::CompletionSignal ended() const { return ended_.signal(); }

    [[nodiscard]] const std::shared_ptr<ResizeWaits>& resize_waits() const { return resize_waits_; }

private:
    Connection(std::string name, vessa_window_messages::SendRight port, std::shared_ptr<ResizeWaits> resize_waits);

    void settle(const vessa_window_messages::FromWindow& message);

    std::string name_;
    std::optional<int> vessa_pid_;
    vessa_window_messages::SendRight port_;
    std::shared_ptr<ResizeWaits> resize_waits_;
    uint64_t next_key_ = 0;
    std::unordered_map<uint64_t, ui::OneShotSender<bool>> keys_;
    std::unordered_map<uint64_t, ui::Sender<vessa_window_messages::ViewCall>> routes_;
    std::unordered_map<uint64_t, uint32_t> layers_;
    ui::Completion ended_{ui::Completion::OnDrop::fire};
};

}  // namespace vessa_window
