// Sends a Hello to a port of its own through the installed Mach stand-in and prints what it
// receives, decoded: the installed headers and libraries are enough for a service's side.
#include <cstdio>

#include "bootstrap_name.h"
#include "from_window.h"
#include "os/macos/ports.h"

namespace messages = vessa_window_messages;

int main() {
    auto port = messages::ReceiveRight::create();
    auto sender = port ? port->make_send() : tl::unexpected(messages::SystemError{"no port"});
    auto id = messages::ProgramId::parse("dev.vessa.example");
    if (!sender || !id) return 1;
    auto bytes = messages::encode(messages::FromWindow(messages::Hello{*id, messages::launch_reason::UserOpened{}, {}}));
    if (!bytes || !sender->send(9, *bytes, {})) return 1;
    auto received = port->receive(9);
    if (!received) return 1;
    const auto* message = std::get_if<messages::Received::Message>(&received->kind);
    if (message == nullptr) return 1;
    auto hello = messages::decode_from_window(message->bytes);
    if (!hello) return 1;
    std::printf("%s\n%s\n", messages::debug_form(*hello).c_str(), messages::bootstrap_name("/srv/vessa").c_str());
    return 0;
}
