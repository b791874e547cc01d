// vessa-desktop: runs a command on a virtual desktop of its own (Xvfb, openbox, a session bus and
// dunst, all ended with it), for the demo's picture of the tour in real windows.
//
// With --play-user LOG it is the person at that desktop during the tour, as Vessa's log LOG tells
// what the tour waits for: it clicks into the tour's window and types a word when the tour waits
// for typing, answers the first question with Return and the second with a click on its other
// button, and closes the window with its close button when the tour waits for that. With
// --screenshot FILE it saves a picture of the screen just before the first question is answered:
// the tour's window with its typed word and the question over it.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "picture.h"
#include "virtual_desktop.h"

namespace {

using namespace std::chrono_literals;
using vessa_testing::Colour;
using vessa_testing::VirtualDesktop;

constexpr const char* usage =
    "usage: vessa-desktop [--size WIDTHxHEIGHT] [--play-user LOG] [--screenshot FILE] -- COMMAND [ARGUMENT...]\n"
    "Runs COMMAND on a virtual desktop of its own and ends the desktop with it; exits with COMMAND's status.\n"
    "  --play-user LOG    be the person at the desktop for the tour that Vessa's log LOG tells\n"
    "  --screenshot FILE  save a PNG of the screen as the tour's first question shows (needs --play-user)\n";

Colour colour(vessa_peer::picture::Rgb rgb) { return {rgb.red, rgb.green, rgb.blue}; }

// What the log has said so far, read as it grows.
class Log {
public:
    explicit Log(std::string path) : path_(std::move(path)) {}
    // Lines that came since the last call.
    std::vector<std::string> new_lines() {
        std::ifstream in(path_);
        if (!in) return {};
        in.seekg(static_cast<std::streamoff>(read_));
        std::string chunk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<std::string> lines;
        std::size_t start = 0;
        for (std::size_t end; (end = chunk.find('\n', start)) != std::string::npos; start = end + 1) {
            lines.push_back(chunk.substr(start, end - start));
        }
        read_ += start;  // a line still being written is read again whole
        return lines;
    }

private:
    std::string path_;
    std::size_t read_ = 0;
};

bool has(const std::string& line, const std::string& text) { return line.find(text) != std::string::npos; }

// The person at the desktop during the tour.
class TourUser {
public:
    TourUser(VirtualDesktop& desktop, std::optional<std::string> screenshot)
        : desktop_(desktop), screenshot_(std::move(screenshot)) {}

    void heard(const std::string& line) {
        // The step's start, not its outcome ("tour step done").
        if (has(line, "tour step step=") && has(line, "title=typing")) {
            type_word();
        } else if (has(line, "the prompt is shown")) {
            answer_prompt();
        } else if (has(line, "the tour waits for the user to close the window")) {
            close_tour_window();
        }
    }

    [[nodiscard]] bool took_picture() const { return took_picture_; }

private:
    std::optional<vessa_testing::ScreenRect> tour_window() {
        std::optional<vessa_testing::ScreenRect> rect;
        vessa_testing::wait_until(
            [&] {
                auto windows = desktop_.windows_named("A tour of Vessa");
                if (!windows.empty()) rect = desktop_.window_rect(windows.front());
                return rect.has_value();
            },
            10s);
        return rect;
    }

    void type_word() {
        auto rect = tour_window();
        if (!rect) return;
        // Into the window first, which also shows where the pointer was.
        int x = rect->x + rect->width * 2 / 3, y = rect->y + rect->height * 2 / 3;
        desktop_.xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", "1"});
        std::this_thread::sleep_for(200ms);
        desktop_.xdotool({"type", "--delay", "80", "café"});
        // A word ends with Return.
        desktop_.xdotool({"key", "Return"});
    }

    // Waits until the question is drawn on the screen: its default button's colour in a prompt.
    std::optional<vessa_testing::PictureRect> default_button_on_screen() {
        std::optional<vessa_testing::PictureRect> button;
        vessa_testing::wait_until(
            [&] {
                auto shot = desktop_.screenshot();
                if (shot.count(colour(vessa_peer::picture::palette::prompt_paper)) < 1000) return false;
                button = shot.bounds_of(colour(vessa_peer::picture::palette::default_button));
                return button.has_value();
            },
            10s, 50ms);
        return button;
    }

    void answer_prompt() {
        auto button = default_button_on_screen();
        if (!button) return;
        ++prompts_;
        if (screenshot_ && !took_picture_) {
            // A moment for the last frame of the window process.
            std::this_thread::sleep_for(300ms);
            desktop_.screenshot().write_png(*screenshot_);
            took_picture_ = true;
        }
        int centre_y = button->y + button->height / 2;
        if (prompts_ == 1) {
            // Return chooses the default button; the prompt's window has the focus once the
            // pointer brought it there.
            desktop_.xdotool({"mousemove", std::to_string(button->x - button->width), std::to_string(centre_y - 3 * button->height), "click", "1"});
            desktop_.xdotool({"key", "Return"});
        } else {
            // The other button lies to the left of the default one, a button and a gap away.
            int other_x = button->x + button->width / 2 - button->width * (96 + 12) / 96;
            desktop_.xdotool({"mousemove", std::to_string(other_x), std::to_string(centre_y)});
            std::this_thread::sleep_for(100ms);
            desktop_.xdotool({"click", "1"});
        }
    }

    void close_tour_window() {
        auto windows = desktop_.windows_named("A tour of Vessa");
        for (auto window : windows) desktop_.close_window(window);
    }

    VirtualDesktop& desktop_;
    std::optional<std::string> screenshot_;
    bool took_picture_ = false;
    int prompts_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    vessa_testing::DesktopOptions options;
    std::optional<std::string> log, screenshot;
    std::vector<std::string> command;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const auto& argument = arguments[i];
        bool has_value = i + 1 < arguments.size();
        if (argument == "--") {
            command.assign(arguments.begin() + static_cast<std::ptrdiff_t>(i) + 1, arguments.end());
            break;
        } else if (argument == "--size" && has_value) {
            if (std::sscanf(arguments[++i].c_str(), "%dx%d", &options.width, &options.height) != 2) {
                std::cerr << usage;
                return 2;
            }
        } else if (argument == "--play-user" && has_value) {
            log = arguments[++i];
        } else if (argument == "--screenshot" && has_value) {
            screenshot = arguments[++i];
        } else {
            std::cerr << usage;
            return argument == "--help" ? 0 : 2;
        }
    }
    if (command.empty() || (screenshot && !log)) {
        std::cerr << usage;
        return 2;
    }

    try {
        auto desktop = VirtualDesktop::start(options);
        std::cerr << "vessa-desktop: a virtual desktop on " << desktop->display_name() << "\n";
        // The command's output goes where ours goes, as it comes.
        auto running = desktop->start_program(command.front(), std::vector<std::string>(command.begin() + 1, command.end()));
        std::optional<Log> reading;
        if (log) reading.emplace(*log);
        TourUser user(*desktop, screenshot);
        std::size_t out_shown = 0;
        std::optional<vessa_testing::Finished> finished;
        while (!finished) {
            finished = running->wait_for_end(100ms);
            if (reading) {
                for (const auto& line : reading->new_lines()) user.heard(line);
            }
            auto out = running->out();
            if (out.size() > out_shown) {
                std::cout << out.substr(out_shown) << std::flush;
                out_shown = out.size();
            }
        }
        std::cerr << finished->err;
        if (screenshot && !user.took_picture()) {
            std::cerr << "vessa-desktop: no picture: the tour showed no question on the desktop\n";
            return finished->status == 0 ? 1 : finished->status;
        }
        return finished->status;
    } catch (const std::exception& failure) {
        std::cerr << "vessa-desktop: " << failure.what() << "\n";
        return 1;
    }
}
