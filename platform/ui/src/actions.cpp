// Actions: the nearest enclosing table with an action for an intent does it.

#include "ui/actions.h"

#include "element.h"

namespace ui {

namespace {

class ActionsElement final : public ProxyElement {
public:
    [[nodiscard]] const ActionTable& actions() const { return props().actions; }

protected:
    [[nodiscard]] const AnyWidget& child_widget() const override { return props().child; }

private:
    [[nodiscard]] const Actions::Props& props() const { return static_cast<const Actions&>(*widget()).props(); }
};

}  // namespace

bool ActionTable::invoke(const Intent& intent) const {
    auto found = actions_.find(typeid(intent));
    if (found == actions_.end()) return false;
    auto action = found->second;  // the table may be replaced while the action runs
    action(intent);
    return true;
}

std::shared_ptr<Element> Actions::create_element() const { return std::make_shared<ActionsElement>(); }

bool Actions::invoke(BuildContext& cx, const Intent& intent) {
    for (Element* e = &static_cast<Element&>(cx); e != nullptr && e->mounted(); e = e->parent()) {
        auto* actions = dynamic_cast<ActionsElement*>(e);
        if (actions == nullptr || !actions->actions().handles(intent)) continue;
        // The table is copied: its action may rebuild what holds it.
        ActionTable table = actions->actions();
        return table.invoke(intent);
    }
    return false;
}

}  // namespace ui
