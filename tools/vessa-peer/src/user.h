#pragma once

// The user of a program's app, played through the headless desktop's control channel of the app's
// window process (VESSA_HEADLESS_CONTROL): what a person would do at the desktop, so that a play
// can show or check what the window process makes of it. Each action returns once the app has
// heard of it.

#include <cstdint>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "headless/control.h"

namespace vessa_peer {

class User {
public:
    // The user of the app whose control channel VESSA_HEADLESS_CONTROL names.
    static tl::expected<User, std::string> of_environment();
    static tl::expected<User, std::string> at(const std::string& control);

    tl::expected<void, std::string> open(const std::vector<std::string>& paths, const std::vector<std::string>& links = {});
    tl::expected<void, std::string> click_notification(const std::string& id);
    tl::expected<void, std::string> close(std::uint64_t view);
    // The user drags the window's edge to this size, moves it, minimises or restores it.
    tl::expected<void, std::string> resize(std::uint64_t view, double width, double height);
    tl::expected<void, std::string> move(std::uint64_t view, double x, double y);
    tl::expected<void, std::string> minimize(std::uint64_t view, bool minimized);
    // The user clicks the mouse at a point of the view, in its logical points.
    tl::expected<void, std::string> click(std::uint64_t view, double x, double y);
    // The user presses and releases a key in the view.
    tl::expected<void, std::string> press_key(std::uint64_t view, std::uint64_t physical, std::uint64_t logical);
    // The views the desktop shows.
    tl::expected<std::vector<std::uint64_t>, std::string> views();
    tl::expected<void, std::string> choose_menu_item(std::uint32_t id);
    // No paths: the user cancels.
    tl::expected<void, std::string> answer_file_dialog(std::uint64_t dialog, const std::vector<std::string>& paths);
    tl::expected<void, std::string> quit();

    // Any request of the control channel; the answer's words.
    tl::expected<std::vector<std::string>, std::string> ask(const std::vector<std::string>& words);

private:
    explicit User(headless::control::Client client) : client_(std::move(client)) {}

    tl::expected<void, std::string> act(const std::vector<std::string>& words);

    headless::control::Client client_;
};

}  // namespace vessa_peer
