// Start-up's floor: a trivial process that looks Vessa up under the name of the data folder it is
// given and sends it one hello (with the message id it is given) and a port of its own, as the
// window process does, then ends. It links only the protocol library, none of the window library.

#include <string>
#include <vector>

#include "bootstrap_name.h"
#include "from_window.h"
#include "os/macos/ports.h"

int main(int argc, char** argv) {
    namespace messages = vessa_window_messages;
    if (argc != 3) return 2;
    auto vessa = messages::SendRight::look_up(messages::bootstrap_name(argv[1]));
    auto own = messages::ReceiveRight::create();
    if (!vessa || !own) return 1;
    auto right = own->make_send();
    if (!right) return 1;
    messages::Hello hello{*messages::ProgramId::parse("dev.vessa.notes"), messages::launch_reason::ProgramRunning{}, {}};
    auto bytes = messages::encode(messages::FromWindow(hello));
    std::vector<messages::SendRight> ports;
    ports.push_back(*std::move(right));
    return bytes && vessa->send(std::stoi(argv[2]), *bytes, std::move(ports)) ? 0 : 1;
}
