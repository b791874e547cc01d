#pragma once

// Views, their windows and their hosts, as the platform gives them.
//
// A view is what a window shows; the platform numbers it (`ViewId`) and, when it was made on
// request, remembers the request's number (`RequestId`). Its window handle and host act on the
// real window. All of it is used from the main thread only.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "ui/geometry.h"

namespace ui {

using ViewId = std::uint64_t;
using RequestId = std::uint64_t;
using ScreenId = std::uint64_t;

struct TitleBarArea {
    double height = 0;
    double left_inset = 0;
    double right_inset = 0;
    friend bool operator==(const TitleBarArea&, const TitleBarArea&) = default;
};

struct PhysicalConstraints {
    double min_width = 0;
    double max_width = 0;
    double min_height = 0;
    double max_height = 0;
    friend bool operator==(const PhysicalConstraints&, const PhysicalConstraints&) = default;
};

struct ViewMetrics {
    std::optional<ScreenId> screen;
    std::optional<TitleBarArea> title_bar_area;
    Size physical_size;
    PhysicalConstraints physical_constraints;
    double device_pixel_ratio = 1;
    Insets padding;
    Insets view_padding;
    Insets view_insets;
    Insets system_gesture_insets;
    friend bool operator==(const ViewMetrics&, const ViewMetrics&) = default;
};

// Why the platform made no view.
struct ViewError {
    struct Unsupported {
        friend bool operator==(const Unsupported&, const Unsupported&) = default;
    };
    struct Failed {
        std::string message;
        friend bool operator==(const Failed&, const Failed&) = default;
    };
    std::variant<Unsupported, Failed> kind;

    static ViewError unsupported() { return {Unsupported{}}; }
    static ViewError failed(std::string message) { return {Failed{std::move(message)}}; }
    // "the platform makes no views on request", or "the platform could not make the view: ..."
    [[nodiscard]] std::string display() const;
    friend bool operator==(const ViewError&, const ViewError&) = default;
};

enum class TitleBarAction { Maximize, Minimize, Nothing };

// The system's own cursors.
enum class SystemCursor {
    None,
    Basic,
    Click,
    Forbidden,
    Wait,
    Progress,
    ContextMenu,
    Help,
    Text,
    VerticalText,
    Cell,
    Precise,
    Move,
    Grab,
    Grabbing,
    NoDrop,
    Alias,
    Copy,
    Disappearing,
    AllScroll,
    ResizeLeftRight,
    ResizeUpDown,
    ResizeUpLeftDownRight,
    ResizeUpRightDownLeft,
    ResizeUp,
    ResizeDown,
    ResizeLeft,
    ResizeRight,
    ResizeUpLeft,
    ResizeUpRight,
    ResizeDownLeft,
    ResizeDownRight,
    ResizeColumn,
    ResizeRow,
    ZoomIn,
    ZoomOut,
};

enum class ViewFocusState { Unfocused, Focused };
enum class ViewFocusDirection { Undefined, Forward, Backward };
enum class SystemBarsBehavior { ShowBarsBySwipe, ShowTransientBarsBySwipe };

// A window that limits its size; each limit may be cleared.
class SizeLimits {
public:
    virtual ~SizeLimits() = default;
    virtual void set_minimum_size(std::optional<Size> size) = 0;
    virtual void set_maximum_size(std::optional<Size> size) = 0;
};

// The platform window that shows a view.
class WindowHandle {
public:
    virtual ~WindowHandle() = default;
    [[nodiscard]] virtual Frame frame() const = 0;
    // Moves and resizes the window, animated over `duration` when one is given.
    virtual void set_frame(Frame frame, std::optional<std::chrono::nanoseconds> duration) = 0;
    virtual void set_title(std::string title) = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual void activate() = 0;
    // Asks the window to close; the platform then removes its view.
    virtual void close() = 0;
    // The user moves the window with the pointer from here on.
    virtual void start_drag() = 0;
    [[nodiscard]] virtual bool is_minimized() const = 0;
    [[nodiscard]] virtual bool is_occluded() const = 0;
    [[nodiscard]] virtual bool is_maximized() const = 0;
    virtual void set_maximized(bool maximized) = 0;
    virtual void set_minimized(bool minimized) = 0;
    [[nodiscard]] virtual bool is_fullscreen() const = 0;
    // Full screen on the given screen, or the window's own when none is given.
    virtual void set_fullscreen(bool fullscreen, std::optional<ScreenId> screen) = 0;
    // Nothing when the window cannot limit its size.
    virtual SizeLimits* size_limits() = 0;
    // What a double click on the title bar does, when the platform knows it.
    [[nodiscard]] virtual std::optional<TitleBarAction> title_bar_double_click_action() const = 0;
};

// The platform's system bars over a view, where it has them.
class SystemBars {
public:
    virtual ~SystemBars() = default;
    virtual void show() = 0;
    virtual void hide(SystemBarsBehavior behavior) = 0;
    // Gives up whatever this view asked of the bars.
    virtual void release() = 0;
};

// The view's text input on the platform side.
class TextInputHost {
public:
    virtual ~TextInputHost() = default;
    virtual void hide() = 0;
};

// What a view asks of the platform that hosts it.
class ViewHost {
public:
    virtual ~ViewHost() = default;
    virtual void activate_system_cursor(std::int64_t device, SystemCursor cursor) = 0;
    virtual void request_focus_change(ViewFocusState state, ViewFocusDirection direction) = 0;
    // Each is nothing where the platform has none.
    virtual TextInputHost* text_input() = 0;
    virtual SystemBars* system_bars() = 0;
};

class View {
public:
    virtual ~View() = default;
    [[nodiscard]] virtual ViewId id() const = 0;
    // The request the view was made for; nothing for views the platform made on its own.
    [[nodiscard]] virtual std::optional<RequestId> request_id() const = 0;
    [[nodiscard]] virtual ViewMetrics metrics() const = 0;
    // Nothing when the view has no window of its own.
    [[nodiscard]] virtual std::shared_ptr<WindowHandle> window() const = 0;
    virtual ViewHost& host() = 0;
};

}  // namespace ui
