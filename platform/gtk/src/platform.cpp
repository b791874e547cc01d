#include "platform.h"

#include "services.h"
#include "windows.h"

namespace gtk_desktop {

GtkPlatform::GtkPlatform(std::shared_ptr<ui::Executor> executor, Display* display)
    : executor_(std::move(executor)),
      desktop_(std::make_shared<Desktop>(executor_, display)),
      keyboard_(display),
      screens_(display),
      layers_(desktop_) {
    menu_bar_ = make_menu_bar(*desktop_);
    context_menus_ = make_context_menus(*desktop_);
    file_dialogs_ = make_file_dialogs(*desktop_);
    notifications_ = make_notifications(*desktop_);
    app_control_ = make_app_control(*desktop_);
}

GtkPlatform::~GtkPlatform() {
    // The services first, while the windows they reach are there; then the windows.
    app_control_.reset();
    notifications_.reset();
    file_dialogs_.reset();
    context_menus_.reset();
    menu_bar_.reset();
    text_input_.reset();
    desktop_->remove_all_views();
}

tl::expected<ui::RequestId, ui::ViewError> GtkPlatform::request_view(const ui::WindowConfig& config, std::string) {
    ui::RequestId request = next_request_++;
    // The window comes on a later turn, as a desktop's does.
    executor_->post([weak = std::weak_ptr<Desktop>(desktop_), request, config] {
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

std::vector<std::uint64_t> DesktopKeyboard::pressed_physical_keys() const { return {pressed.begin(), pressed.end()}; }

std::optional<std::uint64_t> DesktopKeyboard::logical_key_of(std::uint64_t) const { return std::nullopt; }

}  // namespace gtk_desktop
