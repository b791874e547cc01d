#pragma once

// The GTK platform: what the desktop offers the application. It owns the desktop's state and
// every service; the services with files of their own (menus, dialogs, notifications, the
// application's activation) are made by services.h's functions. Main thread only.

#include <memory>

#include "application_bus.h"
#include "desktop.h"
#include "layers.h"
#include "screens.h"
#include "text_input.h"
#include "ui/platform.h"

namespace gtk_desktop {

// The keyboard: the keys down as the key events delivered so far left them, and what the
// current layout (its first group, no modifier) makes of a key.
class DesktopKeyboard final : public ui::Keyboard {
public:
    explicit DesktopKeyboard(std::weak_ptr<Desktop> desktop) : desktop_(std::move(desktop)) {}
    [[nodiscard]] std::vector<std::uint64_t> pressed_physical_keys() const override;
    [[nodiscard]] std::optional<std::uint64_t> logical_key_of(std::uint64_t physical) const override;

private:
    std::weak_ptr<Desktop> desktop_;
};

class GtkPlatform final : public ui::Platform, ui::AppExit {
public:
    // `display` is GDK's X display; the desktop state is made here. The application goes by
    // `application_id` on the session bus, if it is one.
    GtkPlatform(std::shared_ptr<ui::Executor> executor, Display* display, const std::string& application_id = {});
    ~GtkPlatform() override;

    [[nodiscard]] std::string_view name() const override { return "gtk"; }
    [[nodiscard]] const std::shared_ptr<ui::Executor>& executor() const override { return executor_; }
    tl::expected<ui::RequestId, ui::ViewError> request_view(const ui::WindowConfig& config,
                                                            std::string initial_data) override;
    [[nodiscard]] std::shared_ptr<ui::View> view(ui::ViewId id) const override;
    [[nodiscard]] std::vector<std::shared_ptr<ui::View>> views() const override;
    ui::Keyboard& keyboard() override { return keyboard_; }

    ui::Compositor* compositor() override { return &layers_; }
    ui::TextInput* text_input() override { return &text_input_; }
    ui::MenuBar* menu_bar() override { return menu_bar_.get(); }
    ui::ContextMenus* context_menus() override { return context_menus_.get(); }
    ui::FileDialogs* file_dialogs() override { return file_dialogs_.get(); }
    ui::Notifications* notifications() override { return notifications_.get(); }
    ui::Screens* screens() override { return &screens_; }
    ui::AppExit* app_exit() override { return this; }
    ui::AppControl* app_control() override { return app_control_.get(); }
    ui::LayerHosting* layer_hosting() override { return &layers_; }

    [[nodiscard]] const std::shared_ptr<Desktop>& desktop() const { return desktop_; }
    [[nodiscard]] DesktopKeyboard& desktop_keyboard() { return keyboard_; }

private:
    // AppExit
    void quit() override;

    std::shared_ptr<ui::Executor> executor_;
    std::shared_ptr<Desktop> desktop_;
    ui::RequestId next_request_ = 1;
    DesktopKeyboard keyboard_;
    DesktopScreens screens_;
    LayerHosts layers_;
    TextInputService text_input_;
    // The services hold the desktop by reference: they go before it.
    std::unique_ptr<ApplicationBus> bus_;
    std::unique_ptr<ui::MenuBar> menu_bar_;
    std::unique_ptr<ui::ContextMenus> context_menus_;
    std::unique_ptr<ui::FileDialogs> file_dialogs_;
    std::unique_ptr<ui::Notifications> notifications_;
    std::unique_ptr<ui::AppControl> app_control_;
};

}  // namespace gtk_desktop
