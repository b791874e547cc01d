/*
 * Follows program windows from request to removal and carries events between the UI framework and
 * the programs. A request is fitted, sent to the platform and kept in awaiting_ under its id until
 * view_added or view_request_failed takes it out. A view that arrives becomes a ShownWindow in
 * shown_, which two maps index by view id and by ShownView entity; the three must change together.
 * Framework events come in through an observer and go out over the window's link, while the
 * program's window calls arrive as ShownView events and are applied to the host window.
 * ViewWindows::listen must run first, as it registers that observer.
 */
#include "state/view_windows.h"

#include <algorithm>
#include <string>
#include <variant>

#include "log.h"
#include "logic/restoration.h"
#include "logic/view_calls.h"
#include "logic/window_config.h"
#include "logic/window_sizes.h"
#include "state/activation.h"
#include "ui/platform.h"

namespace vessa_program_window::state {
namespace {

namespace messages = vessa_window_messages;
namespace window_call = messages::window_call;

constexpr const char* target = "vessa_program_window::state::view_windows";

// An error other than Failed is reported as Unsupported, so just Failed carries a message to the
// program.
messages::ViewError view_error_of(const ui::ViewError& error) {
    if (const auto* failed = std::get_if<ui::ViewError::Failed>(&error.kind)) {
        return messages::view_error::Failed{failed->message};
    }
    return messages::view_error::Unsupported{};
}

messages::Rect rect_of(const ui::Frame& frame) {
    return {{frame.left, frame.top}, {frame.width(), frame.height()}};
}

// No action stays no action, which is distinct from Nothing, an answer the platform did give.
std::optional<messages::TitleBarAction> title_bar_action_of(std::optional<ui::TitleBarAction> action) {
    if (!action) return std::nullopt;
    switch (*action) {
        case ui::TitleBarAction::Maximize: return messages::TitleBarAction::Maximize;
        case ui::TitleBarAction::Minimize: return messages::TitleBarAction::Minimize;
        case ui::TitleBarAction::Nothing: break;
    }
    return messages::TitleBarAction::Nothing;
}

void close_window_of(const ui::View& view) {
    if (auto window = view.window()) window->close();
}

// Closes the view's window once the program has ended, if it is still shown then.
ui::Future<void> close_when_ended(std::shared_ptr<ProgramLink> program, ui::AsyncApp app,
                                  ui::WeakEntity<ViewWindows> windows, ui::ViewId view) {
    // The program link is held by value in the coroutine, so it outlives this wait. The window is
    // held by id alone, since it may close long before the program ends.
    co_await program->ended();
    (void)app.update(windows, [view](ViewWindows& state, ui::Context<ViewWindows>&) {
        // Looked up afresh after the wait: a pointer taken earlier could refer to a window that
        // view_removed has erased. A missing entry means there is nothing left to close.
        if (const auto* shown = state.shown_of_view(view)) shown->host_window->close();
    });
}

// The framework's view events, passed on to the ViewWindows while it exists.
class ViewReports final : public ui::AppObserver {
public:
    explicit ViewReports(ui::WeakEntity<ViewWindows> windows) : windows_(std::move(windows)) {}

    void view_added(ui::App& app, const std::shared_ptr<ui::View>& view) override {
        with(app, [&](ViewWindows& w, ui::Context<ViewWindows>& cx) { w.view_added(view, cx); });
    }
    void view_removed(ui::App& app, ui::ViewId view) override {
        with(app, [&](ViewWindows& w, ui::Context<ViewWindows>& cx) { w.view_removed(view, cx); });
    }
    void view_request_failed(ui::App& app, ui::RequestId request, const ui::ViewError& error) override {
        with(app, [&](ViewWindows& w, ui::Context<ViewWindows>&) { w.view_request_failed(request, error); });
    }
    void view_focus_changed(ui::App& app, const ui::ViewFocusEvent& event) override {
        with(app, [&](ViewWindows& w, ui::Context<ViewWindows>& cx) { w.view_focus_changed(event, cx); });
    }
    void metrics_changed(ui::App& app, ui::ViewId view) override {
        with(app, [&](ViewWindows& w, ui::Context<ViewWindows>& cx) { w.metrics_changed(view, cx); });
    }
    void lifecycle_changed(ui::App& app, ui::AppLifecycleState) override {
        with(app, [&](ViewWindows& w, ui::Context<ViewWindows>& cx) { w.lifecycle_changed(cx); });
    }
    bool pop_route(ui::App& app, ui::ViewId view) override {
        // Stays false when the ViewWindows no longer exists, so the back event then counts as not
        // handled.
        bool handled = false;
        with(app, [&](ViewWindows& w, ui::Context<ViewWindows>& cx) { handled = w.go_back(view, cx); });
        return handled;
    }

private:
    template <typename Change>
    void with(ui::App& app, Change&& change) {
        (void)app.update(windows_, std::forward<Change>(change));
    }

    // Weak, because the app holds this observer and a strong handle would keep the ViewWindows
    // alive with it.
    ui::WeakEntity<ViewWindows> windows_;
};

}  // namespace

// Tells the program that its request came to nothing. Callers first take the entry out of
// awaiting_, so a request is refused at most once.
void AwaitingWindow::fail(messages::ViewError error) const {
    LOG_INFO(target, "no window", vessa::log::display("program", program->name()), vessa::log::display("request", window),
             vessa::log::debug("error", messages::debug_form(error)));
    program->window_refused(window, std::move(error));
}

// Passes the standing on as a presence. ShownView compares it with the last one, so calling this
// without a change sends nothing. Whoever alters standing must call it afterwards.
void ShownWindow::restand(ui::App& app) {
    auto presence = standing.presence();
    (void)app.update(shown_view, [&](ShownView& view, ui::Context<ShownView>&) { view.set_presence(presence); });
}

// Rereads what the window itself knows, for callers that cannot tell what has changed. The
// standing is refreshed before restand, which would otherwise send the old flags.
void ShownWindow::window_changed(ui::App& app) {
    standing.read_window(*host_window);
    restand(app);
    read_window_again();
}

// Compares the host window with the copies kept in this record and stores a new value before
// reporting it. A repeated call with nothing changed is therefore silent, which lets several
// events lead here for one change.
void ShownWindow::read_window_again() {
    bool now_fullscreen = host_window->is_fullscreen();
    if (now_fullscreen != fullscreen) {
        fullscreen = now_fullscreen;
        link->window_fullscreen_changed(fullscreen);
    }
    auto now_frame = host_window->frame();
    if (now_frame == frame) return;
    frame = now_frame;
    link->window_frame_changed(rect_of(frame));
    bool now_maximized = host_window->is_maximized();
    if (now_maximized != maximized) {
        maximized = now_maximized;
        link->window_maximized_changed(maximized);
    }
}

ui::Entity<ViewWindows> ViewWindows::listen(ui::App& app) {
    auto windows = app.new_entity<ViewWindows>([](ui::Context<ViewWindows>&) { return ViewWindows(); });
    // The observer gets a weak handle; the entity returned here is what the caller has to keep.
    app.add_observer(std::make_shared<ViewReports>(windows.downgrade()));
    return windows;
}

const ShownWindow* ViewWindows::shown_of_view(ui::ViewId view) const {
    auto found = shown_by_view_.find(view);
    // Turns the stored iterator into a plain pointer. It is valid until view_removed erases the
    // window, so it must not be kept across events.
    return found == shown_by_view_.end() ? nullptr : &*found->second;
}

// Casting const away is sound here because this method is not const, so the window it finds is not
// const either.
ShownWindow* ViewWindows::find_view(ui::ViewId view) { return const_cast<ShownWindow*>(shown_of_view(view)); }

bool ViewWindows::awaits_request(ui::RequestId request) const { return awaiting_.contains(request); }

// Ends in one of three ways: a log line alone if the program has ended, a refusal sent to the
// program, or an entry in awaiting_. The window itself comes later, through view_added.
void ViewWindows::ask_for_window(WindowRequest request, ui::Context<ViewWindows>& cx) {
    auto& program = request.program;
    if (program->ended().fired()) {
        LOG_INFO(target, "a request outlived its program", vessa::log::display("program", program->name()));
        return;
    }
    // What no desktop can show is refused or clamped here, before any desktop sees it.
    double ratio = logic::device_pixel_ratio_of(*cx.app().platform());
    if (auto& size = request.config.size) {
        auto fit = logic::window_size({size->width, size->height}, ratio, "a new window's size");
        if (!fit) {
            // A size that cannot be had refuses the whole request, unlike a bad position, which is
            // just dropped.
            program->window_refused(request.window,
                                    messages::view_error::Failed{"Vessa asked for a window of a size that no window can have"});
            return;
        }
        *size = messages::Size{fit->width, fit->height};
    }
    if (auto& position = request.config.position) {
        auto fit = logic::window_place({position->x, position->y}, ratio, "a new window's place");
        if (fit) {
            *position = messages::Point{fit->x, fit->y};
        } else {
            // Without a position the request goes on and the platform places the window.
            position.reset();
        }
    }
    auto config = logic::window_config_of(request.config, request.face);
    // Worked out before this request joins awaiting_, where it would otherwise find itself.
    // Waiting requests count as well as shown windows: of two requests made in a row the first is
    // "first" and the second "extra", though neither has a window yet. Once a program has none of
    // either, its next request is "first" again.
    bool first = std::none_of(awaiting_.begin(), awaiting_.end(), [&](const auto& w) { return w.second.program == program; }) &&
                 std::none_of(shown_.begin(), shown_.end(), [&](const ShownWindow& w) { return w.program == program; });
    auto initial_data = logic::WindowRestoration::initial_data(first, program->name());
    // Kept for show, which needs it to set the window's first standing.
    bool visible = config.visible;
    auto requested = cx.app().platform()->request_view(config, std::move(initial_data));
    if (!requested) {
        LOG_INFO(target, "no window", vessa::log::display("program", program->name()),
                 vessa::log::display("error", requested.error().display()));
        program->window_refused(request.window, view_error_of(requested.error()));
        return;
    }
    // The platform's request id is the key by which view_added and view_request_failed find this
    // entry. The program link is moved out of the request here, so neither may be used for it
    // below.
    awaiting_.insert_or_assign(*requested, AwaitingWindow{
        .request = *requested,
        .program = std::move(program),
        .window = request.window,
        .visible = visible,
        .background = request.config.background,
    });
}

void ViewWindows::view_added(const std::shared_ptr<ui::View>& view, ui::Context<ViewWindows>& cx) {
    auto request = view->request_id();
    // Views without a request id, or with one not in awaiting_, did not come from ask_for_window
    // and are left alone.
    if (!request) return;
    auto found = awaiting_.find(*request);
    if (found == awaiting_.end()) return;
    // Moved out before the erase, which would destroy it. From here on the request can no longer
    // be found, whether it succeeds or fails.
    AwaitingWindow awaiting = std::move(found->second);
    awaiting_.erase(found);
    // The program may have ended between the request and the view's arrival. Nobody is left to
    // tell, so the window is just closed.
    if (awaiting.program->ended().fired()) {
        close_window_of(*view);
        return;
    }
    show(std::move(awaiting), view, cx);
}

// Makes the layer, the call queue, the program's link and the ShownView, then records them as one
// ShownWindow. The failing checks come first, so a refusal leaves no layer, link or record behind.
void ViewWindows::show(AwaitingWindow awaiting, const std::shared_ptr<ui::View>& view, ui::Context<ViewWindows>& cx) {
    ui::App& app = cx.app();
    auto host_window = view->window();
    if (!host_window) {
        awaiting.fail(messages::view_error::Failed{"the UI framework gave the view no window"});
        return;
    }
    auto* compositor = app.platform()->compositor();
    if (compositor == nullptr) {
        // No ShownWindow will exist to close this window later, so it is closed before the program
        // is told.
        host_window->close();
        awaiting.fail(messages::view_error::Failed{"this system shows no composition layers"});
        return;
    }
    // The layer learns just whether the background is Solid; Transparent, Blurred and Glass all
    // pass false.
    auto canvas = std::make_shared<logic::CanvasLayer>(
        compositor->make_layer(awaiting.background == messages::WindowBackground::Solid));

    // The sending end goes to the program's link and the receiving end to the ShownView, so calls
    // made in between wait in the queue.
    auto [calls_in, calls_out] = logic::view_call_queue();
    auto standing = logic::WindowStanding::opened(awaiting.visible, *host_window);
    auto metrics = view->metrics();
    auto frame = host_window->frame();
    // A full snapshot for the program. Later reports carry just differences from it, so it must
    // match what the ShownView and the ShownWindow start with.
    messages::OpenedWindow opened{
        .metrics = metrics_of(metrics),
        .screen = metrics.screen,
        .presence = standing.presence(),
        .frame = rect_of(frame),
        .size_limits = host_window->size_limits() != nullptr,
        .maximized = host_window->is_maximized(),
        .fullscreen = host_window->is_fullscreen(),
        .title_bar_double_click_action = title_bar_action_of(host_window->title_bar_double_click_action()),
    };
    // The link returned here is shared by the ShownView, for metrics and presence, and the
    // ShownWindow, for frame and window state.
    auto link = awaiting.program->add_view(awaiting.window, canvas->layer(), std::move(calls_in), opened);
    LOG_INFO(target, "a window was made for the view", vessa::log::display("program", awaiting.program->name()),
             vessa::log::display("request", awaiting.window), vessa::log::display("width", metrics.physical_size.width),
             vessa::log::display("height", metrics.physical_size.height),
             vessa::log::display("scale", metrics.device_pixel_ratio));

    auto shown_view = ShownView::open(app, link, canvas, view, metrics, standing.presence(), std::move(calls_out));
    // Window calls come back with the entity they were sent from, which carry_out_on_window uses
    // to find the window.
    auto calls = cx.subscribe<WindowCallEvent>(
        shown_view, [](ViewWindows& windows, ui::Context<ViewWindows>& cx, const ui::Entity<ShownView>& from,
                       const WindowCallEvent& event) { windows.carry_out_on_window(from.id(), event.call, cx); });
    // Must stay above the next statement, which moves the program link out of awaiting.
    app.spawn(close_when_ended(awaiting.program, app.to_async(), cx.weak_entity(), view->id())).detach();

    // The maps below keep the iterator returned here, so shown_ has to be a container whose
    // iterators survive inserting and erasing other windows.
    auto shown = shown_.insert(shown_.end(), ShownWindow{
        .window = awaiting.window,
        .program = std::move(awaiting.program),
        .link = std::move(link),
        .shown_view = std::move(shown_view),
        .view = view,
        .host_window = host_window,
        .frame = host_window->frame(),
        .calls = std::move(calls),
        .standing = standing,
        .maximized = host_window->is_maximized(),
        .fullscreen = host_window->is_fullscreen(),
        .double_click_action = host_window->title_bar_double_click_action(),
    });
    shown_by_view_.insert_or_assign(view->id(), shown);
    shown_by_entity_.insert_or_assign(shown->shown_view.id(), shown);
    cx.notify_part(view->id());
}

// The counterpart of view_added for a request that fails after the platform had accepted it. An id
// not waiting here is ignored.
void ViewWindows::view_request_failed(ui::RequestId request, const ui::ViewError& error) {
    auto found = awaiting_.find(request);
    if (found == awaiting_.end()) return;
    AwaitingWindow awaiting = std::move(found->second);
    awaiting_.erase(found);
    awaiting.fail(view_error_of(error));
}

void ViewWindows::view_removed(ui::ViewId view, ui::Context<ViewWindows>& cx) {
    auto found = shown_by_view_.find(view);
    if (found == shown_by_view_.end()) return;
    // Copied out first, since erasing the map entry destroys the iterator stored in it.
    auto at = found->second;
    shown_by_view_.erase(found);
    // Has to come before the move below, which takes shown_view out of the record.
    shown_by_entity_.erase(at->shown_view.id());
    // The record leaves shown_ and both maps before anyone is told, so a lookup made during the
    // calls below does not find a window that is gone. The local copy keeps its view and links
    // alive until the end.
    ShownWindow removed = std::move(*at);
    shown_.erase(at);
    (void)cx.app().update(removed.shown_view, [](ShownView& shown, ui::Context<ShownView>&) { shown.gone(); });
    // Just a window that carries a request number is reported as closed, since that number is how
    // the program knows it.
    if (removed.window) removed.program->window_closed(*removed.window);
    cx.notify_part(view);
}

void ViewWindows::view_focus_changed(const ui::ViewFocusEvent& event, ui::Context<ViewWindows>& cx) {
    auto* shown = find_view(event.view);
    if (shown == nullptr) return;
    // Focus is taken from the event, as read_window does not refresh it.
    shown->standing.focused = event.state == ui::ViewFocusState::Focused;
    shown->restand(cx.app());
    // After opening, a focus change is the one moment at which this action is read again. It is
    // sent just when it differs from the stored one.
    auto action = shown->host_window->title_bar_double_click_action();
    if (action == shown->double_click_action) return;
    shown->double_click_action = action;
    shown->link->title_bar_double_click_action_changed(title_bar_action_of(action));
}

// The ShownView reports the new metrics first; the frame and window state are then compared, as a
// resize may have changed them too.
void ViewWindows::metrics_changed(ui::ViewId view, ui::Context<ViewWindows>& cx) {
    auto* shown = find_view(view);
    if (shown == nullptr) return;
    auto metrics = shown->view->metrics();
    (void)cx.app().update(shown->shown_view, [&](ShownView& v, ui::Context<ShownView>&) { v.set_metrics(metrics); });
    shown->read_window_again();
}

// The new lifecycle state itself is not used: the event is a reason to reread each shown window.
void ViewWindows::lifecycle_changed(ui::Context<ViewWindows>& cx) {
    for (auto& shown : shown_) shown.window_changed(cx.app());
}

void ViewWindows::window_changed_for(ui::ViewId view, ui::Context<ViewWindows>& cx) {
    if (auto* shown = find_view(view)) shown->window_changed(cx.app());
}

// Returns true when the view is one of these windows, whichever way the event is answered, and
// false for an unknown view. A program that handles back gets the event itself; otherwise it is
// asked to close the window.
bool ViewWindows::go_back(ui::ViewId view, ui::Context<ViewWindows>& cx) {
    auto* shown = find_view(view);
    if (shown == nullptr) return false;
    if (cx.app().read(shown->shown_view).handles_back()) {
        (void)cx.app().update(shown->shown_view, [](ShownView& v, ui::Context<ShownView>&) { v.pop_route(); });
        return true;
    }
    LOG_INFO(target, "Back at the program's first screen: it is asked to close the window",
             vessa::log::display("program", shown->program->name()));
    // A request and no more: the window stays open until the program sends Close or ends.
    shown->link->close_requested();
    return true;
}

// Passes the wish to close on to the program and leaves the window open. False means that the view
// is not one of these windows.
bool ViewWindows::close_requested(ui::ViewId view, ui::Context<ViewWindows>&) {
    auto* shown = find_view(view);
    if (shown == nullptr) return false;
    shown->link->close_requested();
    return true;
}

void ViewWindows::carry_out_on_window(ui::EntityId shown_view, const messages::WindowCall& call,
                                      ui::Context<ViewWindows>& cx) {
    // A call can still arrive after its window was removed; it is then dropped.
    auto found = shown_by_entity_.find(shown_view);
    if (found == shown_by_entity_.end()) return;
    ShownWindow& shown = *found->second;
    ui::App& app = cx.app();
    LOG_TRACE(target, "a call on a window",
              vessa::log::debug("request", shown.window ? std::to_string(*shown.window) : std::string("None")),
              vessa::log::debug("call", messages::debug_form(call)));
    auto& window = *shown.host_window;
    std::visit(
        [&](const auto& c) {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, window_call::SetFrame>) {
                // Read before set_frame, for the comparison of sizes at the end.
                auto before = window.frame();
                std::optional<std::chrono::nanoseconds> duration;
                if (c.duration) {
                    // The two parts add up: 1 second and 500,000,000 nanoseconds make 1.5 seconds.
                    // Without a duration the optional stays empty.
                    duration = std::chrono::seconds(c.duration->seconds) + std::chrono::nanoseconds(c.duration->nanoseconds);
                }
                double ratio = logic::device_pixel_ratio_of(*app.platform());
                auto size = logic::window_size({c.frame.size.width, c.frame.size.height}, ratio, "a window's frame");
                auto origin = logic::window_place({c.frame.origin.x, c.frame.origin.y}, ratio, "a window's frame");
                // A frame that no window can have leaves the window as it is, and answers as such.
                if (size && origin) {
                    // The platform takes edges, not a size: origin 100, 50 with size 800 by 600
                    // becomes 100, 50, 900, 650.
                    window.set_frame({origin->x, origin->y, origin->x + size->width, origin->y + size->height}, duration);
                    shown.read_window_again();
                }
                auto after = window.frame();
                // A frame that was refused, or that just moves the window, leaves the size as it
                // was and brings no new metrics. The current ones are sent again, so the program
                // still gets its answer.
                if (after.width() == before.width() && after.height() == before.height()) {
                    (void)app.update(shown.shown_view, [](ShownView& v, ui::Context<ShownView>&) { v.answer_frame_request(); });
                }
            } else if constexpr (std::is_same_v<C, window_call::SetTitle>) {
                window.set_title(c.title);
            } else if constexpr (std::is_same_v<C, window_call::Show>) {
                window.show();
                // Recorded here because read_window leaves this flag alone. Showing a window that
                // is still minimized does not put it on screen: presence needs both flags to be
                // false.
                shown.standing.hidden = false;
                shown.restand(app);
            } else if constexpr (std::is_same_v<C, window_call::Hide>) {
                window.hide();
                shown.standing.hidden = true;
                shown.restand(app);
            } else if constexpr (std::is_same_v<C, window_call::Close>) {
                window.close();
            } else if constexpr (std::is_same_v<C, window_call::SetMinSize> || std::is_same_v<C, window_call::SetMaxSize>) {
                auto* limits = window.size_limits();
                // Leaves the visitor without effect. The program was told at opening, in
                // size_limits, whether the window has them.
                if (limits == nullptr) return;
                std::optional<ui::Size> size;
                if (c.size) {
                    size = logic::window_size({c.size->width, c.size->height}, logic::device_pixel_ratio_of(*app.platform()),
                                              "a window's size limit");
                    // A refused size leaves the present limit in place. It must not fall through,
                    // as an empty size below stands for a call that named none.
                    if (!size) return;
                }
                if constexpr (std::is_same_v<C, window_call::SetMinSize>) {
                    limits->set_minimum_size(size);
                } else {
                    limits->set_maximum_size(size);
                }
            } else if constexpr (std::is_same_v<C, window_call::Drag>) {
                window.start_drag();
            } else if constexpr (std::is_same_v<C, window_call::SetMaximized>) {
                window.set_maximized(c.maximized);
                // Reread at once, so that a change already visible in the window is reported
                // without waiting for an event. The minimized and fullscreen calls do the same.
                shown.window_changed(app);
            } else if constexpr (std::is_same_v<C, window_call::SetMinimized>) {
                window.set_minimized(c.minimized);
                shown.window_changed(app);
            } else if constexpr (std::is_same_v<C, window_call::SetFullscreen>) {
                window.set_fullscreen(c.fullscreen, c.screen);
                shown.window_changed(app);
            } else {
                // Takes the calls not named above: the window is activated first, then the
                // application. A new kind of window call needs its own branch before this one, or
                // it would activate the window.
                window.activate();
                activate_application(*app.platform());
            }
        },
        call);
}

}  // namespace vessa_program_window::state
