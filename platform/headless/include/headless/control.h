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
// Acting as the user:
//   open {path TEXT | url TEXT | link TEXT}...        files and links opened with the app
//   click-notification ID [action TEXT] [reply TEXT]
//   close VIEW                                        the window's close button
//   resize VIEW WIDTH HEIGHT                          the user drags the window to this size
//   move VIEW X Y                                     the user drags the window to this place
//   minimize VIEW true|false                          the user minimises or restores it
//   refuse-views TEXT | accept-views                  view requests fail with TEXT from now on, or not
//   choose-menu-item ID
//   choose-context-menu-item ID | dismiss-context-menu
//   answer-file-dialog NUMBER {path TEXT | url TEXT}... (none: the user cancelled)
//   fail-file-dialog NUMBER TEXT
//   answer-permission grant|deny
//   quit                                              the user quits the app
// Reading state:
//   views                        -> VIEW...
//   window VIEW                  -> title TEXT visible B focused B minimized B maximized B
//                                   fullscreen B frame LEFT TOP RIGHT BOTTOM
//   menu-bar                     -> none | {item ID LABEL | submenu ID LABEL ... end | provided ID |
//                                   separator ID}...
//   file-dialogs                 -> {NUMBER KIND}...   (KIND: open-file, open-files, open-folder, save-file)
//   notifications                -> ID...
//   quit-called                  -> B
// B is true or false; numbers are decimal.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

namespace headless::control {

inline constexpr const char* variable = "VESSA_HEADLESS_CONTROL";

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
