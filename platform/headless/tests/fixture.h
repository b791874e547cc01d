/*
 * Joins a headless embedder, an application and its shell into one object that a test drives by
 * hand. Calls on the desktop play the user and the system, and much of what they cause reaches the
 * application only when the loop turns, so a test acts, settles and then checks. The recorder is
 * an observer to add to the application: its callbacks append lines of text in the order they
 * come, and taking them empties the list for the next step.
 */
#pragma once

// An application on the headless desktop, with a recorder of what the application is told.

#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "headless/desktop.h"
#include "headless/embedder.h"
#include "ui/app.h"
#include "ui/platform.h"
#include "ui/shell.h"

namespace headless::testing {

struct Headless {
    explicit Headless(Settings settings = {})
        : embedder(std::move(settings)), app(ui::App::create(embedder.platform())), desktop(embedder.desktop()) {
        // The shell must be in place before a test acts, because the application hears nothing
        // from the desktop until it has one.
        embedder.set_shell(std::make_unique<ui::Shell>(app));
    }
    ui::Platform& platform() { return *embedder.platform(); }
    // Runs every turn that is ready now.
    void settle() { embedder.run_until_idle(); }

    // Declared first because the application and the desktop reference are both initialised from
    // it, in declaration order. It is also destroyed after them.
    Embedder embedder;
    std::shared_ptr<ui::App> app;
    Desktop& desktop;
};

// Fields other than the id and the label keep their defaults; a test changes them afterwards
// through the entry's kind.
inline ui::MenuEntry item(std::uint32_t id, std::string label) {
    ui::MenuItem item;
    item.id = id;
    item.label = std::move(label);
    return {item};
}

// Writes every view event it hears as one line, and answers questions as it is told.
struct Recorder : ui::AppObserver {
    std::vector<std::string> heard;
    // The three flags are returned unchanged by pop_route, view_close_requested and
    // back_gesture_started, so a test sets them before the event is delivered.
    bool handles_back = false;
    bool handles_close = false;
    bool takes_gestures = false;

    void view_added(ui::App&, const std::shared_ptr<ui::View>& view) override {
        // A view that carries no request id is written as request 0.
        heard.push_back(fmt::format("added {} request {}", view->id(), view->request_id().value_or(0)));
    }
    void view_removed(ui::App&, ui::ViewId view) override { heard.push_back(fmt::format("removed {}", view)); }
    void view_request_failed(ui::App&, ui::RequestId request, const ui::ViewError& error) override {
        heard.push_back(fmt::format("request {} failed: {}", request, error.display()));
    }
    void view_focus_changed(ui::App&, const ui::ViewFocusEvent& event) override {
        heard.push_back(fmt::format("{} {}", event.state == ui::ViewFocusState::Focused ? "focused" : "unfocused", event.view));
    }
    void metrics_changed(ui::App&, ui::ViewId) override { heard.push_back("metrics"); }
    void lifecycle_changed(ui::App&, ui::AppLifecycleState state) override {
        heard.push_back(fmt::format("lifecycle {}", static_cast<int>(state)));
    }
    void window_changed(ui::App&, ui::ViewId view) override { heard.push_back(fmt::format("window {}", view)); }
    bool pop_route(ui::App&, ui::ViewId view) override {
        heard.push_back(fmt::format("back {}", view));
        return handles_back;
    }
    void drag_changed(ui::App&, const ui::DragChanged& drag) override {
        heard.push_back(fmt::format("drag {} phase {} items {}", drag.view, static_cast<int>(drag.phase), drag.items.size()));
    }
    void locales_changed(ui::App&, const std::vector<std::string>& locales) override {
        heard.push_back(fmt::format("locales {}", fmt::join(locales, ",")));
    }
    void platform_brightness_changed(ui::App&, ui::Brightness brightness) override {
        heard.push_back(fmt::format("brightness {}", static_cast<int>(brightness)));
    }
    bool back_gesture_started(ui::App&, const ui::BackGesture& gesture) override {
        heard.push_back(fmt::format("gesture started {}", gesture.view));
        return takes_gestures;
    }
    void back_gesture_updated(ui::App&, const ui::BackGesture& gesture) override {
        heard.push_back(fmt::format("gesture at {}", gesture.progress));
    }
    void back_gesture_committed(ui::App&) override { heard.push_back("gesture committed"); }
    void back_gesture_cancelled(ui::App&) override { heard.push_back("gesture cancelled"); }
    bool view_close_requested(ui::App&, ui::ViewId view) override {
        heard.push_back(fmt::format("close {}", view));
        return handles_close;
    }

    // What was heard since the last look, without window and metrics notices.
    std::vector<std::string> take(bool with_notices = false) {
        std::vector<std::string> taken;
        for (auto& line : heard) {
            // Searching backwards from position 0 matches only a prefix, so "window 1" is left out
            // but a line with that word further on would stay.
            if (with_notices || (line != "metrics" && line.rfind("window ", 0) != 0)) taken.push_back(line);
        }
        // Lines that were filtered out are dropped here too, so a later call with notices cannot
        // bring them back.
        heard.clear();
        return taken;
    }
};

}  // namespace headless::testing
