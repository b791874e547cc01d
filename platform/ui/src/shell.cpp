#include "ui/shell.h"

#include <deque>

#include "ui/platform.h"

namespace ui {

// The view events that wait for the application to be free; reached weakly by the posted turn.
struct Shell::Deliveries {
    struct Queued {
        ViewEvent event;
        std::function<void(bool)> answered;
    };
    App* app = nullptr;
    std::deque<Queued> queued;
    bool delivering = false;
    bool posted = false;

    void deliver_all() {
        delivering = true;
        while (!queued.empty()) {
            auto next = std::move(queued.front());
            queued.pop_front();
            bool handled = app->dispatch(next.event);
            if (next.answered) next.answered(handled);
        }
        delivering = false;
    }
};

Shell::Shell(std::shared_ptr<App> app) : app_(std::move(app)), deliveries_(std::make_shared<Deliveries>()) {
    deliveries_->app = app_.get();
}

Shell::~Shell() = default;

void Shell::view_event(ViewEvent event, std::function<void(bool handled)> answered) {
    auto& deliveries = *deliveries_;
    deliveries.queued.push_back({std::move(event), std::move(answered)});
    if (deliveries.delivering) return;  // the delivery under way takes it after the current one
    if (!app_->updating() && !deliveries.posted) {
        deliveries.deliver_all();
        return;
    }
    // An observer that updates the entity under way would be refused: it waits for a later turn.
    if (deliveries.posted) return;
    deliveries.posted = true;
    app_->executor().post([weak = std::weak_ptr<Deliveries>(deliveries_)] {
        auto deliveries = weak.lock();
        if (!deliveries) return;
        deliveries->posted = false;
        if (!deliveries->delivering) deliveries->deliver_all();
    });
}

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
