#pragma once

// Pointer routing: hit tests, the paths that a down or a pan/zoom start captures for the events
// that follow, and the mouse regions under each pointer device with the cursor they choose.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "element.h"
#include "ui/pointer.h"
#include "ui/pointer_widgets.h"

namespace ui {

class PointerListenerElement final : public ProxyElement {
public:
    void handle(const LocalPointerEvent& event);
    bool hit_test(HitTestResult& result, Point position, Point origin) override {
        return hit_test_with(props().behavior, result, position, origin);
    }

protected:
    [[nodiscard]] const AnyWidget& child_widget() const override { return props().child; }

private:
    [[nodiscard]] const PointerListener::Props& props() const {
        return static_cast<const PointerListener&>(*widget()).props();
    }
};

class MouseRegionElement final : public ProxyElement {
public:
    [[nodiscard]] std::optional<SystemCursor> cursor() const { return props().cursor; }
    void entered(const LocalPointerEvent& event);
    void exited(const LocalPointerEvent& event);
    bool hit_test(HitTestResult& result, Point position, Point origin) override;

protected:
    [[nodiscard]] const AnyWidget& child_widget() const override { return props().child; }

private:
    [[nodiscard]] const MouseRegion::Props& props() const { return static_cast<const MouseRegion&>(*widget()).props(); }
};

class PointerRouter {
public:
    explicit PointerRouter(WidgetBinding& binding) : binding_(binding) {}

    void route(const PointerEvent& event);
    // The tree changed: regions and cursors follow for every pointer still over a view.
    void update_all_devices();
    void forget_view(ViewId view);

private:
    struct Device {
        PointerEvent last;
        bool present = false;  // over a view, as far as the platform said
        std::vector<std::weak_ptr<Element>> regions;  // innermost first
        std::optional<SystemCursor> cursor;  // the one last set; none when unknown
    };

    [[nodiscard]] HitTestResult hit_test(const PointerEvent& event) const;
    static void dispatch(const HitTestResult& path, const PointerEvent& event);
    void track(const PointerEvent& event, bool present);

    WidgetBinding& binding_;
    std::map<std::int64_t, HitTestResult> captured_;  // by device, from down to up or cancel
    std::map<std::int64_t, HitTestResult> pan_zooms_;  // by device, from start to end
    std::map<std::int64_t, Device> devices_;
};

}  // namespace ui
