// Pointer routing: listeners along hit-test paths, mouse regions and cursors per device.

#include "pointer_routing.h"

#include <algorithm>

#include "binding.h"
#include "ui/platform.h"
#include "view_elements.h"

namespace ui {

namespace {

// The local position is the view position less the target's origin: a pointer at (30, 50) over a
// target at (10, 20) gets (20, 30). The kind comes apart from the event because track() turns a
// hover, move or down into the Enter or Exit that a region hears.
LocalPointerEvent local(const PointerEvent& event, PointerEventKind kind, Point origin) {
    LocalPointerEvent out;
    // Copies only the PointerEvent part. It has to come before the kind is set, since it
    // overwrites the kind with that of the incoming event.
    static_cast<PointerEvent&>(out) = event;
    out.kind = kind;
    out.local_position = {event.position.x - origin.x, event.position.y - origin.y};
    out.local_pan = event.pan;  // our transforms only translate, which leaves a pan as it is
    return out;
}

}  // namespace

// --- The widgets ---

std::shared_ptr<Element> PointerListener::create_element() const { return std::make_shared<PointerListenerElement>(); }
std::shared_ptr<Element> MouseRegion::create_element() const { return std::make_shared<MouseRegionElement>(); }

void PointerListenerElement::handle(const LocalPointerEvent& event) {
    const auto& p = props();
    const PointerCallback* callback = nullptr;
    switch (event.kind) {
        case PointerEventKind::Down: callback = &p.on_pointer_down; break;
        case PointerEventKind::Move: callback = &p.on_pointer_move; break;
        case PointerEventKind::Up: callback = &p.on_pointer_up; break;
        case PointerEventKind::Hover: callback = &p.on_pointer_hover; break;
        case PointerEventKind::Cancel: callback = &p.on_pointer_cancel; break;
        case PointerEventKind::Scroll:
        case PointerEventKind::ScrollInertiaCancel:
        case PointerEventKind::Scale: callback = &p.on_pointer_signal; break;
        case PointerEventKind::PanZoomStart: callback = &p.on_pointer_pan_zoom_start; break;
        case PointerEventKind::PanZoomUpdate: callback = &p.on_pointer_pan_zoom_update; break;
        case PointerEventKind::PanZoomEnd: callback = &p.on_pointer_pan_zoom_end; break;
        default: return;  // the rest are the mouse regions' business
    }
    // A listener without a callback for this kind is passed over, and dispatch() goes on along the
    // path.
    if (!*callback) return;
    auto call = *callback;  // the widget may be replaced while the callback runs
    call(event);
}

bool MouseRegionElement::hit_test(HitTestResult& result, Point position, Point origin) {
    // A behavior set on the widget wins. Otherwise a region with a child is hit as its child is,
    // and one without a child has nothing to defer to, so it is opaque.
    auto behavior = props().behavior.value_or(props().child ? HitTestBehavior::DeferToChild : HitTestBehavior::Opaque);
    return hit_test_with(behavior, result, position, origin);
}

void MouseRegionElement::entered(const LocalPointerEvent& event) {
    // The callback is copied into call, so it stays valid even if the widget that held it is
    // replaced while it runs.
    if (auto call = props().on_enter) call(event);
}

void MouseRegionElement::exited(const LocalPointerEvent& event) {
    if (auto call = props().on_exit) call(event);
}

// --- Routing ---

HitTestResult PointerRouter::hit_test(const PointerEvent& event) const {
    HitTestResult result;
    // A view without an element gives an empty path: no listener hears the event, and track()
    // finds no region under the pointer.
    if (auto* view = binding_.view_element(event.view)) view->hit_test(result, event.position, {0, 0});
    return result;
}

void PointerRouter::dispatch(const HitTestResult& path, const PointerEvent& event) {
    for (const auto& entry : path) {
        // A captured path can outlive parts of the tree, so targets destroyed or unmounted since
        // the hit test are skipped. The lock also keeps the element alive while its callback runs.
        auto target = entry.target.lock();
        auto* listener = dynamic_cast<PointerListenerElement*>(target.get());
        // The origin is the one found by the hit test. After a down on a target at (10, 20), a
        // move to (5, 20) arrives as (-5, 0), outside the target.
        if (listener != nullptr && listener->mounted()) listener->handle(local(event, event.kind, entry.origin));
    }
}

void PointerRouter::route(const PointerEvent& event) {
    switch (event.kind) {
        case PointerEventKind::Added:
        case PointerEventKind::Enter: track(event, true); break;
        case PointerEventKind::Removed:
        case PointerEventKind::Exit: track(event, false); break;
        // The regions hear first that the pointer came or left, then the listeners what it did.
        case PointerEventKind::Hover:
            track(event, true);
            dispatch(hit_test(event), event);
            break;
        case PointerEventKind::Down: {
            track(event, true);
            // Another down from the same device replaces the path it had captured.
            auto& path = captured_[event.device] = hit_test(event);
            dispatch(path, event);
            break;
        }
        case PointerEventKind::Move:
            // During a press the regions still follow the pointer's real position, while the
            // listeners keep to the captured path. A move with no down before it reaches the
            // regions alone.
            track(event, true);
            // Moves go where the down went, even once the pointer has left it.
            if (auto found = captured_.find(event.device); found != captured_.end()) dispatch(found->second, event);
            break;
        case PointerEventKind::Up:
        case PointerEventKind::Cancel:
            track(event, true);
            if (auto found = captured_.find(event.device); found != captured_.end()) {
                // The path is taken out before the callbacks run. If one of them led to a new
                // down, erasing afterwards would drop the path just captured.
                auto path = std::move(found->second);
                captured_.erase(found);
                dispatch(path, event);
            }
            break;
        case PointerEventKind::PanZoomStart: {
            // Pan/zooms have a map of their own, so a press and a pan/zoom on one device do not
            // replace each other's path.
            auto& path = pan_zooms_[event.device] = hit_test(event);
            dispatch(path, event);
            break;
        }
        case PointerEventKind::PanZoomUpdate:
            if (auto found = pan_zooms_.find(event.device); found != pan_zooms_.end()) dispatch(found->second, event);
            break;
        case PointerEventKind::PanZoomEnd:
            if (auto found = pan_zooms_.find(event.device); found != pan_zooms_.end()) {
                auto path = std::move(found->second);
                pan_zooms_.erase(found);
                dispatch(path, event);
            }
            break;
        case PointerEventKind::Scroll:
        case PointerEventKind::ScrollInertiaCancel:
        // Signals stand alone: each is hit-tested where it happens, captures nothing and leaves
        // the regions as they were.
        case PointerEventKind::Scale: dispatch(hit_test(event), event); break;
    }
}

// Compares the regions under the pointer now with those of the last call and tells only the
// difference. Going from B inside A to C inside A, B hears an exit and C an enter, while A hears
// nothing.
void PointerRouter::track(const PointerEvent& event, bool present) {
    // Touches are where they press; only pointers that hover enter and leave.
    if (event.device_kind == static_cast<std::uint8_t>(PointerDeviceKind::Touch)) return;
    auto& device = devices_[event.device];
    device.last = event;
    device.present = present;

    std::vector<std::shared_ptr<MouseRegionElement>> next;
    // For a pointer that left, next stays empty, so each region it was over and that is still
    // mounted is told of the exit.
    if (present) {
        for (const auto& entry : hit_test(event)) {
            auto target = entry.target.lock();
            if (auto region = std::dynamic_pointer_cast<MouseRegionElement>(target)) next.push_back(std::move(region));
        }
    }
    std::vector<std::shared_ptr<MouseRegionElement>> last;
    for (const auto& weak : device.regions) {
        // The static cast holds because regions is filled only from next, which has nothing but
        // mouse regions.
        auto region = std::static_pointer_cast<MouseRegionElement>(weak.lock());
        if (region && region->mounted()) last.push_back(std::move(region));  // a region gone is not told
    }
    // Stored before any callback runs, so that a track() reached from a callback compares with the
    // new regions and does not repeat these enters and exits.
    device.regions.assign(next.begin(), next.end());

    auto in = [](const auto& list, const auto& region) { return std::find(list.begin(), list.end(), region) != list.end(); };
    auto at = [](const std::shared_ptr<MouseRegionElement>& region, const PointerEvent& e) {
        // Uses where the region is now. Without an origin, the event's own position stands in and
        // the local position becomes (0, 0).
        return region->origin_in_view().value_or(e.position);
    };
    for (const auto& region : last) {
        // Mounted is asked again here because an earlier callback may have unmounted the region.
        if (!in(next, region) && region->mounted()) region->exited(local(event, PointerEventKind::Exit, at(region, event)));
    }
    // The list is innermost first, so exits run from the inside out and enters, walked in reverse,
    // from the outside in.
    for (auto region = next.rbegin(); region != next.rend(); ++region) {
        if (!in(last, *region) && (*region)->mounted()) {
            (*region)->entered(local(event, PointerEventKind::Enter, at(*region, event)));
        }
    }

    if (!present) {
        device.cursor.reset();  // whoever sets it next sets it anew
    } else {
        // The innermost region alone decides: if it names no cursor, the regions around it are not
        // asked.
        auto cursor = next.empty() ? std::optional<SystemCursor>(SystemCursor::Basic) : next.front()->cursor();
        if (!cursor) {
            device.cursor.reset();  // left to someone else
        } else if (cursor != device.cursor) {
            // The cursor is remembered only once it was handed to a view, so a view not found now
            // is tried again at the next event.
            if (auto view = binding_.app().platform()->view(event.view)) {
                view->host().activate_system_cursor(event.device, *cursor);
                device.cursor = cursor;
            }
        }
    }
    // An exit keeps the device's record, marked as not present; only a removal erases it. It comes
    // last because device refers into the map.
    if (event.kind == PointerEventKind::Removed) devices_.erase(event.device);
}

void PointerRouter::update_all_devices() {
    // The events are copied out first, since track() runs callbacks and may erase from devices_
    // while this loop would still be walking it.
    std::vector<PointerEvent> present;
    for (const auto& [id, device] : devices_) {
        if (device.present) present.push_back(device.last);
    }
    for (const auto& event : present) track(event, true);
}

void PointerRouter::forget_view(ViewId view) {
    // The view's regions left with its tree; its pointers start again if they come back.
    for (auto it = devices_.begin(); it != devices_.end();) {
        it = it->second.last.view == view ? devices_.erase(it) : std::next(it);
    }
}

}  // namespace ui
