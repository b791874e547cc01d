#pragma once

// Intents and actions: an intent says what the user wants done (copy, paste, undo, ...); the
// nearest enclosing `Actions` widget with an action for the intent's type does it. The standard
// editing actions of the menu bar reach the widgets as the text-editing intents below, sent from
// the node focused in the view upwards.

#include <functional>
#include <map>
#include <memory>
#include <typeindex>
#include <utility>

#include "ui/widget.h"

namespace ui {

class Intent {
public:
    virtual ~Intent() = default;

protected:
    Intent() = default;
    Intent(const Intent&) = default;
    Intent& operator=(const Intent&) = default;
};

// Copies the selection; a cut also removes it (collapsing the selection).
struct CopySelectionTextIntent final : Intent {
    explicit CopySelectionTextIntent(bool collapse_selection) : collapse_selection(collapse_selection) {}
    static CopySelectionTextIntent copy() { return CopySelectionTextIntent(false); }
    static CopySelectionTextIntent cut() { return CopySelectionTextIntent(true); }
    bool collapse_selection;
};
struct PasteTextIntent final : Intent {};
struct UndoTextIntent final : Intent {};
struct RedoTextIntent final : Intent {};
struct SelectAllTextIntent final : Intent {};
// Deletes the character after the caret (forward) or before it, or the selection.
struct DeleteCharacterIntent final : Intent {
    explicit DeleteCharacterIntent(bool forward) : forward(forward) {}
    bool forward;
};

// Actions keyed by the type of intent they do.
class ActionTable {
public:
    template <typename I>
    ActionTable& on(std::function<void(const I&)> action) {
        static_assert(std::is_base_of_v<Intent, I>, "actions do intents");
        actions_[typeid(I)] = [action = std::move(action)](const Intent& intent) {
            action(static_cast<const I&>(intent));
        };
        return *this;
    }
    [[nodiscard]] bool handles(const Intent& intent) const { return actions_.count(typeid(intent)) != 0; }
    // False when the table has no action for the intent's type.
    bool invoke(const Intent& intent) const;

private:
    std::map<std::type_index, std::function<void(const Intent&)>> actions_;
};

class Actions final : public Widget {
public:
    struct Props {
        Key key{};
        ActionTable actions{};
        AnyWidget child{};
    };
    explicit Actions(Props props) : Widget(props.key), props_(std::move(props)) {}
    static AnyWidget make(Props props) { return std::make_shared<Actions>(std::move(props)); }
    [[nodiscard]] const Props& props() const { return props_; }
    [[nodiscard]] std::shared_ptr<Element> create_element() const override;

    // Does the intent with the nearest action for it, from `cx` upwards; false when none has one.
    static bool invoke(BuildContext& cx, const Intent& intent);

private:
    Props props_;
};

}  // namespace ui
