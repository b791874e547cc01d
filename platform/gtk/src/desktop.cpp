#include "desktop.h"

#include <algorithm>

#include "canvas.h"
#include "loop.h"
#include "text_input.h"
#include "windows.h"

namespace gtk_desktop {

namespace {
constexpr std::chrono::milliseconds focus_settle{100};
// How long a window manager may take to place a new window before the application hears of its
// view all the same; how often the desktop looks.
constexpr std::chrono::milliseconds placement_limit{3000};
constexpr std::chrono::milliseconds placement_poll{10};

// GTK runs some dialogs in a loop of their own (the error that a file chooser shows, say), inside
// which the application's loop can never return: each dialog is answered as its close button
// would, which ends its loop.
void end_dialog_loops() {
    GList* toplevels = gtk_window_list_toplevels();
    // Held through the answers, which may destroy windows.
    for (GList* at = toplevels; at != nullptr; at = at->next) g_object_ref(at->data);
    for (GList* at = toplevels; at != nullptr; at = at->next) {
        if (GTK_IS_DIALOG(at->data)) gtk_dialog_response(GTK_DIALOG(at->data), GTK_RESPONSE_DELETE_EVENT);
    }
    g_list_free_full(toplevels, g_object_unref);
}
}  // namespace

Desktop::Desktop(std::shared_ptr<ui::Executor> executor, Display* display)
    : executor_(std::move(executor)), display_(display) {
    // Monitors that come, go or change size change every view's metrics (its screen among them).
    if (GdkScreen* screen = gdk_screen_get_default()) {
        monitors_changed_ = g_signal_connect(screen, "monitors-changed", G_CALLBACK(&Desktop::on_monitors_changed), this);
    }
}

Desktop::~Desktop() {
    if (monitors_changed_ != 0) g_signal_handler_disconnect(gdk_screen_get_default(), monitors_changed_);
    remove_all_views();
}

void Desktop::on_monitors_changed(GdkScreen*, gpointer data) {
    auto& self = *static_cast<Desktop*>(data);
    for (const auto& [id, shown] : self.views_) self.deliver_view_event(ui::MetricsChanged{id});
}

void Desktop::deliver(std::function<void(ui::Shell&)> event) {
    if (loop_ == nullptr || loop_->in_turn()) {
        executor_->post([weak = weak_from_this(), event = std::move(event)]() mutable {
            if (auto desktop = weak.lock()) desktop->tell(std::move(event));
        });
        return;
    }
    tell(std::move(event));
}

void Desktop::tell(std::function<void(ui::Shell&)> event) {
    if (shell_) {
        event(*shell_);
    } else if (before_shell_) {
        before_shell_->push_back(std::move(event));
    }
}

void Desktop::deliver_view_event(ui::ViewEvent event, std::function<void(bool handled)> answered) {
    // The shell queues an event that comes while the application is busy.
    deliver([event = std::move(event), answered = std::move(answered)](ui::Shell& shell) mutable {
        shell.view_event(std::move(event), std::move(answered));
    });
}

std::shared_ptr<DesktopView> Desktop::view(ui::ViewId id) const {
    auto found = views_.find(id);
    return found == views_.end() ? nullptr : found->second;
}

GtkWindow* Desktop::gtk_window(ui::ViewId id) const {
    auto shown = view(id);
    return shown ? shown->desktop_window().gtk_window() : nullptr;
}

std::optional<ui::ViewId> Desktop::view_of(GtkWindow* window) const {
    for (const auto& [id, shown] : views_) {
        if (window != nullptr && shown->desktop_window().gtk_window() == window) return id;
    }
    return std::nullopt;
}

std::vector<ui::ViewId> Desktop::program_windows() const {
    std::vector<ui::ViewId> ids;
    for (const auto& [id, shown] : views_) {
        if (shown->desktop_window().config().menu_bar) ids.push_back(id);
    }
    return ids;
}

void Desktop::set_menu_bar_widget(ui::ViewId id, GtkWidget* bar) {
    auto shown = view(id);
    if (!shown || !shown->desktop_window().config().menu_bar) {
        // Nobody takes it: it goes as GTK's floating widgets do.
        if (bar != nullptr && g_object_is_floating(bar)) {
            g_object_ref_sink(bar);
            g_object_unref(bar);
        }
        return;
    }
    shown->desktop_window().set_menu_bar(bar);
}

Desktop::WatchId Desktop::watch_windows(WindowWatch watch) {
    WatchId id = next_watch_++;
    watches_.emplace(id, std::move(watch));
    return id;
}

void Desktop::unwatch_windows(WatchId id) { watches_.erase(id); }

void Desktop::ask_to_exit() {
    deliver([weak = weak_from_this()](ui::Shell& shell) {
        auto desktop = weak.lock();
        if (!desktop) return;
        auto answer = shell.app_exit_requested();
        desktop->executor_
            ->spawn([](std::weak_ptr<Desktop> weak, ui::Task<ui::AppExitResponse> answer) -> ui::Future<void> {
                auto response = co_await std::move(answer);
                auto desktop = weak.lock();
                if (desktop && response == ui::AppExitResponse::Exit) desktop->quit();
            }(weak, std::move(answer)))
            .detach();
    });
}

void Desktop::quit() {
    quitting_ = true;
    if (loop_ != nullptr) loop_->quit();
    if (!display_gone_) end_dialog_loops();
}

void Desktop::set_shell(std::unique_ptr<ui::Shell> shell) {
    shell_ = std::move(shell);
    if (!shell_) return;
    // What was told meanwhile reaches the shell first, in order.
    if (auto told = std::exchange(before_shell_, std::nullopt)) {
        for (auto& event : *told) event(*shell_);
    }
}

void Desktop::run_turn() {
    if (loop_ != nullptr) loop_->turn();
}

ui::ViewId Desktop::add_view(std::optional<ui::RequestId> request, const ui::WindowConfig& config) {
    ui::ViewId id = next_view_++;
    auto window = std::make_shared<DesktopWindow>(weak_from_this(), id, config);
    auto shown = std::make_shared<DesktopView>(id, request, window);
    views_.emplace(id, shown);
    // Copies: a watcher may unwatch while it is told.
    auto watches = watches_;
    for (const auto& [watch_id, watch] : watches) {
        if (watch.added) watch.added(id, window->gtk_window());
    }
    if (!config.visible) {
        announce(shown);
        return id;
    }
    window->show();
    executor_->spawn(announce_when_placed(weak_from_this(), id)).detach();
    return id;
}

ui::Future<void> Desktop::announce_when_placed(std::weak_ptr<Desktop> weak, ui::ViewId id) {
    // The manager maps a window once it has framed and placed it (at once when there is none).
    auto until = ui::Clock::now() + placement_limit;
    while (true) {
        auto desktop = weak.lock();
        if (!desktop) co_return;
        auto shown = desktop->view(id);
        if (!shown) co_return;  // gone before anyone knew of it
        if (shown->desktop_window().mapped() || ui::Clock::now() >= until) {
            desktop->announce(shown);
            co_return;
        }
        desktop.reset();
        co_await ui::sleep_until(ui::Clock::now() + placement_poll);
    }
}

void Desktop::announce(const std::shared_ptr<DesktopView>& shown) {
    shown->desktop_window().announced();
    deliver_view_event(ui::ViewAdded{shown});
    // The focus that the window took while nobody knew of it.
    if (focused_ == shown->id()) deliver_view_event(ui::FocusChanged{{shown->id(), ui::ViewFocusState::Focused}});
}

std::optional<ui::ViewId> Desktop::dialog_parent() const {
    auto programs = program_windows();
    if (programs.empty()) return std::nullopt;
    for (auto candidate : {focused_, last_focused_program_window_}) {
        if (candidate && std::find(programs.begin(), programs.end(), *candidate) != programs.end()) return candidate;
    }
    return programs.back();
}

void Desktop::remove_view(ui::ViewId id) {
    auto found = views_.find(id);
    if (found == views_.end()) return;
    auto shown = found->second;
    auto watches = watches_;
    for (const auto& [watch_id, watch] : watches) {
        if (watch.removed) watch.removed(id);
    }
    // A view that goes before the application knew of it was still asked for: it hears of both.
    if (!shown->desktop_window().is_announced()) announce(shown);
    if (focused_ == id) focus_changed(id, false);
    views_.erase(found);
    if (text_input_ != nullptr) text_input_->view_removed(id);
    shown->desktop_window().destroy();
    deliver_view_event(ui::ViewRemoved{id});
}

void Desktop::remove_all_views() {
    auto views = std::move(views_);
    views_.clear();
    for (auto& [id, shown] : views) shown->desktop_window().destroy();
    focused_.reset();
}

std::vector<std::shared_ptr<DesktopView>> Desktop::views() const {
    std::vector<std::shared_ptr<DesktopView>> all;
    for (const auto& [id, shown] : views_) all.push_back(shown);
    return all;
}

void Desktop::focus_changed(ui::ViewId id, bool focused) {
    auto known = [this](ui::ViewId view_id) {
        auto shown = view(view_id);
        return shown && shown->desktop_window().is_announced();
    };
    if (focused) {
        auto shown = view(id);
        if (focused_ == id || !shown) return;
        if (focused_ && known(*focused_)) deliver_view_event(ui::FocusChanged{{*focused_, ui::ViewFocusState::Unfocused}});
        focused_ = id;
        if (shown->desktop_window().config().menu_bar) last_focused_program_window_ = id;
        if (known(id)) deliver_view_event(ui::FocusChanged{{id, ui::ViewFocusState::Focused}});
        if (lifecycle_ != ui::AppLifecycleState::Resumed) {
            lifecycle_ = ui::AppLifecycleState::Resumed;
            deliver_view_event(ui::LifecycleChanged{lifecycle_});
        }
        return;
    }
    if (focused_ != id) return;
    focused_.reset();
    if (known(id)) deliver_view_event(ui::FocusChanged{{id, ui::ViewFocusState::Unfocused}});
    // Focus that moves to another window of ours comes as that window's focus-in soon after
    // (through the window manager's frame, perhaps): the application is inactive only when none
    // follows.
    executor_
        ->spawn([](std::weak_ptr<Desktop> weak) -> ui::Future<void> {
            co_await ui::sleep_until(ui::Clock::now() + focus_settle);
            auto desktop = weak.lock();
            if (!desktop || desktop->focused_ || desktop->lifecycle_ != ui::AppLifecycleState::Resumed) co_return;
            desktop->lifecycle_ = ui::AppLifecycleState::Inactive;
            desktop->deliver_view_event(ui::LifecycleChanged{desktop->lifecycle_});
        }(weak_from_this()))
        .detach();
}

void Desktop::user_acted(std::uint32_t time) {
    if (time != 0 && time != GDK_CURRENT_TIME) user_time_ = time;
}

}  // namespace gtk_desktop
