#pragma once

// Entities: state objects owned by the application's entity store and shared by handles.
//
// An entity has a two-part id (slot and generation: an id is never reused for another entity).
// `Entity<T>` keeps it alive; the entity is released when the last one goes. `WeakEntity<T>`
// does not keep it alive and fails to upgrade once it is gone. Entities are read and updated
// through the application (app.h), one update at a time. Main thread only.

#include <compare>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <utility>
#include <vector>

namespace ui {

class App;

struct EntityId {
    std::uint32_t slot = 0;
    std::uint32_t generation = 0;
    friend auto operator<=>(const EntityId&, const EntityId&) = default;
};

std::string debug_form(EntityId id);

enum class EntityError {
    Busy,  // the entity is being updated: an update inside its own update is a programming error
    Gone,  // the entity (or the application) no longer exists
};

std::string_view display(EntityError error);

// Ends an observation or subscription when dropped.
class [[nodiscard]] Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> end) : end_(std::move(end)) {}
    Subscription(Subscription&& other) noexcept : end_(std::exchange(other.end_, nullptr)) {}
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            reset();
            end_ = std::exchange(other.end_, nullptr);
        }
        return *this;
    }
    ~Subscription() { reset(); }

    // Keeps it for as long as the observed entity lives.
    void detach() && { end_ = nullptr; }
    void reset() {
        if (auto end = std::exchange(end_, nullptr)) end();
    }

private:
    std::function<void()> end_;
};

namespace detail {

class EntitySlots {
public:
    EntityId allocate();
    void release(EntityId id);

private:
    std::vector<std::uint32_t> generations_;
    std::vector<std::uint32_t> free_;
};

struct CellBase;

struct Listener {
    bool active = true;
};
struct Observer : Listener {
    std::function<void(App&, const std::shared_ptr<CellBase>&)> call;
};
struct Subscriber : Listener {
    std::type_index event;
    std::function<void(App&, const std::shared_ptr<CellBase>&, const void*)> call;
    Subscriber(std::type_index event, decltype(call) call) : event(event), call(std::move(call)) {}
};

struct CellBase {
    EntityId id;
    std::weak_ptr<EntitySlots> slots;
    bool updating = false;
    std::vector<std::shared_ptr<Observer>> observers;
    // Observers of one part of the entity, by the part's key: told when that part or the whole
    // changes, so that a change of one part costs the same however many parts there are.
    std::map<std::uint64_t, std::vector<std::shared_ptr<Observer>>> part_observers;
    std::vector<std::shared_ptr<Subscriber>> subscribers;

    virtual ~CellBase() {
        if (auto owner = slots.lock()) owner->release(id);
    }

    template <typename L>
    static void remove(std::vector<std::shared_ptr<L>>& list, const std::shared_ptr<L>& listener) {
        std::erase(list, listener);
    }
    void remove_part_observer(std::uint64_t part, const std::shared_ptr<Observer>& observer) {
        auto found = part_observers.find(part);
        if (found == part_observers.end()) return;
        remove(found->second, observer);
        if (found->second.empty()) part_observers.erase(found);
    }
};

template <typename T>
struct Cell final : CellBase {
    std::optional<T> value;
    ~Cell() override { value.reset(); }  // the value goes before its id is freed
};

}  // namespace detail

template <typename T>
class WeakEntity;

template <typename T>
class Entity {
public:
    [[nodiscard]] EntityId id() const { return cell_->id; }
    [[nodiscard]] WeakEntity<T> downgrade() const { return WeakEntity<T>(cell_); }
    friend bool operator==(const Entity& a, const Entity& b) { return a.cell_ == b.cell_; }

private:
    friend class App;
    template <typename U>
    friend class WeakEntity;
    template <typename U>
    friend class Context;
    explicit Entity(std::shared_ptr<detail::Cell<T>> cell) : cell_(std::move(cell)) {}
    std::shared_ptr<detail::Cell<T>> cell_;
};

template <typename T>
class WeakEntity {
public:
    WeakEntity() = default;
    [[nodiscard]] EntityId id() const { return id_; }
    [[nodiscard]] std::optional<Entity<T>> upgrade() const {
        if (auto cell = cell_.lock()) return Entity<T>(std::move(cell));
        return std::nullopt;
    }
    [[nodiscard]] bool is_gone() const { return cell_.expired(); }

private:
    friend class Entity<T>;
    template <typename U>
    friend class Context;
    explicit WeakEntity(const std::shared_ptr<detail::Cell<T>>& cell) : cell_(cell), id_(cell->id) {}
    std::weak_ptr<detail::Cell<T>> cell_;
    EntityId id_;
};

}  // namespace ui

template <>
struct std::hash<ui::EntityId> {
    std::size_t operator()(const ui::EntityId& id) const noexcept {
        return std::hash<std::uint64_t>()((std::uint64_t(id.generation) << 32) | id.slot);
    }
};
