#pragma once

// The platform: what a desktop embedder offers the application. Views are requested with a
// window configuration and arrive later as view events; every other service is optional and is
// nothing where the platform has none. All of it is used from the main thread.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "ui/events.h"
#include "ui/executor.h"
#include "ui/file_dialogs.h"
#include "ui/keys.h"
#include "ui/layers.h"
#include "ui/menus.h"
#include "ui/notifications.h"
#include "ui/text_input.h"
#include "ui/view.h"
#include "ui/window_config.h"

namespace ui {

struct Screen {
    ScreenId id = 0;
    Rect frame;
    Rect visible_area;  // the frame less the menu bar, the dock and the like
    friend bool operator==(const Screen&, const Screen&) = default;
};

class Screens {
public:
    virtual ~Screens() = default;
    [[nodiscard]] virtual std::vector<Screen> screens() const = 0;
};

// Ends the application: the event loop returns after the current turn.
class AppExit {
public:
    virtual ~AppExit() = default;
    virtual void quit() = 0;
};

enum class AttentionKind { Critical = 0, Informational = 10 };

class AppControl {
public:
    virtual ~AppControl() = default;
    // Brings the application to the front.
    virtual void activate() = 0;
    [[nodiscard]] virtual bool is_active() const = 0;
    // A request number, or 0 when nothing was requested (the application is active).
    virtual std::int64_t request_user_attention(AttentionKind kind) = 0;
    virtual void cancel_user_attention_request(std::int64_t request) = 0;
};

class Platform {
public:
    virtual ~Platform() = default;

    // Which embedder this is ("headless", ...).
    [[nodiscard]] virtual std::string_view name() const = 0;
    [[nodiscard]] virtual const std::shared_ptr<Executor>& executor() const = 0;

    // Asks for a view: its number now, the view later (a `ViewAdded` event, or `ViewRequestFailed`
    // with this number), or an error at once.
    virtual tl::expected<RequestId, ViewError> request_view(const WindowConfig& config, std::string initial_data) = 0;
    [[nodiscard]] virtual std::shared_ptr<View> view(ViewId id) const = 0;
    [[nodiscard]] virtual std::vector<std::shared_ptr<View>> views() const = 0;
    virtual Keyboard& keyboard() = 0;

    // Optional services.
    virtual Compositor* compositor() = 0;
    virtual TextInput* text_input() = 0;
    virtual MenuBar* menu_bar() = 0;
    virtual ContextMenus* context_menus() = 0;
    virtual FileDialogs* file_dialogs() = 0;
    virtual Notifications* notifications() = 0;
    virtual Screens* screens() = 0;
    virtual AppExit* app_exit() = 0;
    virtual AppControl* app_control() = 0;
    virtual LayerHosting* layer_hosting() = 0;
};

}  // namespace ui
