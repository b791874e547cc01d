#pragma once

// The application's root widget and the views' window scopes.
//
// `mount_root_widget` makes a widget the root of the application's widget tree and routes the
// views' input to it. Under a `MultiViewApp`, every view the platform has added gets a tree of
// its own: the window builder's widget, laid out over the view's whole size and wrapped in a
// `WindowScope` that changes whenever the platform says that the view's window changed. A
// builder that reads an entity builds that view again when the entity notifies, and only that
// view; a view that goes takes its tree with it.

#include <cstdint>
#include <functional>
#include <memory>

#include "ui/geometry.h"
#include "ui/view.h"
#include "ui/widget.h"

namespace ui {

class MultiViewApp final : public Widget {
public:
    // The widget for a view, or nothing to show nothing in it.
    using WindowBuilder = std::function<AnyWidget(BuildContext& cx, const std::shared_ptr<View>& view)>;
    // The user asked to close the view's window; true when handled (the window then stays).
    using CloseRequestHandler = std::function<bool(App& app, ViewId view)>;

    struct Props {
        Key key{};
        WindowBuilder window_builder{};
        CloseRequestHandler on_close_request{};
    };
    explicit MultiViewApp(Props props) : Widget(props.key), props_(std::move(props)) {}
    static AnyWidget make(Props props) { return std::make_shared<MultiViewApp>(std::move(props)); }
    [[nodiscard]] const Props& props() const { return props_; }
    [[nodiscard]] std::shared_ptr<Element> create_element() const override;

private:
    Props props_;
};

// What a view's tree knows of its window.
struct WindowScopeData {
    std::shared_ptr<View> view{};
    Frame frame{};
    bool minimized = false;
    bool occluded = false;
    bool maximized = false;
    bool fullscreen = false;
    std::uint64_t changes = 0;  // how often the platform said the window changed
    friend bool operator==(const WindowScopeData&, const WindowScopeData&) = default;
};

class WindowScope final : public InheritedWidget {
public:
    WindowScope(WindowScopeData data, AnyWidget child) : InheritedWidget({}, std::move(child)), data_(std::move(data)) {}
    [[nodiscard]] const WindowScopeData& data() const { return data_; }
    [[nodiscard]] bool update_should_notify(const InheritedWidget& old) const override {
        return static_cast<const WindowScope&>(old).data_ != data_;
    }
    // The window scope around `cx`, whose changes will tell `cx`; nothing outside every window.
    static const WindowScopeData* of(BuildContext& cx) {
        const auto* scope = cx.depend_on<WindowScope>();
        return scope != nullptr ? &scope->data_ : nullptr;
    }

private:
    WindowScopeData data_;
};

// Mounts `root` as the application's root widget (replacing any before it) and builds it.
void mount_root_widget(App& app, AnyWidget root);

}  // namespace ui
