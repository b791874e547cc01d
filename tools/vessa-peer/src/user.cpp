/*
 * Turns what a user would do at the desktop into requests of words on the headless control
 * channel, and turns the channel's refusals into error strings. A connection comes from the
 * environment or from a given address, and the client made there is what later requests go
 * through. Actions build a list of words and pass it to act, which logs it and hands it to ask;
 * the query for views calls ask directly. Gestures made of several requests send them in the order
 * a real mouse or keyboard would, and stop at the first failure.
 */
#include "user.h"

#include <charconv>
#include <cstdlib>

#include <fmt/format.h>

#include "log.h"

namespace vessa_peer {
namespace {
constexpr const char* target = "vessa_peer::user";
}  // namespace

// A variable that is set but empty counts as not set, so the caller gets this message rather than
// a failed connection to an empty address.
tl::expected<User, std::string> User::of_environment() {
    const char* control = std::getenv(headless::control::variable);
    if (control == nullptr || *control == '\0') {
        return tl::unexpected(std::string("no control channel: ") + headless::control::variable + " is not set");
    }
    return at(control);
}

tl::expected<User, std::string> User::at(const std::string& control) {
    auto client = headless::control::Client::connect(control);
    if (!client) return tl::unexpected(client.error());
    return User(*std::move(client));
}

// Two kinds of failure come back as one error string. A failed request passes on the client's own
// error, while a refusal is written as the request, then ": ", then the first word of the answer,
// or "refused" when the answer has no words. press_key matches on the end of that text, so the two
// must change together.
tl::expected<std::vector<std::string>, std::string> User::ask(const std::vector<std::string>& words) {
    auto answer = client_.request(words);
    if (!answer) return tl::unexpected(answer.error());
    if (!answer->ok) {
        return tl::unexpected(headless::control::line_of(words) + ": " +
                              (answer->words.empty() ? std::string("refused") : answer->words.front()));
    }
    return std::move(answer->words);
}

// Logs before sending, so a refused action still shows in the log. The words of a successful
// answer are dropped, and only success or the error is kept.
tl::expected<void, std::string> User::act(const std::vector<std::string>& words) {
    LOG_INFO(target, "the user acts", vessa::log::display("action", headless::control::line_of(words)));
    return ask(words).map([](auto&&) {});
}

// Each entry is preceded by its own tag, so one path "a" and one link "b" go out as: open path a
// link b. With both lists empty the request is the bare word open.
tl::expected<void, std::string> User::open(const std::vector<std::string>& paths, const std::vector<std::string>& links) {
    std::vector<std::string> words{"open"};
    for (const auto& path : paths) words.insert(words.end(), {"path", path});
    for (const auto& link : links) words.insert(words.end(), {"link", link});
    return act(words);
}

tl::expected<void, std::string> User::click_notification(const std::string& id) {
    return act({"click-notification", id});
}

tl::expected<void, std::string> User::close(std::uint64_t view) { return act({"close", std::to_string(view)}); }

namespace {
// Gives the shortest decimal that reads back as the same double, so 0.1 goes out as 0.1, where
// std::to_string would write 0.100000.
std::string length(double value) { return fmt::format("{}", value); }
}  // namespace

tl::expected<void, std::string> User::resize(std::uint64_t view, double width, double height) {
    return act({"resize", std::to_string(view), length(width), length(height)});
}

tl::expected<void, std::string> User::move(std::uint64_t view, double x, double y) {
    return act({"move", std::to_string(view), length(x), length(y)});
}

tl::expected<void, std::string> User::minimize(std::uint64_t view, bool minimized) {
    return act({"minimize", std::to_string(view), minimized ? "true" : "false"});
}

tl::expected<void, std::string> User::click(std::uint64_t view, double x, double y) {
    std::string at_view = std::to_string(view);
    // The mouse comes over the point first, as a hand on a mouse would bring it.
    if (auto moved = act({"pointer", at_view, "hover", "mouse", length(x), length(y)}); !moved) return moved;
    // The button mask goes with the press only; the release names no buttons, as none is held any
    // more.
    if (auto down = act({"pointer", at_view, "down", "mouse", length(x), length(y), "buttons", "1"}); !down) return down;
    return act({"pointer", at_view, "up", "mouse", length(x), length(y)});
}

tl::expected<void, std::string> User::press_key(std::uint64_t view, std::uint64_t physical, std::uint64_t logical) {
    if (auto done = act({"key", std::to_string(view), "down", std::to_string(physical), std::to_string(logical)}); !done) {
        return done;
    }
    // A window that the key down closed (a prompt it answered, say) takes no key up.
    auto up = act({"key", std::to_string(view), "up", std::to_string(physical), std::to_string(logical)});
    // The full ending is compared, colon included, so for view 7 the error "...: no view 7" counts
    // as gone while "...: no view 17" does not. Other errors of the key up are still returned.
    std::string gone = ": no view " + std::to_string(view);
    if (!up && up.error().size() >= gone.size() && up.error().ends_with(gone)) return {};
    return up;
}

// Goes through ask and not act, as looking at the desktop is no action of the user and should not
// be logged as one.
tl::expected<std::vector<std::uint64_t>, std::string> User::views() {
    auto words = ask({"views"});
    if (!words) return tl::unexpected(words.error());
    std::vector<std::uint64_t> views;
    for (const auto& word : *words) {
        std::uint64_t view = 0;
        auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), view);
        // from_chars stops at the first character that is no digit, so "12x" yields 12 with the
        // end short of the word; the second test catches that. An empty word or a number too large
        // for 64 bits sets the error. One bad word fails the whole list.
        if (error != std::errc() || end != word.data() + word.size()) return tl::unexpected("not a view: " + word);
        views.push_back(view);
    }
    return views;
}

tl::expected<void, std::string> User::choose_menu_item(std::uint32_t id) {
    return act({"choose-menu-item", std::to_string(id)});
}

// With no paths only the verb and the dialog's number are sent, which is how a cancel is told
// apart from a choice.
tl::expected<void, std::string> User::answer_file_dialog(std::uint64_t dialog, const std::vector<std::string>& paths) {
    std::vector<std::string> words{"answer-file-dialog", std::to_string(dialog)};
    for (const auto& path : paths) words.insert(words.end(), {"path", path});
    return act(words);
}

tl::expected<void, std::string> User::quit() { return act({"quit"}); }

}  // namespace vessa_peer
