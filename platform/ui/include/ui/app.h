#pragma once

// The application object: the entity store, the handle store, the handler slots and observer
// lists through which the platform reaches the application's code, and the way to the
// main-thread executor.
//
// Updates are one at a time per entity: updating an entity inside its own update is refused with
// `EntityError::Busy` (and logged), and nothing of it changes. What an update notifies or emits
// reaches the observers and subscribers after the outermost update has returned, in order, so no
// callback ever runs inside another's update. Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "ui/entity.h"
#include "ui/events.h"
#include "ui/executor.h"
#include "ui/handles.h"

namespace ui {

class Platform;
class InputRouter;
template <typename T>
class Context;

namespace detail {
[[noreturn]] void fatal(std::string_view message);
void refused_update(EntityId id);
}  // namespace detail

// Told of the view events and the lifecycle of the application, and asked whether it may exit.
// Every operation has a default that does nothing and handles nothing.
class AppObserver {
public:
    virtual ~AppObserver() = default;
    virtual void view_added(App&, const std::shared_ptr<View>&) {}
    virtual void view_removed(App&, ViewId) {}
    virtual void view_request_failed(App&, RequestId, const ViewError&) {}
    virtual void view_focus_changed(App&, const ViewFocusEvent&) {}
    virtual void metrics_changed(App&, ViewId) {}
    virtual void lifecycle_changed(App&, AppLifecycleState) {}
    virtual void window_changed(App&, ViewId) {}
    // A back navigation; true when it was handled.
    virtual bool pop_route(App&, ViewId) { return false; }
    virtual void drag_changed(App&, const DragChanged&) {}
    virtual void locales_changed(App&, const std::vector<std::string>&) {}
    virtual void platform_brightness_changed(App&, Brightness) {}
    // True when this observer takes the gesture; it then gets its updates and its end.
    virtual bool back_gesture_started(App&, const BackGesture&) { return false; }
    virtual void back_gesture_updated(App&, const BackGesture&) {}
    virtual void back_gesture_committed(App&) {}
    virtual void back_gesture_cancelled(App&) {}
    // The user asked to close a view's window; true when handled (the window then stays).
    virtual bool view_close_requested(App&, ViewId) { return false; }
    // The application is asked to exit: an answer to wait for, or nothing to say.
    virtual std::optional<Task<AppExitResponse>> app_exit_requested(App&) { return std::nullopt; }
};

class AsyncApp;

class App : public std::enable_shared_from_this<App> {
public:
    static std::shared_ptr<App> create(std::shared_ptr<Platform> platform);
    ~App();

    App(const App&) = delete;
    App& operator=(const App&) = delete;

    [[nodiscard]] const std::shared_ptr<Platform>& platform() const { return platform_; }
    [[nodiscard]] Executor& executor() const { return *executor_; }
    // A handle for tasks: it does not keep the application alive.
    [[nodiscard]] AsyncApp to_async();

    template <typename T>
    Task<T> spawn(Future<T> future) {
        return executor_->spawn(std::move(future));
    }
    // Runs the tasks that became ready; false when called from inside a task.
    bool checkpoint() { return executor_->run_ready(); }

    // --- Entities ---

    // A new entity, built by `build(cx)`, which may already observe, subscribe and spawn.
    template <typename T, typename Build>
    Entity<T> new_entity(Build&& build);

    // The entity's state; reading an entity inside its own update is a programming error.
    template <typename T>
    const T& read(const Entity<T>& entity) const {
        const auto& cell = *entity.cell_;
        if (cell.updating || !cell.value) detail::fatal("an entity was read inside its own update");
        return *cell.value;
    }

    // Calls `change(state, cx)` and returns its result, or `Busy` inside the entity's own update.
    template <typename T, typename Change>
    auto update(const Entity<T>& entity, Change&& change)
        -> tl::expected<std::invoke_result_t<Change, T&, Context<T>&>, EntityError>;
    template <typename T, typename Change>
    auto update(const WeakEntity<T>& entity, Change&& change)
        -> tl::expected<std::invoke_result_t<Change, T&, Context<T>&>, EntityError> {
        auto strong = entity.upgrade();
        if (!strong) return tl::unexpected(EntityError::Gone);
        return update(*strong, std::forward<Change>(change));
    }

    // Calls `changed` after every update of the entity that notifies, of the whole or of a part.
    template <typename T>
    Subscription observe(const Entity<T>& entity,
                         std::type_identity_t<std::function<void(App&, const Entity<T>&)>> changed);
    // Calls `changed` after every update that notifies of the whole entity or of its part `part`.
    template <typename T>
    Subscription observe_part(const Entity<T>& entity, std::uint64_t part,
                              std::type_identity_t<std::function<void(App&, const Entity<T>&)>> changed);
    // Calls `heard` with every `Event` the entity emits.
    template <typename Event, typename T>
    Subscription subscribe(const Entity<T>& entity,
                           std::type_identity_t<std::function<void(App&, const Entity<T>&, const Event&)>> heard);

    HandleStore& handles() { return handles_; }

    // The router of the views' input (the widget tree), which the shell consults. The
    // application keeps it, and with it the widget tree, for as long as it lives, and drops it
    // first when it ends, while everything the widgets reach still exists.
    void set_input_router(std::shared_ptr<InputRouter> router);
    [[nodiscard]] const std::shared_ptr<InputRouter>& input_router() const { return input_router_; }

    // --- Handler slots: installing one replaces (and releases) the one before ---

    void on_menu_choice(std::function<void(App&, std::uint32_t)> handler);
    void on_notification_activated(std::function<void(App&, const Activation&)> handler);
    void on_open_request(std::function<void(App&, const OpenRequest&)> handler);
    // The desktop itself went away (its display server, say): the application can only end. The
    // handler hears why, at once, where the platform found it; it says so and lets go of what it
    // holds, and touches no view: the platform ends the process once it returns.
    void on_desktop_lost(std::function<void(App&, const std::string& reason)> handler);

    // --- Observers ---

    using ObserverId = std::uint64_t;
    ObserverId add_observer(std::shared_ptr<AppObserver> observer);
    void remove_observer(ObserverId id);

    // --- What the platform tells the application (through the shell) ---

    // Delivers a view event to every observer; true when a question was handled.
    bool dispatch(const ViewEvent& event);
    // Asks every observer, then waits for all their answers: `Cancel` if any says so.
    Task<AppExitResponse> request_app_exit();
    void menu_chosen(std::uint32_t id);
    void notification_activated(const Activation& activation);
    void open_requested(const OpenRequest& request);
    // Whether a handler heard it.
    bool desktop_lost(const std::string& reason);
    // True while an entity update is under way (its observers and events wait for its end).
    [[nodiscard]] bool updating() const { return depth_ > 0; }
    // The lifecycle state the application was last told.
    [[nodiscard]] AppLifecycleState lifecycle() const { return lifecycle_; }

private:
    template <typename T>
    friend class Context;

    explicit App(std::shared_ptr<Platform> platform);

    // Runs queued notifications and events once no update is in progress.
    void flush_effects();
    struct Updating {
        App& app;
        detail::CellBase& cell;
        Updating(App& app, detail::CellBase& cell) : app(app), cell(cell) {
            cell.updating = true;
            ++app.depth_;
        }
        ~Updating() {
            cell.updating = false;
            --app.depth_;
            app.flush_effects();
        }
    };

    void notify(const std::shared_ptr<detail::CellBase>& cell);
    void notify_part(const std::shared_ptr<detail::CellBase>& cell, std::uint64_t part);
    void emit(const std::shared_ptr<detail::CellBase>& cell, std::type_index type, std::shared_ptr<const void> event);
    std::vector<std::shared_ptr<AppObserver>> observers_now() const;

    std::shared_ptr<Platform> platform_;
    std::shared_ptr<Executor> executor_;
    std::shared_ptr<detail::EntitySlots> slots_ = std::make_shared<detail::EntitySlots>();
    HandleStore handles_;
    std::vector<std::function<void()>> effects_;
    int depth_ = 0;
    bool flushing_ = false;

    std::shared_ptr<std::function<void(App&, std::uint32_t)>> menu_choice_;
    std::shared_ptr<std::function<void(App&, const Activation&)>> notification_activated_;
    std::shared_ptr<std::function<void(App&, const OpenRequest&)>> open_request_;
    std::shared_ptr<std::function<void(App&, const std::string&)>> desktop_lost_;
    std::vector<std::pair<ObserverId, std::shared_ptr<AppObserver>>> observers_;
    ObserverId next_observer_ = 1;
    std::shared_ptr<AppObserver> gesture_taker_;
    AppLifecycleState lifecycle_ = AppLifecycleState::Resumed;
    std::shared_ptr<InputRouter> input_router_;
};

// The application as tasks hold it: a weak handle, upgraded for each use.
class AsyncApp {
public:
    AsyncApp() = default;
    explicit AsyncApp(std::weak_ptr<App> app) : app_(std::move(app)) {}
    // Nothing once the application is gone.
    [[nodiscard]] std::shared_ptr<App> get() const { return app_.lock(); }

    template <typename T, typename Change>
    auto update(const WeakEntity<T>& entity, Change&& change) const
        -> tl::expected<std::invoke_result_t<Change, T&, Context<T>&>, EntityError> {
        auto app = get();
        if (!app) return tl::unexpected(EntityError::Gone);
        return app->update(entity, std::forward<Change>(change));
    }

private:
    std::weak_ptr<App> app_;
};

inline AsyncApp App::to_async() { return AsyncApp(weak_from_this()); }

// What an update gets beside the state: the application and the entity's own handles.
template <typename T>
class Context {
public:
    [[nodiscard]] App& app() const { return app_; }
    [[nodiscard]] Entity<T> entity() const { return Entity<T>(cell_); }
    [[nodiscard]] WeakEntity<T> weak_entity() const { return WeakEntity<T>(cell_); }
    [[nodiscard]] EntityId entity_id() const { return cell_->id; }

    // The entity's observers are called once this update (and any it is part of) is over.
    void notify() { app_.notify(cell_); }
    // Only part `part` changed: its observers and those of the whole entity are called, once
    // this update is over; the observers of other parts are not.
    void notify_part(std::uint64_t part) { app_.notify_part(cell_, part); }
    // So are the subscribers to events of this type.
    template <typename Event>
    void emit(Event event) {
        app_.emit(cell_, typeid(Event), std::make_shared<const Event>(std::move(event)));
    }

    // Observes another entity on behalf of this one: `changed` runs inside an update of this one.
    template <typename U>
    Subscription observe(const Entity<U>& other,
                         std::type_identity_t<std::function<void(T&, Context<T>&, const Entity<U>&)>> changed) {
        return app_.observe(other, [self = weak_entity(), changed = std::move(changed)](App& app, const Entity<U>& e) {
            (void)app.update(self, [&](T& state, Context<T>& cx) { changed(state, cx, e); });
        });
    }
    template <typename Event, typename U>
    Subscription subscribe(
        const Entity<U>& other,
        std::type_identity_t<std::function<void(T&, Context<T>&, const Entity<U>&, const Event&)>> heard) {
        return app_.subscribe<Event>(
            other, [self = weak_entity(), heard = std::move(heard)](App& app, const Entity<U>& e, const Event& event) {
                (void)app.update(self, [&](T& state, Context<T>& cx) { heard(state, cx, e, event); });
            });
    }

    template <typename R>
    Task<R> spawn(Future<R> future) {
        return app_.spawn(std::move(future));
    }

private:
    friend class App;
    Context(App& app, std::shared_ptr<detail::Cell<T>> cell) : app_(app), cell_(std::move(cell)) {}
    App& app_;
    std::shared_ptr<detail::Cell<T>> cell_;
};

template <typename T, typename Build>
Entity<T> App::new_entity(Build&& build) {
    auto cell = std::make_shared<detail::Cell<T>>();
    cell->id = slots_->allocate();
    cell->slots = slots_;
    {
        Updating building(*this, *cell);
        Context<T> cx(*this, cell);
        cell->value.emplace(std::forward<Build>(build)(cx));
    }
    return Entity<T>(std::move(cell));
}

template <typename T, typename Change>
auto App::update(const Entity<T>& entity, Change&& change)
    -> tl::expected<std::invoke_result_t<Change, T&, Context<T>&>, EntityError> {
    auto cell = entity.cell_;  // the entity lives through its update, whatever the update drops
    if (cell->updating) {
        detail::refused_update(cell->id);
        return tl::unexpected(EntityError::Busy);
    }
    Updating updating(*this, *cell);
    Context<T> cx(*this, cell);
    if constexpr (std::is_void_v<std::invoke_result_t<Change, T&, Context<T>&>>) {
        std::forward<Change>(change)(*cell->value, cx);
        return {};
    } else {
        return std::forward<Change>(change)(*cell->value, cx);
    }
}

template <typename T>
Subscription App::observe(const Entity<T>& entity,
                          std::type_identity_t<std::function<void(App&, const Entity<T>&)>> changed) {
    auto observer = std::make_shared<detail::Observer>();
    observer->call = [changed = std::move(changed)](App& app, const std::shared_ptr<detail::CellBase>& cell) {
        changed(app, Entity<T>(std::static_pointer_cast<detail::Cell<T>>(cell)));
    };
    entity.cell_->observers.push_back(observer);
    std::weak_ptr<detail::CellBase> watched = entity.cell_;
    return Subscription([watched, observer] {
        observer->active = false;
        if (auto cell = watched.lock()) detail::CellBase::remove(cell->observers, observer);
    });
}

template <typename T>
Subscription App::observe_part(const Entity<T>& entity, std::uint64_t part,
                               std::type_identity_t<std::function<void(App&, const Entity<T>&)>> changed) {
    auto observer = std::make_shared<detail::Observer>();
    observer->call = [changed = std::move(changed)](App& app, const std::shared_ptr<detail::CellBase>& cell) {
        changed(app, Entity<T>(std::static_pointer_cast<detail::Cell<T>>(cell)));
    };
    entity.cell_->part_observers[part].push_back(observer);
    std::weak_ptr<detail::CellBase> watched = entity.cell_;
    return Subscription([watched, part, observer] {
        observer->active = false;
        if (auto cell = watched.lock()) cell->remove_part_observer(part, observer);
    });
}

template <typename Event, typename T>
Subscription App::subscribe(const Entity<T>& entity,
                            std::type_identity_t<std::function<void(App&, const Entity<T>&, const Event&)>> heard) {
    auto subscriber = std::make_shared<detail::Subscriber>(
        typeid(Event),
        [heard = std::move(heard)](App& app, const std::shared_ptr<detail::CellBase>& cell, const void* event) {
            heard(app, Entity<T>(std::static_pointer_cast<detail::Cell<T>>(cell)), *static_cast<const Event*>(event));
        });
    entity.cell_->subscribers.push_back(subscriber);
    std::weak_ptr<detail::CellBase> watched = entity.cell_;
    return Subscription([watched, subscriber] {
        subscriber->active = false;
        if (auto cell = watched.lock()) detail::CellBase::remove(cell->subscribers, subscriber);
    });
}

}  // namespace ui
