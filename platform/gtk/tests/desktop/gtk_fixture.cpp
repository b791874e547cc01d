/*
 * Runs each test against real GTK windows on a virtual X display that the whole process shares.
 * SetUp builds a fresh executor, loop, platform, app and shell, and TearDown takes them apart in a
 * fixed order. The observer and the input router write what the application hears into one shared
 * record, which the helpers and tests read. Waiting is done by running the loop until a condition
 * holds, since windows open asynchronously. Critical messages from GLib are gathered along the way
 * and fail the test at its end.
 */
#include "gtk_fixture.h"


#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "canvas.h"
#include "x11.h"

namespace gtk_desktop::testing {

namespace {

// Shares ownership of the record with the fixture, so the record stays valid for as long as the
// app keeps this observer.
class Recorder final : public ui::AppObserver {
public:
    explicit Recorder(std::shared_ptr<Heard> heard) : heard_(std::move(heard)) {}
    void view_added(ui::App&, const std::shared_ptr<ui::View>& view) override { heard_->added.push_back(view); }
    void view_removed(ui::App&, ui::ViewId view) override { heard_->removed.push_back(view); }
    void window_changed(ui::App&, ui::ViewId view) override { heard_->window_changes.push_back(view); }
    void view_focus_changed(ui::App&, const ui::ViewFocusEvent& event) override { heard_->focus.push_back(event); }
    void lifecycle_changed(ui::App&, ui::AppLifecycleState state) override { heard_->lifecycle.push_back(state); }
    bool view_close_requested(ui::App&, ui::ViewId view) override {
        heard_->close_requests.push_back(view);
        // The test decides the answer by setting the flag beforehand.
        return heard_->keep_windows;
    }

private:
    std::shared_ptr<Heard> heard_;
};

class Router final : public ui::InputRouter {
public:
    explicit Router(std::shared_ptr<Heard> heard) : heard_(std::move(heard)) {}
    // The event is recorded whatever the answer, so a test can also check keys that it declines.
    bool key(ui::ViewId view, const ui::KeyData& key) override {
        heard_->keys.emplace_back(view, key);
        return heard_->take_keys;
    }
    void pointer(const ui::PointerEvent& event) override { heard_->pointers.push_back(event); }

private:
    std::shared_ptr<Heard> heard_;
};

// GLib's criticals that this process wrote: each tells of a call that GTK refused.
std::vector<std::string>& refused_calls() {
    static std::vector<std::string> calls;
    return calls;
}

// GLib calls this for every structured message. The message is passed on to the default writer as
// well, so it still appears in the output.
GLogWriterOutput write_log(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer data) {
    if ((level & G_LOG_LEVEL_CRITICAL) != 0) {
        std::string message;
        for (gsize i = 0; i < count; ++i) {
            // A negative length marks a null-terminated string, the only form that can be read as
            // one here.
            if (std::string_view(fields[i].key) == "MESSAGE" && fields[i].length < 0) {
                message = static_cast<const char*>(fields[i].value);
            }
        }
        refused_calls().push_back(message);
    }
    return g_log_writer_default(level, fields, count, data);
}

}  // namespace

// GTK can be initialised for one display per process, so the desktop starts on first use and then
// stays.
vessa_testing::VirtualDesktop& GtkTest::virtual_desktop() {
    static std::unique_ptr<vessa_testing::VirtualDesktop> desktop = [] {
        auto started = vessa_testing::VirtualDesktop::start({.session_bus = false, .notifications = false});
        // The environment must be in place before gtk_init_check, which reads the display's name
        // from it.
        for (const auto& [name, value] : started->environment()) {
            if (value.empty()) {
                ::unsetenv(name.c_str());
            } else {
                ::setenv(name.c_str(), value.c_str(), 1);
            }
        }
        // GTK's own input method: dead keys and compose sequences, nothing of the user's.
        ::setenv("GTK_IM_MODULE", "gtk-im-context-simple", 1);
        g_log_set_writer_func(&write_log, nullptr, nullptr);
        // Unlike gtk_init, this returns on failure and does not end the process, so the test can
        // report it.
        if (!gtk_init_check(nullptr, nullptr)) throw std::runtime_error("GTK cannot open the virtual display");
        return started;
    }();
    return *desktop;
}

void GtkTest::SetUp() {
    virtual_desktop();
    // Cleared only after the desktop has started, so messages from GTK's start are not charged to
    // this test.
    refused_calls().clear();
    executor_ = ui::Executor::create();
    loop_ = std::make_unique<Loop>(executor_);
    platform_ = std::make_shared<GtkPlatform>(executor_, gdk_x11_display_get_xdisplay(gdk_display_get_default()));
    desktop_ = platform_->desktop();
    desktop_->set_loop(loop_.get());
    app_ = ui::App::create(platform_);
    app_->add_observer(std::make_shared<Recorder>(heard_));
    app_->set_input_router(std::make_shared<Router>(heard_));
    desktop_->set_shell(std::make_unique<ui::Shell>(app_));
}

// The shell, app and platform go while the desktop and the loop still exist. Tasks are cancelled a
// second time for what their destruction may have queued.
void GtkTest::TearDown() {
    executor_->cancel_all();
    auto shell = desktop_->take_shell();
    shell.reset();
    app_.reset();
    platform_.reset();
    executor_->cancel_all();
    desktop_->remove_all_views();
    // The desktop holds a plain pointer to the loop, so it must let go before the loop is
    // destroyed.
    desktop_->set_loop(nullptr);
    desktop_.reset();
    loop_.reset();
    // What GTK still has to do for the windows that went, before the next test's windows come.
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    // Checked last, so that criticals from closing the windows count too.
    for (const auto& refused : refused_calls()) ADD_FAILURE() << "GLib: " << refused;
}

bool GtkTest::run_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    return loop_->run_until(done, limit);
}

// The condition never holds, so the loop runs for the full time.
void GtkTest::run_for(std::chrono::milliseconds time) {
    loop_->run_until([] { return false; }, time);
}

// Returns nullptr if the request is refused or the view does not appear in time. An invisible
// window is returned as soon as the app has announced it.
std::shared_ptr<ui::View> GtkTest::open_view(ui::WindowConfig config) {
    std::size_t before = heard_->added.size();
    auto requested = platform_->request_view(config, {});
    if (!requested) return nullptr;
    if (!run_until([&] { return heard_->added.size() > before; })) return nullptr;
    auto view = heard_->added.back();
    if (config.visible) {
        Display* x = virtual_desktop().x_display();
        std::uint64_t id = x_window_of(view);
        // Viewable means that the window and all its ancestors are mapped. The canvas must also
        // have a width, as GTK lays it out separately.
        bool viewable = run_until([&] {
            XWindowAttributes attributes{};
            return XGetWindowAttributes(x, id, &attributes) != 0 && attributes.map_state == IsViewable &&
                   window_of(view).canvas()->size().width > 0;
        });
        if (!viewable) return nullptr;
        // The window manager has framed and placed it once it says where the window is.
        run_until([&] { return virtual_desktop().window_rect(id).has_value(); });
    }
    return view;
}

DesktopWindow& GtkTest::window_of(const std::shared_ptr<ui::View>& view) const {
    return static_cast<DesktopView&>(*view).desktop_window();
}

// Needs a realised window that has not been destroyed, since the X id belongs to its GdkWindow.
std::uint64_t GtkTest::x_window_of(const std::shared_ptr<ui::View>& view) const {
    GtkWindow* window = window_of(view).gtk_window();
    return gdk_x11_window_get_xid(gtk_widget_get_window(GTK_WIDGET(window)));
}

vessa_testing::ScreenRect GtkTest::canvas_rect(const std::shared_ptr<ui::View>& view) const {
    Display* x = virtual_desktop().x_display();
    Window canvas = window_of(view).canvas()->x_window();
    XWindowAttributes attributes{};
    XGetWindowAttributes(x, canvas, &attributes);
    int root_x = 0, root_y = 0;
    Window child = 0;
    // The position in the attributes is relative to the parent window, so the canvas's origin is
    // translated to the root window instead.
    XTranslateCoordinates(x, canvas, DefaultRootWindow(x), 0, 0, &root_x, &root_y, &child);
    return {root_x, root_y, attributes.width, attributes.height};
}

}  // namespace gtk_desktop::testing
