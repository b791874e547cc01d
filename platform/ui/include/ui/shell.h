#pragma once

// The shell: the application's host in the embedder. The embedder keeps it while its loop runs
// and calls it with everything the platform has to tell the application: view events, input,
// menu choices, notification activations, open requests and exit requests. Main thread only.
//
// Input goes to the router that the widget layer installs in the application for the views it
// builds; a key that nothing handles is offered to the menu bar as a key equivalent, as desktops
// do.

#include <cstdint>
#include <functional>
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
    explicit Shell(std::shared_ptr<App> app);
    ~Shell();

    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;

    [[nodiscard]] App& app() const { return *app_; }
    [[nodiscard]] const std::shared_ptr<App>& app_handle() const { return app_; }

    // Our framework draws no text of its own (what windows show is rendered elsewhere), so the
    // platform has no fonts to install into a painting layer; kept for the start-up order.
    void install_platform_fonts() {}

    // Delivers a view event, whoever calls and from wherever: at once when nothing of the
    // application is under way, otherwise (inside an entity update, say, where a native toolkit
    // emits unmap or focus-out synchronously, or inside another view event's delivery) queued and
    // delivered after it, on a later turn of the loop when needed. Events keep their order.
    // `answered`, when given, hears whether a question among the events (back navigation,
    // back-gesture start, close request) was handled, once it was delivered.
    void view_event(ViewEvent event, std::function<void(bool handled)> answered = {});
    Task<AppExitResponse> app_exit_requested() { return app_->request_app_exit(); }
    void open_requested(const OpenRequest& request) { app_->open_requested(request); }
    void menu_chosen(std::uint32_t id) { app_->menu_chosen(id); }
    void notification_activated(const Activation& activation) { app_->notification_activated(activation); }
    // Whether the application heard of the desktop's loss (it has a handler).
    bool desktop_lost(const std::string& reason) { return app_->desktop_lost(reason); }

    // True when a widget or a menu item took the key.
    bool key_event(ViewId view, const KeyData& key);
    void pointer_event(const PointerEvent& event);
    bool edit_action(ViewId view, ProvidedMenuItem item);

private:
    struct Deliveries;
    std::shared_ptr<App> app_;
    std::shared_ptr<Deliveries> deliveries_;
};

}  // namespace ui
