#pragma once

// The shell: the application's host in the embedder. The embedder keeps it while its loop runs
// and calls it with everything the platform has to tell the application: view events, input,
// menu choices, notification activations, open requests and exit requests.
//
// Input goes to the router that the widget layer installs in the application for the views it
// builds; a key that nothing handles is offered to the menu bar as a key equivalent, as desktops
// do.

#include <cstdint>
#include <memory>

#include "ui/app.h"
#include "ui/keys.h"
#include "ui/menus.h"
#include "ui/pointer.h"

namespace ui {

// Takes a view's input to the widgets that show the view.
class InputRouter {
public:
    virtual ~InputRouter() = default;
    // True when a widget handled the key.
    virtual bool key(ViewId view, const KeyData& key) = 0;
    virtual void pointer(const PointerEvent& event) = 0;
    // The standard editing action of a provided menu item (undo, redo, cut, copy, paste, select
    // all, delete), aimed at what the view's focused widget edits; true when a widget took it.
    virtual bool edit_action(ViewId /*view*/, ProvidedMenuItem /*item*/) { return false; }
};

class Shell {
public:
    explicit Shell(std::shared_ptr<App> app) : app_(std::move(app)) {}

    [[nodiscard]] App& app() const { return *app_; }
    [[nodiscard]] const std::shared_ptr<App>& app_handle() const { return app_; }

    // Our framework draws no text of its own (what windows show is rendered elsewhere), so the
    // platform has no fonts to install into a painting layer; kept for the start-up order.
    void install_platform_fonts() {}

    // True when a question among the events was handled.
    bool view_event(const ViewEvent& event) { return app_->dispatch(event); }
    Task<AppExitResponse> app_exit_requested() { return app_->request_app_exit(); }
    void open_requested(const OpenRequest& request) { app_->open_requested(request); }
    void menu_chosen(std::uint32_t id) { app_->menu_chosen(id); }
    void notification_activated(const Activation& activation) { app_->notification_activated(activation); }

    // True when a widget or a menu item took the key.
    bool key_event(ViewId view, const KeyData& key);
    void pointer_event(const PointerEvent& event);
    bool edit_action(ViewId view, ProvidedMenuItem item);

private:
    std::shared_ptr<App> app_;
};

}  // namespace ui
