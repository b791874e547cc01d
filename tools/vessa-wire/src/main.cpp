// vessa-wire: reads and writes window protocol messages for people who write a system service.
// `vessa-wire help` says what it does (see `usage`).

#include <cstdio>
#include <fstream>
#include <sstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bootstrap_name.h"
#include "catalogue.h"
#include "full_form.h"
#include "json_form.h"
#include "locate.h"
#include "usage.h"

namespace {

using namespace vessa_wire;

// Gives 0 to 15 for a hexadecimal digit in either case and -1 for any other character; parse_hex
// relies on the negative value to tell the two apart.
int digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The bytes of the hexadecimal digits in `hex`, or the reason why there are none.
tl::expected<Bytes, std::string> parse_hex(std::string_view hex) {
    Bytes bytes;
    // Holds the first digit of a pair until the second arrives, and -1 while no digit is waiting.
    // For "4f", high becomes 4, then 4 << 4 | 15 gives 0x4f and high returns to -1.
    int high = -1;
    for (char c : hex) {
        // Blanks are skipped even between the two digits of one byte, so "0 1" is the single byte
        // 01. A carriage return is not in this list and ends the parse with an error.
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
    // A digit still waiting means the digit count was odd. Empty or blank input gets past this and
    // yields no bytes, which is not an error here.
    if (high >= 0) return tl::unexpected(std::string("the bytes end in half a byte"));
    return bytes;
}

std::string spaced_hex(std::span<const std::uint8_t> bytes) {
    std::string out;
    for (std::uint8_t byte : bytes) {
        if (!out.empty()) out += ' ';
        out += fmt::format("{:02x}", byte);
    }
    return out;
}

// "a text is not UTF-8, at byte 1 in Refused (text), where it found 01 ff": the failure, where
// it happened and what the bytes hold there.
template <typename Message>
std::string explain(std::span<const std::uint8_t> bytes, WireError error) {
    // Walks the bytes a second time, because the decoder's error says what failed but not where.
    // Both must look at the same bytes, or the offset would point at the wrong value.
    auto failure = locate_failure<Message>(bytes);
    // Checks of the message as a whole (how far its menus go) fail after every part was read.
    if (!failure || failure->error != error) {
        std::string what = "the message";
        // The plain decode may succeed where the caller's decoder refused the message; then the
        // text can name the message's case instead of the general "the message".
        if (auto read = decode<Message>(bytes)) {
            what = std::visit([](const auto& c) { return std::string(std::decay_t<decltype(c)>::wire.name); }, *read);
        }
        return fmt::format("{}, in {} as a whole", describe(error), what);
    }
    auto rest = bytes.subspan(failure->offset);
    std::string found;
    if (rest.empty()) {
        // The failed value starts exactly at the end of the input, so there are no bytes to show.
        found = "where the bytes end";
    } else if (failure->error == WireError::UnexpectedEnd) {
        found = "where only " + spaced_hex(rest) + " remain";
    } else {
        // Shows at most eight bytes from the failed value on, with ".." when more follow: ten
        // bytes left print as eight and the mark. The branch for an early end prints the whole
        // rest instead.
        found = "where it found " + spaced_hex(rest.first(std::min<std::size_t>(rest.size(), 8))) +
                (rest.size() > 8 ? " .." : "");
    }
    std::string field = failure->field.empty() ? "the message" : failure->field;
    return fmt::format("{}, at byte {} in {} ({}), {}", describe(error), failure->offset, field, failure->type, found);
}

// When both are set, json wins: decode_and_print and tell test it before they look at full.
struct DecodeOptions {
    bool full = false;
    bool json = false;
};

// Message is named apart from the decoder because explain needs the type to walk the bytes again
// after a failure. The error goes to standard output, like the result, and only the exit status 1
// sets it apart.
template <typename Message, typename Decoder>
int decode_and_print(std::span<const std::uint8_t> bytes, Decoder&& decoder, DecodeOptions options) {
    auto decoded = decoder(bytes);
    if (!decoded) {
        std::printf("error: %s\n", explain<Message>(bytes, decoded.error()).c_str());
        return 1;
    }
    if (options.json) {
        std::printf("%s\n", to_json(*decoded).dump().c_str());
    } else if (options.full) {
        std::printf("%s\n", full_form(*decoded).c_str());
    } else {
        std::printf("%s\n", debug_form(*decoded).c_str());
    }
    return 0;
}

// Expects a direction that main has checked with is_direction: whatever is not "to-window" is read
// as a message from the window. The space added after each argument is skipped by parse_hex, so
// "0a" "1b" and "0a1b" give the same bytes.
int decode_command(std::string_view direction, const std::vector<std::string>& arguments, DecodeOptions options) {
    std::string hex;
    for (const std::string& argument : arguments) hex += argument + ' ';
    auto bytes = parse_hex(hex);
    if (!bytes) {
        std::printf("error: %s\n", bytes.error().c_str());
        return 1;
    }
    if (direction == "to-window") return decode_and_print<ToWindow>(*bytes, decode_to_window, options);
    return decode_and_print<FromWindow>(*bytes, decode_from_window, options);
}

// Failure arrives in two ways: encode returns its error as a value, while a JSON syntax error or a
// JsonError comes as an exception. Each one prints a line and ends in status 1.
template <typename Message>
int encode_and_print(const std::string& text) {
    try {
        Json json = Json::parse(text);
        auto bytes = encode(from_json<Message>(json));
        if (!bytes) {
            std::printf("error: %s\n", std::string(describe(bytes.error())).c_str());
            return 1;
        }
        std::printf("%s\n", spaced_hex(*bytes).c_str());
        return 0;
    } catch (const Json::parse_error& error) {
        std::printf("error: not JSON: %s\n", error.what());
    } catch (const JsonError& error) {
        std::printf("error: %s\n", error.what());
    }
    return 1;
}

// Only an absent argument reads standard input, up to its end. An empty argument counts as text
// and fails as JSON.
int encode_command(std::string_view direction, std::optional<std::string> text) {
    if (!text) text = std::string(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    if (direction == "to-window") return encode_and_print<ToWindow>(*text);
    return encode_and_print<FromWindow>(*text);
}

// One line of a trace (trace.h): "TIME PID sent|received HEX" or "... hidden SIZE DEBUG-FORM".
// Prints it as one step of the story; false when the line is not a trace line.
bool tell(const std::string& line, DecodeOptions options) {
    std::istringstream words(line);
    std::string time, pid, direction, bytes_or_hidden;
    // Fewer than four words, as on a blank line, make it no trace line, and trace_command then
    // stops.
    if (!(words >> time >> pid >> direction >> bytes_or_hidden)) return false;
    if (direction != "sent" && direction != "received") return false;
    bool sent = direction == "sent";
    // Directions are told from the window process's side, so "sent" bytes are decoded as
    // FromWindow and "received" ones as ToWindow.
    std::string arrow = sent ? "window process -> service" : "service -> window process";
    if (bytes_or_hidden == "hidden") {
        std::size_t size = 0;
        words >> size;
        std::string debug;
        // Skips the blanks before the debug form, then takes the rest of the line with its inner
        // spaces kept.
        std::getline(words >> std::ws, debug);
        if (options.json) {
            Json step{{"time", time}, {"pid", pid}, {"direction", direction}, {"size", size}, {"hidden", debug}};
            std::printf("%s\n", step.dump().c_str());
        } else {
            std::printf("%s %s %s: %s\n", time.c_str(), pid.c_str(), arrow.c_str(), debug.c_str());
        }
        return true;
    }
    auto bytes = parse_hex(bytes_or_hidden);
    if (!bytes) return false;
    // Generic because the two decoders return different types. A message that cannot be decoded
    // becomes a step with its error, and tell still returns true, so the trace goes on.
    auto one = [&](auto decoded) {
        std::string text;
        Json step{{"time", time}, {"pid", pid}, {"direction", direction}};
        if (!decoded) {
            text = "error: " + std::string(describe(decoded.error()));
            step["error"] = std::string(describe(decoded.error()));
        } else if (options.json) {
            step["message"] = to_json(*decoded);
        } else {
            text = options.full ? full_form(*decoded) : debug_form(*decoded);
        }
        if (options.json) {
            std::printf("%s\n", step.dump().c_str());
        } else {
            std::printf("%s %s %s: %s\n", time.c_str(), pid.c_str(), arrow.c_str(), text.c_str());
        }
    };
    if (sent) {
        one(decode_from_window(*bytes));
    } else {
        one(decode_to_window(*bytes));
    }
    return true;
}

// Steps are printed as they are read, so those before a bad line have already appeared when it
// ends the run with status 1. Lines are counted from 1.
int trace_command(const std::string& path, DecodeOptions options) {
    std::ifstream file(path);
    if (!file) {
        std::printf("error: cannot read %s\n", path.c_str());
        return 1;
    }
    std::string line;
    int number = 0;
    while (std::getline(file, line)) {
        ++number;
        if (!tell(line, options)) {
            std::printf("error: line %d is not a trace line\n", number);
            return 1;
        }
    }
    return 0;
}

bool is_direction(std::string_view word) { return word == "to-window" || word == "from-window"; }

// Status 2 and standard error mark a wrong command line, while input that cannot be read or
// converted gives status 1 on standard output.
int wrong_use() {
    std::fputs(usage.data(), stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    // Without arguments the command is empty, matches none of the cases below and ends in
    // wrong_use.
    std::string command = arguments.empty() ? std::string() : arguments[0];
    if (command == "help" || command == "--help" || command == "-h") {
        std::printf("%s%s", usage.data(), help.data());
        return 0;
    }
    if (command == "decode" || command == "trace") {
        DecodeOptions options;
        std::size_t at = 1;
        // Options count only before the direction or file. A "--json" after the direction is taken
        // as part of the bytes and fails in parse_hex at its "-".
        for (; at < arguments.size() && arguments[at].starts_with("--"); ++at) {
            if (arguments[at] == "--full") {
                options.full = true;
            } else if (arguments[at] == "--json") {
                options.json = true;
            } else {
                return wrong_use();
            }
        }
        if (command == "trace" && at + 1 == arguments.size()) return trace_command(arguments[at], options);
        // Needs a direction and at least one argument after it. For "decode --json to-window 01",
        // at is 2 of 4 arguments, and 3 < 4 holds.
        if (command == "decode" && at + 1 < arguments.size() && is_direction(arguments[at])) {
            return decode_command(arguments[at], {arguments.begin() + static_cast<std::ptrdiff_t>(at) + 1, arguments.end()},
                                  options);
        }
    }
    // Takes no options: in "encode --json to-window" the word "--json" stands where the direction
    // belongs, so the usage line is shown.
    if (command == "encode" && (arguments.size() == 2 || arguments.size() == 3) && is_direction(arguments[1])) {
        return encode_command(arguments[1], arguments.size() == 3 ? std::optional(arguments[2]) : std::nullopt);
    }
    if (command == "catalogue" && arguments.size() == 1) {
        std::fputs(catalogue().c_str(), stdout);
        return 0;
    }
    if (command == "bootstrap-name" && arguments.size() == 2) {
        std::printf("%s\n", bootstrap_name(arguments[1]).c_str());
        return 0;
    }
    return wrong_use();
}
