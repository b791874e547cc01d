#pragma once

// The handle store: objects that the application owns outright and hands out only by handle.
// A handle names one object (slot and generation), so a stale handle finds nothing. An object is
// borrowed for one call at a time; removing it while it is borrowed takes effect when the
// borrow ends. Main thread only.

#include <cstdint>
#include <memory>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "ui/entity.h"

namespace ui {

template <typename T>
struct Handle {
    std::uint32_t slot = 0;
    std::uint32_t generation = 0;
    friend bool operator==(const Handle&, const Handle&) = default;
};

class HandleStore {
public:
    template <typename T>
    Handle<T> insert(T object) {
        std::uint32_t slot;
        if (!free_.empty()) {
            slot = free_.back();
            free_.pop_back();
        } else {
            slot = static_cast<std::uint32_t>(slots_.size());
            slots_.emplace_back();
        }
        Slot& entry = slots_[slot];
        entry.object = std::make_shared<T>(std::move(object));
        entry.type = typeid(T);
        return Handle<T>{slot, entry.generation};
    }

    template <typename T>
    [[nodiscard]] bool contains(Handle<T> handle) const {
        return find(handle) != nullptr;
    }

    // Calls `use` with the object: `Gone` for a stale handle, `Busy` while it is borrowed.
    template <typename T, typename Use>
    auto with(Handle<T> handle, Use&& use) -> tl::expected<std::invoke_result_t<Use, T&>, EntityError> {
        Slot* entry = find(handle);
        if (entry == nullptr) return tl::unexpected(EntityError::Gone);
        if (entry->borrowed) return tl::unexpected(EntityError::Busy);
        auto object = entry->object;  // the object lives through the call, even if removed meanwhile
        entry->borrowed = true;
        struct Return {
            HandleStore& store;
            std::uint32_t slot;
            ~Return() { store.returned(slot); }
        } give_back{*this, handle.slot};
        if constexpr (std::is_void_v<std::invoke_result_t<Use, T&>>) {
            std::forward<Use>(use)(*static_cast<T*>(object.get()));
            return {};
        } else {
            return std::forward<Use>(use)(*static_cast<T*>(object.get()));
        }
    }

    // Removes the object (at the end of a borrow, if there is one); false for a stale handle.
    template <typename T>
    bool remove(Handle<T> handle) {
        Slot* entry = find(handle);
        if (entry == nullptr) return false;
        if (entry->borrowed) {
            entry->remove_when_returned = true;
        } else {
            free(handle.slot);
        }
        return true;
    }

    [[nodiscard]] std::size_t size() const { return slots_.size() - free_.size(); }

private:
    struct Slot {
        std::shared_ptr<void> object;
        std::type_index type = typeid(void);
        std::uint32_t generation = 0;
        bool borrowed = false;
        bool remove_when_returned = false;
    };

    template <typename T>
    Slot* find(Handle<T> handle) const {
        if (handle.slot >= slots_.size()) return nullptr;
        auto& entry = const_cast<Slot&>(slots_[handle.slot]);
        if (!entry.object || entry.generation != handle.generation || entry.remove_when_returned ||
            entry.type != typeid(T))
            return nullptr;
        return &entry;
    }

    void returned(std::uint32_t slot) {
        Slot& entry = slots_[slot];
        entry.borrowed = false;
        if (entry.remove_when_returned) free(slot);
    }

    void free(std::uint32_t slot) {
        Slot& entry = slots_[slot];
        auto object = std::move(entry.object);  // destroyed after the slot is consistent again
        entry.object.reset();
        entry.remove_when_returned = false;
        ++entry.generation;
        free_.push_back(slot);
    }

    std::vector<Slot> slots_;
    std::vector<std::uint32_t> free_;
};

}  // namespace ui
