#pragma once

// The control channel of the headless desktop: another process of the same user acts as the user
// of the application and reads what the application did. The embedder serves it on the Unix
// socket that VESSA_HEADLESS_CONTROL names (made 0600; each peer's user is checked).
//
// One request line, one answer line, in order. A line is words separated by single spaces; a word
// that is not one plain word (empty, or holding a space, a quote, a backslash, '=' or a control
// character) is written in double quotes with backslash escapes, as logs show texts. An answer is
// "ok" followed by its words, or "error" followed by the reason as one word. An action is
// answered once the application has heard of it, so what a later request reads follows from it.
//
// The requests come from one table, which `requests()` lists: each act request does what the
// user or the desktop does through one call of `Desktop` (desktop.h), each read request answers
// what one call of `Desktop` reads, under the call's name with '-' for '_' ("add-requested-view"
// for `add_requested_view`). Their words are given in `RequestInfo::words`, with "->" before the
// words of the answer. B is true or false; numbers are decimal; an absent value is "none".
//
// The configure entries of the same table set up a run instead: VESSA_HEADLESS_SETTINGS holds
// them as one line of words, each entry's name followed by its words, such as
//   service menu-bar off fence-ports off fail-view-requests "no room"
// (fence ports are on by default, so that a normal run resizes in step with Vessa).

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

namespace headless::control {

inline constexpr const char* variable = "VESSA_HEADLESS_CONTROL";
inline constexpr const char* settings_variable = "VESSA_HEADLESS_SETTINGS";

enum class Kind { Act, Read, Configure };

struct RequestInfo {
    std::string name;     // the request's first word
    Kind kind = Kind::Act;
    std::string words;    // the words after the name, "->" and the answer's words
    std::string mirrors;  // the `Desktop` call (or, for a configure entry, the setting) it stands for
};

// Every request and configure entry, in the table's order.
std::vector<RequestInfo> requests();

// The longest line either side accepts; a longer one ends the connection.
inline constexpr std::size_t max_line = 64 * 1024;

// One word as a line carries it.
std::string word(std::string_view text);
// Words joined into one line, without the line's end.
std::string line_of(const std::vector<std::string>& words);
// The words of a line (without its end), or why it is not one.
tl::expected<std::vector<std::string>, std::string> words_of(std::string_view line);

struct Answer {
    bool ok = false;
    std::vector<std::string> words;  // for an error, the reason alone
};

// A connection to the control channel. Move-only; closes its socket when dropped.
class Client {
public:
    // Connects to the socket at `path`.
    static tl::expected<Client, std::string> connect(const std::string& path);

    Client(Client&& other) noexcept;
    Client& operator=(Client&& other) noexcept;
    ~Client();

    // Sends one request and waits for its answer, at most `limit` (which only guards against a
    // hang); a failure of the connection itself is the error.
    tl::expected<Answer, std::string> request(const std::vector<std::string>& words,
                                              std::chrono::milliseconds limit = std::chrono::seconds(20));

private:
    explicit Client(int fd) : fd_(fd) {}

    int fd_ = -1;
    std::string buffered_;  // read past the last answer's end
};

}  // namespace headless::control
