/*
 * Builds nested menus from a flat list in which each entry names its parent by id. `Menus` sorts
 * the list's positions by parent once; `converted` then walks down from the wanted parent, calling
 * itself for each submenu, while `ancestors` holds the ids on the path from the start to the
 * current menu. Entries that the walk does not reach do not appear in the result.
 */
#include "logic/menu_entries.h"

#include <algorithm>
#include <unordered_map>
#include <variant>

namespace vessa_program_window::logic {
namespace {

namespace messages = vessa_window_messages;
namespace kind = messages::menu_entry_kind;

// The entries of each parent, in list order: a submenu's children are found without walking the
// whole list once per submenu.
struct Menus {
    explicit Menus(const std::vector<messages::MenuEntry>& entries) : entries(entries) {
        // Positions are stored, not entries. Ids 1 (no parent), 2 and 3 (both with parent 1) give
        // `top` = {0} and `children[1]` = {1, 2}.
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (entries[i].parent) {
                children[*entries[i].parent].push_back(i);
            } else {
                top.push_back(i);
            }
        }
    }
    const std::vector<std::size_t>& of(std::optional<std::uint32_t> parent) const {
        // One shared empty list lets the method return a reference even for an id without
        // children.
        static const std::vector<std::size_t> none;
        if (!parent) return top;
        auto found = children.find(*parent);
        return found == children.end() ? none : found->second;
    }

    // Only a reference: the list must outlive this index and must not change while it is in use.
    const std::vector<messages::MenuEntry>& entries;
    std::vector<std::size_t> top;
    std::unordered_map<std::uint32_t, std::vector<std::size_t>> children;
};

ui::MenuItem platform_item(std::uint32_t id, const messages::MenuItem& item) {
    ui::MenuItem out{.id = id, .label = item.label, .enabled = item.enabled};
    // An item that is neither a checkbox nor a radio keeps the platform record's defaults for
    // `check` and `state`.
    if (const auto* checkbox = std::get_if<messages::item_check::Checkbox>(&item.check)) {
        out.check = ui::MenuCheck::Checkbox;
        out.state = static_cast<std::uint8_t>(checkbox->state);
    } else if (const auto* radio = std::get_if<messages::item_check::Radio>(&item.check)) {
        out.check = ui::MenuCheck::Radio;
        out.state = radio->selected ? 1 : 0;
    }
    if (item.shortcut) {
        const auto& modifiers = item.shortcut->modifiers;
        out.shortcut = ui::MenuShortcut{
            .logical = item.shortcut->logical,
            .meta = modifiers.has(messages::ShortcutModifiers::meta),
            .control = modifiers.has(messages::ShortcutModifiers::control),
            .alt = modifiers.has(messages::ShortcutModifiers::alt),
            .shift = modifiers.has(messages::ShortcutModifiers::shift),
        };
    }
    if (item.icon) out.icon = platform_image(*item.icon);
    return out;
}

// Each id pushed to `ancestors` is popped again after its children are done, so the caller gets
// the list back as it was.
std::vector<ui::MenuEntry> converted(const Menus& menus, std::optional<std::uint32_t> parent,
                                     std::vector<std::uint32_t>& ancestors) {
    std::vector<ui::MenuEntry> out;
    for (std::size_t index : menus.of(parent)) {
        const auto& entry = menus.entries[index];
        if (const auto* submenu = std::get_if<kind::Submenu>(&entry.kind)) {
            // With repeated ids the parent links could go round for ever.
            if (std::find(ancestors.begin(), ancestors.end(), entry.id) != ancestors.end()) continue;
            // Only enclosing submenus count. A submenu with id 5 inside another with id 5 is
            // skipped, as looking up the children of 5 would find it again; two siblings with id 5
            // both stay, each with the same children.
            ancestors.push_back(entry.id);
            auto children = converted(menus, entry.id, ancestors);
            ancestors.pop_back();
            out.push_back({ui::MenuSubmenu{entry.id, submenu->label, submenu->enabled, std::move(children)}});
        } else if (const auto* item = std::get_if<kind::Item>(&entry.kind)) {
            out.push_back({platform_item(entry.id, item->item)});
        } else if (const auto* provided = std::get_if<kind::Provided>(&entry.kind)) {
            // The item crosses over as its number, so both enumerations must number the provided
            // items alike.
            out.push_back({ui::MenuProvided{entry.id, static_cast<ui::ProvidedMenuItem>(provided->item), provided->enabled}});
        } else {
            // Every kind not tested above ends here, so a newly added kind would turn into a
            // separator until it gets its own branch.
            out.push_back({ui::MenuSeparator{entry.id}});
        }
    }
    return out;
}

}  // namespace

ui::Image platform_image(const messages::Image& image) {
    // The pixels are copied, so the platform's image does not depend on the message's memory.
    return {image.width, image.height, std::vector<unsigned char>(image.rgba.begin(), image.rgba.end()),
            image.is_template};
}

std::vector<ui::MenuEntry> entries_in(const std::vector<messages::MenuEntry>& entries,
                                      std::optional<std::uint32_t> parent, std::vector<std::uint32_t>& ancestors) {
    // The temporary index lives until the call has returned, and the result holds no references
    // into it.
    return converted(Menus(entries), parent, ancestors);
}

std::vector<ui::MenuEntry> platform_menu(const std::vector<messages::MenuEntry>& entries) {
    std::vector<std::uint32_t> ancestors;
    return entries_in(entries, std::nullopt, ancestors);
}

}  // namespace vessa_program_window::logic
