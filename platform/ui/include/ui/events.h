#pragma once

// What the platform tells the application: view events, and the requests that reach it from the
// desktop (opening files and links, activating notifications, quitting).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ui/geometry.h"
#include "ui/view.h"

namespace ui {

// What the user picked in a dialog or dropped or opened: a file-system path when there is one,
// otherwise only a URL (or, from a broken source, neither).
struct Pick {
    std::optional<std::string> path;
    std::optional<std::string> url;
    static Pick of_path(std::string path) { return {std::move(path), std::nullopt}; }
    static Pick of_url(std::string url) { return {std::nullopt, std::move(url)}; }
    friend bool operator==(const Pick&, const Pick&) = default;
};

// Files and links that the desktop asks the application to open.
struct OpenRequest {
    std::vector<Pick> files;
    std::vector<std::string> links;
    friend bool operator==(const OpenRequest&, const OpenRequest&) = default;
};

// The user's activation of a posted notification: the notification itself (no action) or one of
// its actions, with the reply the user typed for a reply action.
struct Activation {
    std::string id;
    std::optional<std::string> action;
    std::optional<std::string> reply;
    friend bool operator==(const Activation&, const Activation&) = default;
};

enum class AppExitResponse { Exit, Cancel };

// Resumed is the state of an application at the front.
enum class AppLifecycleState { Detached, Resumed, Inactive, Hidden, Paused };

enum class Brightness { Light, Dark };

enum class DragPhase { Entered, Updated, Exited, Dropped };

struct ViewFocusEvent {
    ViewId view = 0;
    ViewFocusState state = ViewFocusState::Unfocused;
    ViewFocusDirection direction = ViewFocusDirection::Undefined;
    friend bool operator==(const ViewFocusEvent&, const ViewFocusEvent&) = default;
};

struct BackGesture {
    ViewId view = 0;
    Point position;
    double progress = 0;  // 0 to 1
    bool from_left_edge = true;
    friend bool operator==(const BackGesture&, const BackGesture&) = default;
};

// View events; the questions among them (back navigation, back-gesture start, close request)
// are answered with whether someone handled them.
struct ViewAdded {
    std::shared_ptr<View> view;
};
struct ViewRemoved {
    ViewId view = 0;
};
struct ViewRequestFailed {
    RequestId request = 0;
    ViewError error;
};
struct MetricsChanged {
    ViewId view = 0;
};
struct FocusChanged {
    ViewFocusEvent event;
};
struct LifecycleChanged {
    AppLifecycleState state = AppLifecycleState::Resumed;
};
// The window of a view moved, resized, (un)minimised, went full screen or the like.
struct WindowChanged {
    ViewId view = 0;
};
struct BackNavigation {
    ViewId view = 0;
};
struct DragChanged {
    ViewId view = 0;
    DragPhase phase = DragPhase::Entered;
    Point position;
    std::vector<Pick> items;
};
struct LocalesChanged {
    std::vector<std::string> locales;
};
struct BrightnessChanged {
    Brightness brightness = Brightness::Light;
};
struct BackGestureStarted {
    BackGesture gesture;
};
struct BackGestureUpdated {
    BackGesture gesture;
};
struct BackGestureCommitted {};
struct BackGestureCancelled {};
struct CloseRequested {
    ViewId view = 0;
};

using ViewEvent = std::variant<ViewAdded, ViewRemoved, ViewRequestFailed, MetricsChanged, FocusChanged,
                               LifecycleChanged, WindowChanged, BackNavigation, DragChanged, LocalesChanged,
                               BrightnessChanged, BackGestureStarted, BackGestureUpdated, BackGestureCommitted,
                               BackGestureCancelled, CloseRequested>;

}  // namespace ui
