/*
 * Ties the desktop state to the services around it and answers the application's requests, mostly
 * by handing them to the shared Desktop. Construction registers the text input, checks the session
 * bus and only then makes the services; destruction runs that order backwards. A view request gets
 * its id at once, while the window is added on a later turn of the executor. The keyboard reads
 * the desktop's heard keys and GDK's keymap.
 */
#include "platform.h"

#include "file_dialogs.h"
#include "key_codes.h"
#include "services.h"
#include "session_bus.h"
#include "windows.h"

namespace gtk_desktop {

GtkPlatform::GtkPlatform(std::shared_ptr<ui::Executor> executor, Display* display, const std::string& application_id)
    : executor_(std::move(executor)),
      desktop_(std::make_shared<Desktop>(executor_, display)),
      keyboard_(desktop_),
      screens_(display),
      layers_(desktop_),
      text_input_(desktop_, executor_) {
    desktop_->set_text_input(&text_input_);
    // Has to come before the services: a silent bus gets its address replaced in here, so later
    // connections fail at once instead of waiting.
    auto bus_missing = check_session_bus([](GDBusConnection* bus) { prefer_portal(bus); });
    menu_bar_ = make_menu_bar(*desktop_);
    context_menus_ = make_context_menus(*desktop_);
    file_dialogs_ = make_file_dialogs(*desktop_);
    notifications_ = make_notifications(*desktop_, std::move(bus_missing));
    app_control_ = make_app_control(*desktop_);
    if (!application_id.empty()) bus_ = std::make_unique<ApplicationBus>(*desktop_, application_id);
}

GtkPlatform::~GtkPlatform() {
    // The services first, while the windows they reach are there; then the windows.
    bus_.reset();
    app_control_.reset();
    notifications_.reset();
    file_dialogs_.reset();
    context_menus_.reset();
    menu_bar_.reset();
    // The desktop is shared and may outlive this object, so its pointer to the text input member
    // has to be cleared.
    desktop_->set_text_input(nullptr);
    desktop_->remove_all_views();
}

tl::expected<ui::RequestId, ui::ViewError> GtkPlatform::request_view(const ui::WindowConfig& config, std::string) {
    ui::RequestId request = next_request_++;
    // The window comes on a later turn, as a desktop's does.
    executor_->post([weak = std::weak_ptr<Desktop>(desktop_), request, config] {
        // A request still queued after the desktop is gone does nothing.
        if (auto desktop = weak.lock()) desktop->add_view(request, config);
    });
    return request;
}

std::shared_ptr<ui::View> GtkPlatform::view(ui::ViewId id) const { return desktop_->view(id); }

std::vector<std::shared_ptr<ui::View>> GtkPlatform::views() const {
    std::vector<std::shared_ptr<ui::View>> all;
    for (auto& shown : desktop_->views()) all.push_back(shown);
    return all;
}

void GtkPlatform::quit() { desktop_->quit(); }

std::vector<std::uint64_t> DesktopKeyboard::pressed_physical_keys() const {
    auto desktop = desktop_.lock();
    if (!desktop) return {};
    return {desktop->heard_keys().begin(), desktop->heard_keys().end()};
}

std::optional<std::uint64_t> DesktopKeyboard::logical_key_of(std::uint64_t physical) const {
    auto keycode = x_keycode_of(physical);
    GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_display_get_default());
    if (!keycode || keymap == nullptr) return std::nullopt;
    guint keysym = 0;
    // Group 0 and no modifiers: on a US layout the A key gives the keysym of "a" even while Shift
    // is held.
    if (!gdk_keymap_translate_keyboard_state(keymap, *keycode, static_cast<GdkModifierType>(0), 0, &keysym, nullptr,
                                             nullptr, nullptr) ||
        keysym == GDK_KEY_VoidSymbol) {
        return std::nullopt;
    }
    return logical_key_of_keysym(keysym);
}

}  // namespace gtk_desktop
