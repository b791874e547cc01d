#include "tour_user.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iostream>
#include <map>
#include <thread>

#include "picture.h"

namespace vessa_desktop {

using namespace std::chrono_literals;
using vessa_testing::Colour;
using vessa_testing::VirtualDesktop;

namespace {

Colour colour(vessa_peer::picture::Rgb rgb) { return {rgb.red, rgb.green, rgb.blue}; }

bool has(const std::string& line, const std::string& text) { return line.find(text) != std::string::npos; }

// The value of `name=` in a log line, quoted or not.
std::string value_of(const std::string& line, const std::string& name) {
    auto at = line.find(" " + name + "=");
    if (at == std::string::npos) return {};
    at += name.size() + 2;
    if (at < line.size() && line[at] == '"') {
        std::string value;
        for (++at; at < line.size() && line[at] != '"'; ++at) {
            if (line[at] == '\\' && at + 1 < line.size()) ++at;
            value += line[at];
        }
        return value;
    }
    return line.substr(at, line.find(' ', at) - at);
}

}  // namespace

// The person, acting on the desktop.
class Person {
public:
    Person(VirtualDesktop& desktop, std::optional<std::filesystem::path> gallery, int scale)
        : desktop_(desktop), gallery_(std::move(gallery)), scale_(scale) {}

    void heard(const std::string& line) {
        if (has(line, "tour step step=")) {
            step_ = value_of(line, "title");
        } else if (has(line, "the tour asks the user")) {
            act();
        } else if (has(line, "the prompt is shown")) {
            answer_prompt();
        }
    }

    // The pictures that the gallery should hold by now; those missing.
    [[nodiscard]] std::vector<std::string> missing() const {
        if (!gallery_) return {};
        std::vector<std::string> wanted = scale_ == 1 ? std::vector<std::string>{"typed.png", "file-chooser.png", "prompt.png", "menu.png", "notification.png"}
                                                      : std::vector<std::string>{"scale-2.png"};
        std::erase_if(wanted, [&](const std::string& name) { return std::find(saved_.begin(), saved_.end(), name) != saved_.end(); });
        return wanted;
    }

private:
    std::optional<std::uint64_t> tour_window_id() {
        std::optional<std::uint64_t> found;
        vessa_testing::wait_until(
            [&] {
                auto windows = desktop_.windows_named("A tour of Vessa");
                if (!windows.empty()) found = windows.front();
                return found.has_value();
            },
            10s);
        return found;
    }

    std::optional<vessa_testing::ScreenRect> tour_window() {
        auto window = tour_window_id();
        if (!window) return std::nullopt;
        return desktop_.window_rect(*window);
    }

    void save(const vessa_testing::Screenshot& shot, const std::string& name) {
        shot.write_png((*gallery_ / name).string());
        saved_.push_back(name);
        std::cerr << "vessa-desktop: saved " << (*gallery_ / name).string() << "\n";
    }

    // A picture of the screen for the gallery, a moment after the last frame of the window process.
    void picture(const std::string& name) {
        if (!gallery_ || scale_ != 1) return;
        std::this_thread::sleep_for(300ms);
        save(desktop_.screenshot(), name);
    }

    void xdotool(const std::vector<std::string>& arguments) {
        try {
            desktop_.xdotool(arguments);
        } catch (const std::exception& failure) {
            std::cerr << "vessa-desktop: " << failure.what() << "\n";
        }
    }

    void click(int x, int y, int button = 1) {
        xdotool({"mousemove", std::to_string(x), std::to_string(y)});
        std::this_thread::sleep_for(150ms);
        xdotool({"click", std::to_string(button)});
    }

    // Points of the window's content, in the screen's pixels.
    [[nodiscard]] int px(int points) const { return points * scale_; }

    // Where the window is once it stays there (a window restored or moved a moment ago may still
    // be on its way), as a person waits to see it before acting.
    std::optional<vessa_testing::ScreenRect> settled_rect(std::uint64_t window) {
        std::optional<vessa_testing::ScreenRect> last, now;
        vessa_testing::wait_until(
            [&] {
                last = now;
                now = desktop_.window_rect(window);
                return now && last && *now == *last;
            },
            5s, 200ms);
        return now;
    }

    // What the step asks of the person, done as a person does it.
    void act() {
        auto window = tour_window_id();
        if (!window) return;
        auto rect = settled_rect(*window);
        if (!rect) return;
        auto w = std::to_string(*window);
        if (step_ == "a live resize") {
            // A drag in steps, each a little larger.
            for (int step = 1; step <= 5; ++step) {
                xdotool({"windowsize", w, std::to_string(rect->width + px(32) * step), std::to_string(rect->height + px(20) * step)});
                std::this_thread::sleep_for(150ms);
            }
        } else if (step_ == "a move") {
            // Near the screen's top left, where the window, larger now, shows whole.
            xdotool({"windowmove", w, std::to_string(px(112)), std::to_string(px(72))});
        } else if (step_ == "minimised and restored") {
            xdotool({"windowminimize", w});
            std::this_thread::sleep_for(1s);
            xdotool({"windowactivate", w});
        } else if (step_ == "typing") {
            type_word(*rect);
        } else if (step_ == "a click") {
            // Over the link first: the pointer becomes the hand, then the click.
            xdotool({"mousemove", std::to_string(rect->x + 100), std::to_string(rect->y + 60)});
            std::this_thread::sleep_for(300ms);
            xdotool({"click", "1"});
        } else if (step_ == "a scroll") {
            xdotool({"mousemove", std::to_string(rect->x + rect->width / 2), std::to_string(rect->y + rect->height / 2)});
            std::this_thread::sleep_for(150ms);
            xdotool({"click", "--repeat", "3", "5"});
        } else if (step_ == "a shortcut") {
            xdotool({"windowactivate", w});
            std::this_thread::sleep_for(200ms);
            xdotool({"key", "--clearmodifiers", "ctrl+a"});
        } else if (step_ == "a file picked in a dialog") {
            pick_file();
        } else if (step_ == "a menu choice") {
            choose_bold(*rect);
        } else if (step_ == "a notification clicked with a reply") {
            click_notification();
        } else if (step_ == "closed by the user") {
            desktop_.close_window(*window);
        } else if (step_ == "a file opened with the app") {
            open_with_app();
        } else if (step_ == "the user quits") {
            xdotool({"windowactivate", w});
            std::this_thread::sleep_for(200ms);
            xdotool({"key", "--clearmodifiers", "ctrl+q"});
        }
    }

    void type_word(const vessa_testing::ScreenRect& rect) {
        // Into the window first, which also shows where the pointer was.
        click(rect.x + rect.width * 2 / 3, rect.y + rect.height * 2 / 3);
        std::this_thread::sleep_for(200ms);
        xdotool({"type", "--delay", "80", "café"});
        // The typed word as the window draws it, with what the tour asks.
        if (scale_ == 1) {
            picture("typed.png");
        } else if (auto window = tour_window_id()) {
            std::this_thread::sleep_for(300ms);
            save(desktop_.screenshot(*window), "scale-2.png");
        }
        // A word ends with Return.
        xdotool({"key", "Return"});
    }

    // A file of the person's own, picked in GTK's chooser through its location field: Ctrl+L held
    // as a person holds it (the chooser hands the keys' release to the field it shows), the path
    // pasted, Return.
    void pick_file() {
        std::filesystem::path file = desktop_.folder() / "Documents" / "Shopping list.txt";
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << "milk\nbread\n";
        std::vector<std::uint64_t> dialogs;
        if (!vessa_testing::wait_until([&] { return !(dialogs = desktop_.windows_named("Open File")).empty(); }, 10s)) {
            std::cerr << "vessa-desktop: no file chooser came\n";
            return;
        }
        std::this_thread::sleep_for(500ms);
        desktop_.set_clipboard(file.string());
        // A chooser that did not take the path (its location field came late) is tried again, as a
        // person tries again.
        for (int attempt = 1; attempt <= 3; ++attempt) {
            xdotool({"windowactivate", std::to_string(dialogs.front())});
            std::this_thread::sleep_for(300ms);
            xdotool({"keydown", "--clearmodifiers", "ctrl+l"});
            std::this_thread::sleep_for(1s);
            xdotool({"keyup", "ctrl+l"});
            std::this_thread::sleep_for(200ms);
            xdotool({"key", "--clearmodifiers", "ctrl+a", "ctrl+v"});
            // The paste comes from the clipboard's owner, a moment later.
            std::this_thread::sleep_for(300ms);
            if (attempt == 1) picture("file-chooser.png");
            xdotool({"key", "Return"});
            if (vessa_testing::wait_until([&] { return desktop_.windows_named("Open File").empty(); }, 5s)) return;
            std::cerr << "vessa-desktop: the file chooser is still there; trying again\n";
        }
    }

    // A menu that came on the screen since `before`, other than `not_at`.
    std::optional<vessa_testing::ScreenRect> new_popup(const std::map<std::uint64_t, vessa_testing::ScreenRect>& before,
                                                       std::optional<vessa_testing::ScreenRect> not_at = std::nullopt) {
        std::optional<vessa_testing::ScreenRect> found;
        vessa_testing::wait_until(
            [&] {
                for (const auto& [window, rect] : desktop_.popups()) {
                    if (before.contains(window) || rect == not_at || rect.width <= 1) continue;
                    found = rect;
                }
                return found.has_value();
            },
            5s);
        return found;
    }

    // The app's menu opens with a click on its title at the window's top; Right goes on to Edit,
    // whose first item is Bold.
    void choose_bold(const vessa_testing::ScreenRect& rect) {
        // The menu bar comes into the window once the program has set it, later on a loaded
        // machine: until a menu opens, the click on the app menu's title is tried again.
        auto before = desktop_.popups();
        std::optional<vessa_testing::ScreenRect> app_menu;
        for (auto until = std::chrono::steady_clock::now() + 25s; !app_menu && std::chrono::steady_clock::now() < until;) {
            click(rect.x + px(15), rect.y + px(10));
            app_menu = new_popup(before);
        }
        if (!app_menu) return;
        xdotool({"key", "Right"});
        auto edit_menu = new_popup(before, app_menu);
        if (!edit_menu) return;
        std::this_thread::sleep_for(200ms);
        xdotool({"mousemove", std::to_string(edit_menu->x + px(30)), std::to_string(edit_menu->y + px(14))});
        picture("menu.png");
        xdotool({"click", "1"});
    }

    // Dunst shows it at the screen's top right (the virtual desktop's dunst: 320 pixels wide, 10
    // from the right edge and 40 from the top); a left click on it activates the notification
    // itself. Dunst has no reply field.
    void click_notification() {
        if (!vessa_testing::wait_until([&] { return desktop_.notifications_displayed() >= 1; }, 10s)) return;
        picture("notification.png");
        int width = desktop_.screenshot().width();
        click(width - 10 - 160, 40 + 15);
        if (!vessa_testing::wait_until([&] { return desktop_.notifications_displayed() == 0; }, 5s)) {
            std::cerr << "vessa-desktop: the click left the notification on the screen\n";
        }
    }

    // As a file manager's Open With does for a running application: the application's Open call
    // on the session bus.
    void open_with_app() {
        std::filesystem::path file = desktop_.folder() / "Documents" / "Tour notes.txt";
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << "notes\n";
        std::string uri = "file://" + file.string();
        auto called = desktop_.run("gdbus", {"call", "--session", "--dest", "dev.vessa.notes", "--object-path",
                                             "/dev/vessa/notes", "--method", "org.freedesktop.Application.Open",
                                             "['" + uri + "']", "{}"});
        if (called.status != 0) std::cerr << "vessa-desktop: the app took no Open call: " << called.err;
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
        if (prompts_ == 1) picture("prompt.png");
        int centre_y = button->y + button->height / 2;
        if (prompts_ == 1) {
            // Return chooses the default button; the prompt's window has the focus once the
            // pointer brought it there.
            click(button->x - button->width, centre_y - 3 * button->height);
            xdotool({"key", "Return"});
        } else {
            // The other button lies to the left of the default one, a button and a gap away.
            int other_x = button->x + button->width / 2 - button->width * (96 + 12) / 96;
            click(other_x, centre_y);
        }
    }

    VirtualDesktop& desktop_;
    std::optional<std::filesystem::path> gallery_;
    int scale_ = 1;
    std::string step_;  // the title of the tour's step now
    std::vector<std::string> saved_;
    int prompts_ = 0;
};

TourUser::TourUser(VirtualDesktop& desktop, std::optional<std::filesystem::path> gallery, int scale)
    : person_(std::make_unique<Person>(desktop, std::move(gallery), scale)) {}

TourUser::~TourUser() = default;

void TourUser::heard(const std::string& line) { person_->heard(line); }

std::vector<std::string> TourUser::missing() const { return person_->missing(); }

}  // namespace vessa_desktop
