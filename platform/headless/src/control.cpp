// The words of the control channel's lines, and the client's end of it.

#include "headless/control.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "debug_text.h"
#include "log.h"

namespace headless::control {
namespace {

// Gives 0 to 15, or -1 for a character that is no hexadecimal digit, so callers only need to test
// the sign. Both cases count: 'f' and 'F' are each 15.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads the quoted word that starts at `at` (on its opening quote); leaves `at` past its closing one.
tl::expected<std::string, std::string> unquote(std::string_view line, size_t& at) {
    std::string text;
    ++at;
    while (at < line.size()) {
        char c = line[at++];
        if (c == '"') return text;
        if (c != '\\') {
            text += c;
            continue;
        }
        // A backslash at the very end has nothing to escape; leaving the loop reports it as a
        // missing closing quote.
        if (at >= line.size()) break;
        char escape = line[at++];
        switch (escape) {
            case '\\': text += '\\'; break;
            case '"': text += '"'; break;
            case '\'': text += '\''; break;
            case 'n': text += '\n'; break;
            case 'r': text += '\r'; break;
            case 't': text += '\t'; break;
            case '0': text += '\0'; break;
            case 'x': {
                // The bounds test covers both digits, and the second is looked at only when the
                // first is valid, so the single test of `low` catches a short line and either bad
                // digit. For \x41 the result is 4 * 16 + 1 = 65, the letter A. The value goes in
                // as one raw byte, not as an encoded character.
                int high = at + 1 < line.size() ? hex_digit(line[at]) : -1;
                int low = high >= 0 ? hex_digit(line[at + 1]) : -1;
                if (low < 0) return tl::unexpected(std::string("a \\x escape without two hexadecimal digits"));
                text += static_cast<char>(high * 16 + low);
                at += 2;
                break;
            }
            case 'u': {
                size_t close = line.find('}', at);
                // With `at` on the opening brace, `close == at + 1` means empty braces and `close
                // > at + 7` means more than six digits. Six digits stay below 2^24, so the sum
                // further down cannot overflow. The size test has to come before `line[at]` is
                // read.
                if (at >= line.size() || line[at] != '{' || close == std::string_view::npos || close == at + 1 ||
                    close > at + 7) {
                    return tl::unexpected(std::string("a \\u escape that is not \\u{...}"));
                }
                char32_t value = 0;
                for (size_t i = at + 1; i < close; ++i) {
                    int digit = hex_digit(line[i]);
                    if (digit < 0) return tl::unexpected(std::string("a \\u escape that is not hexadecimal"));
                    value = value * 16 + static_cast<char32_t>(digit);
                }
                // Refuses what lies beyond the last Unicode code point and the surrogates, which
                // have no valid UTF-8 form.
                if (value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff)) {
                    return tl::unexpected(std::string("a \\u escape that is no character"));
                }
                vessa::append_utf8(text, value);
                at = close + 1;
                break;
            }
            default: return tl::unexpected("an unknown escape \\" + std::string(1, escape));
        }
    }
    return tl::unexpected(std::string("a quoted word without its closing quote"));
}

}  // namespace

std::string word(std::string_view text) { return vessa::log::quote_if_needed(text); }

// Joins with exactly one space, because words_of refuses any other spacing. The line feed that
// ends a line on the wire is left to the caller.
std::string line_of(const std::vector<std::string>& words) {
    std::string line;
    for (const auto& each : words) {
        if (!line.empty()) line += ' ';
        line += word(each);
    }
    return line;
}

// Undoes line_of, and is strict about it: a leading, doubled or trailing space is an error. An
// empty line gives an empty list, not an error. For example, ok "a b" c gives the three words ok,
// a b and c.
tl::expected<std::vector<std::string>, std::string> words_of(std::string_view line) {
    std::vector<std::string> words;
    size_t at = 0;
    while (at < line.size()) {
        if (!words.empty()) {
            if (line[at] != ' ') return tl::unexpected(std::string("words are separated by one space"));
            ++at;
            // Without this test the read of `line[at]` below would go past the end of the line.
            if (at == line.size()) return tl::unexpected(std::string("a line that ends in a space"));
        }
        if (line[at] == '"') {
            auto quoted = unquote(line, at);
            if (!quoted) return tl::unexpected(quoted.error());
            // The next turn of the loop would refuse this too, but with a message about spaces
            // that hides the real cause.
            if (at < line.size() && line[at] != ' ') {
                return tl::unexpected(std::string("a quoted word followed by more than a space"));
            }
            words.push_back(*std::move(quoted));
            continue;
        }
        size_t end = line.find(' ', at);
        // A space where a word should begin: either the line starts with one or two stand
        // together.
        if (end == at) return tl::unexpected(std::string("words are separated by one space"));
        if (end == std::string_view::npos) end = line.size();
        std::string_view bare = line.substr(at, end - at);
        for (char c : bare) {
            // Compared as unsigned, so that the bytes of UTF-8 text, 0x80 and up, do not count as
            // negative and fall below the space.
            auto u = static_cast<unsigned char>(c);
            if (u < ' ' || u == 0x7f || c == '"' || c == '\\') {
                return tl::unexpected("a bare word with " + vessa::quoted_char(u) + "; quote it");
            }
        }
        words.emplace_back(bare);
        at = end;
    }
    return words;
}

// --- The client ---

tl::expected<Client, std::string> Client::connect(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A path as long as the field is refused too, so that the zeroed address keeps at least one
    // zero byte behind the path as its terminator.
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        return tl::unexpected("the control channel's path does not fit a socket address: " + vessa::quoted(path));
    }
    std::memcpy(address.sun_path, path.data(), path.size());
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return tl::unexpected(std::string("socket: ") + std::strerror(errno));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // Kept before the close, which may overwrite errno.
        int error = errno;
        ::close(fd);
        return tl::unexpected("connect " + path + ": " + std::strerror(error));
    }
    return Client(fd);
}

// The source is left with -1, so its destructor closes nothing and its requests are refused.
Client::Client(Client&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), buffered_(std::move(other.buffered_)) {}

Client& Client::operator=(Client&& other) noexcept {
    // Moving a client onto itself would otherwise close the descriptor it is about to keep.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        buffered_ = std::move(other.buffered_);
    }
    return *this;
}

Client::~Client() {
    if (fd_ >= 0) ::close(fd_);
}

// Sends one line and waits for one line back. Answers carry no id, so they are matched to requests
// by order alone. `limit` starts to count only once the whole request is sent.
tl::expected<Answer, std::string> Client::request(const std::vector<std::string>& words,
                                                  std::chrono::milliseconds limit) {
    if (fd_ < 0) return tl::unexpected(std::string("the control channel is closed"));
    std::string line = line_of(words) + '\n';
    for (size_t done = 0; done < line.size();) {
        // The socket may take only part of the line, hence the loop. MSG_NOSIGNAL turns a closed
        // peer into an error here instead of a SIGPIPE, which would end the process by default.
        ssize_t n = ::send(fd_, line.data() + done, line.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return tl::unexpected(std::string("the control channel did not take a request: ") + std::strerror(errno));
        done += static_cast<size_t>(n);
    }

    // A fixed deadline, so interruptions and answers that trickle in do not stretch the wait.
    auto give_up = std::chrono::steady_clock::now() + limit;
    size_t end;
    while ((end = buffered_.find('\n')) == std::string::npos) {
        if (buffered_.size() > max_line) return tl::unexpected(std::string("the control channel's answer is too long"));
        // Rounded up: 0.4 ms left becomes 1 and is still waited for, where rounding down would
        // give 0 and end the wait early.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(give_up - std::chrono::steady_clock::now());
        if (left.count() <= 0) return tl::unexpected(std::string("the control channel did not answer in time"));
        pollfd wait{fd_, POLLIN, 0};
        int ready = ::poll(&wait, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        // After a poll that ran out of time, the deadline test at the top of the loop reports it.
        if (ready <= 0) continue;
        char chunk[4096];
        ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return tl::unexpected(std::string("the control channel closed before it answered"));
        buffered_.append(chunk, static_cast<size_t>(n));
    }
    std::string answer_line = buffered_.substr(0, end);
    // Bytes behind the line feed stay buffered, and the next request looks at them before it reads
    // the socket.
    buffered_.erase(0, end + 1);

    auto answer_words = words_of(answer_line);
    // The order matters: an empty line parses well but has no first word to compare.
    if (!answer_words || answer_words->empty() || ((*answer_words)[0] != "ok" && (*answer_words)[0] != "error")) {
        return tl::unexpected("the control channel answered what is no answer: " + vessa::quoted(answer_line));
    }
    Answer answer{(*answer_words)[0] == "ok", {}};
    // The first word became the flag, so only the rest is moved: ok a b gives a true flag with the
    // words a and b.
    answer.words.assign(std::make_move_iterator(answer_words->begin() + 1), std::make_move_iterator(answer_words->end()));
    return answer;
}

}  // namespace headless::control
