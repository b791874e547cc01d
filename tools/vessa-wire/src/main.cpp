// vessa-wire: reads window protocol messages for people who write a system service.
//
//   vessa-wire decode to-window HEX...     the ToWindow at the start of the bytes
//   vessa-wire decode from-window HEX...   the FromWindow at the start of the bytes
//   vessa-wire bootstrap-name FOLDER       the name a service with this data folder registers
//
// HEX is the message body in hexadecimal; spaces are ignored, and several arguments are joined.
// Prints the message's debug form, or "error: " and why it cannot be read (exit status 1).

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "bootstrap_name.h"
#include "from_window.h"
#include "to_window.h"

namespace {

using namespace vessa_window_messages;

constexpr std::string_view usage =
    "usage: vessa-wire decode to-window HEX...\n"
    "       vessa-wire decode from-window HEX...\n"
    "       vessa-wire bootstrap-name FOLDER\n";

int digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The bytes of the hexadecimal digits in `hex`, or the reason why there are none.
tl::expected<Bytes, std::string> parse_hex(std::string_view hex) {
    Bytes bytes;
    int high = -1;
    for (char c : hex) {
        if (c == ' ' || c == '\t' || c == '\n') continue;
        int digit = digit_value(c);
        if (digit < 0) return tl::unexpected("the bytes hold " + vessa::quoted_char(static_cast<unsigned char>(c)) + ", which is not a hexadecimal digit");
        if (high < 0) {
            high = digit;
        } else {
            bytes.push_back(static_cast<std::uint8_t>(high << 4 | digit));
            high = -1;
        }
    }
    if (high >= 0) return tl::unexpected(std::string("the bytes end in half a byte"));
    return bytes;
}

template <typename Decoded>
int print(const Decoded& decoded) {
    if (!decoded) {
        std::printf("error: %s\n", std::string(describe(decoded.error())).c_str());
        return 1;
    }
    std::printf("%s\n", debug_form(*decoded).c_str());
    return 0;
}

int decode_command(std::string_view direction, int count, char** arguments) {
    std::string hex;
    for (int i = 0; i < count; ++i) {
        hex += arguments[i];
        hex += ' ';
    }
    auto bytes = parse_hex(hex);
    if (!bytes) {
        std::printf("error: %s\n", bytes.error().c_str());
        return 1;
    }
    if (direction == "to-window") return print(decode_to_window(*bytes));
    return print(decode_from_window(*bytes));
}

}  // namespace

int main(int argc, char** argv) {
    std::string_view command = argc > 1 ? argv[1] : "";
    if (command == "decode" && argc >= 4) {
        std::string_view direction = argv[2];
        if (direction == "to-window" || direction == "from-window") return decode_command(direction, argc - 3, argv + 3);
    }
    if (command == "bootstrap-name" && argc == 3) {
        std::printf("%s\n", bootstrap_name(argv[2]).c_str());
        return 0;
    }
    std::fputs(usage.data(), stderr);
    return 2;
}
