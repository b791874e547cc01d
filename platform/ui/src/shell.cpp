#include "ui/shell.h"

#include "ui/platform.h"

namespace ui {

bool Shell::key_event(ViewId view, const KeyData& key) {
    if (auto router = app_->input_router(); router && router->key(view, key)) return true;
    if (key.type == KeyEventType::Up) return false;
    auto* menu_bar = app_->platform()->menu_bar();
    return menu_bar != nullptr && menu_bar->perform_key_equivalent(key);
}

void Shell::pointer_event(const PointerEvent& event) {
    if (auto router = app_->input_router()) router->pointer(event);
}

bool Shell::edit_action(ViewId view, ProvidedMenuItem item) {
    auto router = app_->input_router();
    return router != nullptr && router->edit_action(view, item);
}

}  // namespace ui
