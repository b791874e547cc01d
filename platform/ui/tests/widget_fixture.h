#pragma once

// Widget trees on the headless desktop: the desktop acts as the user; small widgets write what
// happens to them into a journal.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "headless/desktop.h"
#include "headless/embedder.h"
#include "ui/app.h"
#include "ui/multi_view.h"
#include "ui/platform.h"
#include "ui/shell.h"
#include "ui/widget.h"

namespace ui::testing {

struct Desk {
    explicit Desk(headless::Settings settings = {})
        : embedder(std::move(settings)), app(App::create(embedder.platform())), desktop(embedder.desktop()) {
        embedder.set_shell(std::make_unique<Shell>(app));
    }
    // Runs every turn that is ready now.
    void settle() { embedder.run_until_idle(); }

    // Asks for a window as the application would and waits until its view is built.
    ViewId open_window(WindowConfig config = {}) {
        auto request = app->platform()->request_view(config, "");
        EXPECT_TRUE(request.has_value());
        settle();
        for (auto view : desktop.views()) {
            if (desktop.window(view)->request == *request) return view;
        }
        ADD_FAILURE() << "the desktop added no view for the request";
        return 0;
    }

    // Mounts a multi-view root whose every view shows what `content` builds.
    void show(MultiViewApp::WindowBuilder content, MultiViewApp::CloseRequestHandler on_close = {}) {
        mount_root_widget(*app, MultiViewApp::make({{}, std::move(content), std::move(on_close)}));
    }

    PointerEvent mouse(ViewId view, PointerEventKind kind, Point at, std::int64_t device = 1) {
        PointerEvent event;
        event.kind = kind;
        event.view = view;
        event.device = device;
        event.device_kind = static_cast<std::uint8_t>(PointerDeviceKind::Mouse);
        event.position = at;
        return event;
    }
    void pointer(ViewId view, PointerEventKind kind, Point at, std::int64_t device = 1) {
        desktop.pointer(mouse(view, kind, at, device));
        settle();
    }

    headless::Embedder embedder;
    std::shared_ptr<App> app;
    headless::Desktop& desktop;
};

// A stateless widget made of a function.
class Build final : public StatelessWidget {
public:
    using Function = std::function<AnyWidget(BuildContext&)>;
    explicit Build(Function build, Key key = {}) : StatelessWidget(std::move(key)), build_(std::move(build)) {}
    static AnyWidget make(Function build, Key key = {}) { return std::make_shared<Build>(std::move(build), std::move(key)); }
    AnyWidget build(BuildContext& cx) const override { return build_(cx); }

private:
    Function build_;
};

// What probes saw, in order; each state a probe makes gets the next serial number.
struct Journal {
    std::vector<std::string> lines;
    int states = 0;
    std::map<std::string, std::weak_ptr<BuildContext>> places;  // by probe name, from its last build

    std::vector<std::string> take() { return std::exchange(lines, {}); }
    std::shared_ptr<BuildContext> place(const std::string& name) { return places[name].lock(); }
};

// A stateful widget that writes its state's lifecycle into a journal.
class Probe final : public StatefulWidget {
public:
    struct Props {
        std::string name{};
        std::shared_ptr<Journal> journal{};
        Key key{};
        AnyWidget child{};
        // Runs in did_change_dependencies, after the line is written.
        std::function<void(BuildContext&, Journal&)> on_dependencies{};
    };
    explicit Probe(Props props) : StatefulWidget(props.key), props(std::move(props)) {}
    static AnyWidget make(Props props) { return std::make_shared<Probe>(std::move(props)); }
    std::unique_ptr<StateBase> create_state() const override;
    Props props;
};

class ProbeState final : public State<Probe> {
public:
    void init_state() override {
        serial_ = ++widget().props.journal->states;
        write("init");
    }
    void did_change_dependencies() override {
        write("dependencies");
        if (widget().props.on_dependencies) widget().props.on_dependencies(context(), *widget().props.journal);
    }
    void did_update_widget(const Probe&) override { write("update"); }
    AnyWidget build(BuildContext& cx) override {
        write("build");
        widget().props.journal->places[widget().props.name] = cx.weak();
        return widget().props.child;
    }
    void dispose() override { write("dispose"); }

private:
    void write(const char* what) {
        widget().props.journal->lines.push_back(fmt::format("{} {} #{}", what, widget().props.name, serial_));
    }
    int serial_ = 0;
};

inline std::unique_ptr<StateBase> Probe::create_state() const { return std::make_unique<ProbeState>(); }

}  // namespace ui::testing
