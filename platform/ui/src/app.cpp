/*
 * Holds the application's queue of effects, its single handlers for platform requests, and its
 * list of observers. A change to an entity calls nobody at once: notify, notify_part and emit
 * queue a closure, and flush_effects plays the closures in order once no update is open. Platform
 * events come in through dispatch, which either tells every observer in the list of the moment or
 * asks them in turn until one accepts. Entity ids come from EntitySlots, which pairs a reusable
 * slot with a generation so that an id from before a release no longer matches.
 */
#include "ui/app.h"

#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "log.h"
#include "ui/platform.h"

namespace ui {

namespace detail {

[[noreturn]] void fatal(std::string_view message) {
    // A string_view need not end in a null character, so its length goes along as the precision.
    std::fprintf(stderr, "ui: %.*s\n", static_cast<int>(message.size()), message.data());
    std::abort();
}

void refused_update(EntityId id) {
    LOG_ERROR("ui::app", "an entity was updated inside its own update; the update is refused",
              vessa::log::display("entity", debug_form(id)));
}

// Reuses the slot freed last, with the generation that release has already raised, and otherwise
// opens a new slot at generation 1. If 0v1 is released, the next call returns 0v2, and whatever
// still holds 0v1 can be told apart from the new owner.
EntityId EntitySlots::allocate() {
    if (!free_.empty()) {
        std::uint32_t slot = free_.back();
        free_.pop_back();
        return {slot, generations_[slot]};
    }
    generations_.push_back(1);
    return {static_cast<std::uint32_t>(generations_.size() - 1), 1};
}

void EntitySlots::release(EntityId id) {
    // A stale or repeated release does nothing. Releasing 0v1 twice finds generation 2 the second
    // time, so the slot cannot enter the free list twice and be handed to two entities.
    if (id.slot >= generations_.size() || generations_[id.slot] != id.generation) return;
    ++generations_[id.slot];
    free_.push_back(id.slot);
}

}  // namespace detail

std::string debug_form(EntityId id) { return fmt::format("{}v{}", id.slot, id.generation); }

std::string_view display(EntityError error) {
    switch (error) {
        case EntityError::Busy: return "the entity is being updated";
        case EntityError::Gone: return "the entity is gone";
    }
    return "the entity cannot be reached";
}

std::shared_ptr<App> App::create(std::shared_ptr<Platform> platform) {
    return std::shared_ptr<App>(new App(std::move(platform)));
}

// The executor is taken from the member, since the parameter has been moved from by then. This
// needs platform_ to be declared before executor_, and a platform that is not null.
App::App(std::shared_ptr<Platform> platform) : platform_(std::move(platform)), executor_(platform_->executor()) {}

// The router goes first, while the other members still exist, because its teardown may reach the
// application.
App::~App() { input_router_.reset(); }

void App::set_input_router(std::shared_ptr<InputRouter> router) {
    // The old router goes after the new one is in place: its teardown may reach the application.
    auto old = std::exchange(input_router_, std::move(router));
    old.reset();
}

// The effect holds the cell, so the cell lives until its observers have been told. The lists are
// read when the effect runs, not when it is queued, so an observer added in between is told too.
// They are copied because a callback may change them, and `active` is tested just before each call
// so that an earlier callback can still silence a later one.
void App::notify(const std::shared_ptr<detail::CellBase>& cell) {
    effects_.push_back([this, cell] {
        auto observers = cell->observers;
        for (const auto& [part, of_part] : cell->part_observers) observers.insert(observers.end(), of_part.begin(), of_part.end());
        for (auto& observer : observers) {
            if (observer->active) observer->call(*this, cell);
        }
    });
}

// Tells the observers of the whole and those of this one part. With A on the whole, B on part 3
// and C on part 4, notify_part for 3 calls A and B, while notify calls all three.
void App::notify_part(const std::shared_ptr<detail::CellBase>& cell, std::uint64_t part) {
    effects_.push_back([this, cell, part] {
        auto observers = cell->observers;
        if (auto found = cell->part_observers.find(part); found != cell->part_observers.end()) {
            observers.insert(observers.end(), found->second.begin(), found->second.end());
        }
        for (auto& observer : observers) {
            if (observer->active) observer->call(*this, cell);
        }
    });
}

// Subscribers are matched by exact type, so one for a base class does not hear a derived event.
// The event travels as an untyped pointer that the effect owns; a subscriber that needs it after
// the call has to copy it.
void App::emit(const std::shared_ptr<detail::CellBase>& cell, std::type_index type, std::shared_ptr<const void> event) {
    effects_.push_back([this, cell, type, event = std::move(event)] {
        auto subscribers = cell->subscribers;
        for (auto& subscriber : subscribers) {
            if (subscriber->active && subscriber->event == type) subscriber->call(*this, cell, event.get());
        }
    });
}

void App::flush_effects() {
    // Inside an update, or inside a callback of a running flush, the queue is left to the outer
    // call. This keeps callbacks from nesting.
    if (depth_ > 0 || flushing_) return;
    flushing_ = true;
    // Callbacks may queue more; they run in this same loop, in order.
    for (std::size_t next = 0; next < effects_.size(); ++next) {
        // Moved out before it runs: a callback may append to effects_, and the vector may then
        // reallocate under the running closure. The loop goes by index for the same reason. If A
        // and B are queued and A queues C, the order is A, B, C.
        auto effect = std::move(effects_[next]);
        effect();
    }
    effects_.clear();
    flushing_ = false;
}

void App::on_menu_choice(std::function<void(App&, std::uint32_t)> handler) {
    // Setting a handler replaces the one before. The function sits behind a shared pointer so that
    // menu_chosen can keep a hold on it during the call; the other three handlers work the same
    // way.
    menu_choice_ = std::make_shared<std::function<void(App&, std::uint32_t)>>(std::move(handler));
}

void App::on_notification_activated(std::function<void(App&, const Activation&)> handler) {
    notification_activated_ = std::make_shared<std::function<void(App&, const Activation&)>>(std::move(handler));
}

void App::on_open_request(std::function<void(App&, const OpenRequest&)> handler) {
    open_request_ = std::make_shared<std::function<void(App&, const OpenRequest&)>>(std::move(handler));
}

void App::on_desktop_lost(std::function<void(App&, const std::string& reason)> handler) {
    desktop_lost_ = std::make_shared<std::function<void(App&, const std::string&)>>(std::move(handler));
}

// A handler may replace itself while it runs; the running one lives until it returns.
void App::menu_chosen(std::uint32_t id) {
    if (auto handler = menu_choice_) {
        (*handler)(*this, id);
    } else {
        LOG_DEBUG("ui::app", "a menu choice with no handler", vessa::log::display("id", id));
    }
}

void App::notification_activated(const Activation& activation) {
    if (auto handler = notification_activated_) {
        (*handler)(*this, activation);
    } else {
        LOG_DEBUG("ui::app", "a notification activation with no handler");
    }
}

void App::open_requested(const OpenRequest& request) {
    if (auto handler = open_request_) {
        (*handler)(*this, request);
    } else {
        LOG_DEBUG("ui::app", "an open request with no handler");
    }
}

// Returns false when no handler is set, so the caller can tell that nobody dealt with the loss.
bool App::desktop_lost(const std::string& reason) {
    auto handler = desktop_lost_;
    if (!handler) return false;
    (*handler)(*this, reason);
    return true;
}

App::ObserverId App::add_observer(std::shared_ptr<AppObserver> observer) {
    ObserverId id = next_observer_++;
    // Observers are told and asked in the order they were added, so an earlier one has the first
    // chance to accept a back navigation or a close request.
    observers_.emplace_back(id, std::move(observer));
    return id;
}

void App::remove_observer(ObserverId id) {
    // An unknown id changes nothing. A dispatch already under way works on its own copy of the
    // list, so an observer removed during it may still hear that event.
    std::erase_if(observers_, [id](const auto& entry) { return entry.first == id; });
}

// Observers may add or remove observers while they are told; they see the list of the moment.
std::vector<std::shared_ptr<AppObserver>> App::observers_now() const {
    std::vector<std::shared_ptr<AppObserver>> now;
    now.reserve(observers_.size());
    for (const auto& [id, observer] : observers_) now.push_back(observer);
    return now;
}

// Returns whether an observer took the event. Events that are merely announced return false,
// however many observers heard them.
bool App::dispatch(const ViewEvent& event) {
    auto observers = observers_now();
    // Asks in order and stops at the first that says yes, so later observers are not asked; null
    // when none does.
    auto first_handler = [&](auto&& ask) {
        for (auto& observer : observers) {
            if (ask(*observer)) return observer;
        }
        return std::shared_ptr<AppObserver>();
    };
    struct Visit {
        App& app;
        std::vector<std::shared_ptr<AppObserver>>& observers;
        decltype(first_handler)& first;

        bool operator()(const ViewAdded& e) {
            for (auto& o : observers) o->view_added(app, e.view);
            return false;
        }
        bool operator()(const ViewRemoved& e) {
            for (auto& o : observers) o->view_removed(app, e.view);
            return false;
        }
        bool operator()(const ViewRequestFailed& e) {
            for (auto& o : observers) o->view_request_failed(app, e.request, e.error);
            return false;
        }
        bool operator()(const MetricsChanged& e) {
            for (auto& o : observers) o->metrics_changed(app, e.view);
            return false;
        }
        bool operator()(const FocusChanged& e) {
            for (auto& o : observers) o->view_focus_changed(app, e.event);
            return false;
        }
        bool operator()(const LifecycleChanged& e) {
            // Stored before the observers are told, so that the application already holds the new
            // state when they look.
            app.lifecycle_ = e.state;
            for (auto& o : observers) o->lifecycle_changed(app, e.state);
            return false;
        }
        bool operator()(const WindowChanged& e) {
            for (auto& o : observers) o->window_changed(app, e.view);
            return false;
        }
        bool operator()(const BackNavigation& e) {
            return first([&](AppObserver& o) { return o.pop_route(app, e.view); }) != nullptr;
        }
        bool operator()(const DragChanged& e) {
            for (auto& o : observers) o->drag_changed(app, e);
            return false;
        }
        bool operator()(const LocalesChanged& e) {
            for (auto& o : observers) o->locales_changed(app, e.locales);
            return false;
        }
        bool operator()(const BrightnessChanged& e) {
            for (auto& o : observers) o->platform_brightness_changed(app, e.brightness);
            return false;
        }
        bool operator()(const BackGestureStarted& e) {
            // The first observer to accept the gesture alone hears its updates and its end. It is
            // held by a shared pointer, so it stays alive for that even if it is removed from the
            // list meanwhile.
            app.gesture_taker_ = first([&](AppObserver& o) { return o.back_gesture_started(app, e.gesture); });
            return app.gesture_taker_ != nullptr;
        }
        bool operator()(const BackGestureUpdated& e) {
            // The local copy keeps the taker alive should its callback lead to a change of
            // gesture_taker_; the result reads the member afresh.
            if (auto taker = app.gesture_taker_) taker->back_gesture_updated(app, e.gesture);
            return app.gesture_taker_ != nullptr;
        }
        bool operator()(const BackGestureCommitted&) {
            // Cleared before the call, so a gesture that starts inside the callback is not wiped
            // out afterwards.
            auto taker = std::exchange(app.gesture_taker_, nullptr);
            if (taker) taker->back_gesture_committed(app);
            return taker != nullptr;
        }
        bool operator()(const BackGestureCancelled&) {
            auto taker = std::exchange(app.gesture_taker_, nullptr);
            if (taker) taker->back_gesture_cancelled(app);
            return taker != nullptr;
        }
        bool operator()(const CloseRequested& e) {
            return first([&](AppObserver& o) { return o.view_close_requested(app, e.view); }) != nullptr;
        }
    };
    return std::visit(Visit{*this, observers, first_handler}, event);
}

namespace {
// Takes the answers by value so that the coroutine owns them while it is suspended. Exit, Cancel,
// Exit gives Cancel, and no answers at all gives Exit.
Future<AppExitResponse> settle_exit(std::vector<Task<AppExitResponse>> answers) {
    // Every observer is heard out, even after one has said Cancel.
    auto response = AppExitResponse::Exit;
    for (auto& answer : answers) {
        if (co_await std::move(answer) == AppExitResponse::Cancel) response = AppExitResponse::Cancel;
    }
    co_return response;
}
}  // namespace

Task<AppExitResponse> App::request_app_exit() {
    std::vector<Task<AppExitResponse>> answers;
    for (auto& observer : observers_now()) {
        // All observers are asked before any answer is awaited; one that returns nothing has no
        // say.
        if (auto answer = observer->app_exit_requested(*this)) answers.push_back(std::move(*answer));
    }
    return spawn(settle_exit(std::move(answers)));
}

}  // namespace ui
