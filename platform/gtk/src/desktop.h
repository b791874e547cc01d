#pragma once

// The desktop's state, shared by the platform's services: the executor and its loop, the shell,
// the views and their GTK windows. The platform owns it and makes every service after it, so the
// services, which hold it by reference, go first. Main thread only.

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "ui/events.h"
#include "ui/executor.h"
#include "ui/keys.h"
#include "ui/shell.h"
#include "ui/view.h"
#include "ui/window_config.h"

typedef struct _XDisplay Display;

namespace gtk_desktop {

class DesktopView;
class Loop;
class TextInputService;

// Told of each window as it comes and goes.
struct WindowWatch {
    // After the window's widgets are made, before it shows.
    std::function<void(ui::ViewId view, GtkWindow* window)> added;
    // Just before the window is destroyed.
    std::function<void(ui::ViewId view)> removed;
};

class Desktop : public std::enable_shared_from_this<Desktop> {
public:
    Desktop(std::shared_ptr<ui::Executor> executor, Display* display);
    ~Desktop();

    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    // --- For the services ---

    [[nodiscard]] const std::shared_ptr<ui::Executor>& executor() const { return executor_; }
    // The X display that GDK opened.
    [[nodiscard]] Display* x_display() const { return display_; }

    // Calls `event` with the shell: at once, or on a later turn when a task of the application
    // runs now (a GTK call made by a task may emit signals synchronously); once the shell is set
    // when there is none yet. Nothing once the application is gone.
    void deliver(std::function<void(ui::Shell&)> event);
    void deliver_view_event(ui::ViewEvent event, std::function<void(bool handled)> answered = {});

    // The view and its GTK window; nothing once the view is gone.
    [[nodiscard]] std::shared_ptr<DesktopView> view(ui::ViewId id) const;
    [[nodiscard]] GtkWindow* gtk_window(ui::ViewId id) const;
    // The view that a GTK window shows, if it is one of ours.
    [[nodiscard]] std::optional<ui::ViewId> view_of(GtkWindow* window) const;
    // The views whose windows are the program's (their configuration asks for the menu bar),
    // oldest first.
    [[nodiscard]] std::vector<ui::ViewId> program_windows() const;
    // Puts `bar` at the top of a program window, above its canvas, in place of the one there
    // (which is destroyed); nullptr takes it away. Nothing for a view that is gone or that shows
    // no menu bar. The window keeps its canvas's size: it grows by the bar's height.
    void set_menu_bar_widget(ui::ViewId view, GtkWidget* bar);

    using WatchId = std::uint64_t;
    WatchId watch_windows(WindowWatch watch);
    void unwatch_windows(WatchId id);

    // The view whose window has the keyboard focus, if one of ours has it.
    [[nodiscard]] std::optional<ui::ViewId> key_window() const { return focused_; }
    // The program window that a dialog of the program belongs to: the key window when it is a
    // program window, else the program window focused last, else the newest; nothing when the
    // program has no window.
    [[nodiscard]] std::optional<ui::ViewId> dialog_parent() const;
    // Whether one of the application's windows has the keyboard focus.
    [[nodiscard]] bool active() const { return focused_.has_value(); }
    // The server time of the user's latest input event, for focus-stealing prevention.
    [[nodiscard]] std::uint32_t user_time() const { return user_time_; }

    // The desktop asks the application to quit: it quits when the application agrees.
    void ask_to_exit();
    // Ends the loop after the current turn, and every dialog that GTK runs in a loop of its own
    // (those only while the display is there).
    void quit();
    // The X server went away: nothing may ask GTK for anything from now on.
    void display_gone() { display_gone_ = true; }
    [[nodiscard]] bool quitting() const { return quitting_; }

    // --- For the embedder and the windows ---

    void set_shell(std::unique_ptr<ui::Shell> shell);
    std::unique_ptr<ui::Shell> take_shell() { return std::move(shell_); }
    [[nodiscard]] ui::Shell* shell() const { return shell_.get(); }
    void set_loop(Loop* loop) { loop_ = loop; }
    // Runs a turn of the executor now, unless one is under way.
    void run_turn();

    // Makes the view and its window, and tells the application.
    ui::ViewId add_view(std::optional<ui::RequestId> request, const ui::WindowConfig& config);
    // Destroys the view's window and tells the application.
    void remove_view(ui::ViewId id);
    // Destroys every window, telling nobody; the application is gone.
    void remove_all_views();
    [[nodiscard]] std::vector<std::shared_ptr<DesktopView>> views() const;

    // Whether a key press chooses an item of the menu bar, as the menu bar tells while it is there.
    void set_menu_shortcuts(std::function<bool(const ui::KeyData&)> chooses) { menu_shortcuts_ = std::move(chooses); }
    [[nodiscard]] bool is_menu_shortcut(const ui::KeyData& key) const { return menu_shortcuts_ && menu_shortcuts_(key); }

    // The text input service, while the platform has it.
    [[nodiscard]] TextInputService* text_input() const { return text_input_; }
    void set_text_input(TextInputService* service) { text_input_ = service; }
    // The physical keys down as the key events delivered so far to the application left them.
    [[nodiscard]] std::set<std::uint64_t>& heard_keys() { return heard_keys_; }

    // A window of ours got or lost the keyboard focus.
    void focus_changed(ui::ViewId view, bool focused);
    // The user acted at this server time.
    void user_acted(std::uint32_t time);

private:
    // Calls `event` with the shell, or keeps it for the shell to come.
    void tell(std::function<void(ui::Shell&)> event);
    static void on_monitors_changed(GdkScreen* screen, gpointer self);
    // Tells the application of a view that shows, once the window manager has placed its window
    // (within a bound), so that the frame it reads first is where the window is.
    static ui::Future<void> announce_when_placed(std::weak_ptr<Desktop> weak, ui::ViewId id);
    void announce(const std::shared_ptr<DesktopView>& shown);

    std::shared_ptr<ui::Executor> executor_;
    Display* display_;
    gulong monitors_changed_ = 0;
    std::unique_ptr<ui::Shell> shell_;
    // What was told before the shell was set (the start may run tasks before it hands the shell
    // over), which waits for it; once the shell has gone with the application, nothing waits.
    std::optional<std::vector<std::function<void(ui::Shell&)>>> before_shell_{std::in_place};
    Loop* loop_ = nullptr;
    bool quitting_ = false;
    bool display_gone_ = false;
    ui::ViewId next_view_ = 1;
    std::map<ui::ViewId, std::shared_ptr<DesktopView>> views_;
    std::optional<ui::ViewId> focused_;
    std::optional<ui::ViewId> last_focused_program_window_;
    ui::AppLifecycleState lifecycle_ = ui::AppLifecycleState::Resumed;
    std::uint32_t user_time_ = 0;
    TextInputService* text_input_ = nullptr;
    std::function<bool(const ui::KeyData&)> menu_shortcuts_;
    std::set<std::uint64_t> heard_keys_;
    WatchId next_watch_ = 1;
    std::map<WatchId, WindowWatch> watches_;
};

}  // namespace gtk_desktop
