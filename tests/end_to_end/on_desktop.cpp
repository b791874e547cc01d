/*
 * Plays a scenario between vessa-peer and the program's app on a virtual desktop of the test's
 * own. SetUp brings the desktop up, start launches vessa-peer and then the app on it, and both_end
 * expects both to exit with status 0. TearDown reads the two logs once the desktop is gone.
 */
#include "end_to_end.h"
#include "virtual_desktop.h"

namespace end_to_end {

using namespace std::chrono_literals;

OnDesktop::OnDesktop() = default;
OnDesktop::~OnDesktop() = default;

void OnDesktop::SetUp() { desktop_ = vessa_testing::VirtualDesktop::start(desktop_options_); }

void OnDesktop::TearDown() {
    // Either process may be missing here, since a failed assertion in start returns before the app
    // is launched.
    if (app_) app_->wait(2s);
    if (vessa_) vessa_->wait(2s);
    desktop_.reset();
    // GLib's criticals tell of calls that GTK refused (a widget used wrongly, a window that was
    // gone): each is a fault of ours, whatever the test looked at.
    for (const auto* process : {app_.get(), vessa_.get()}) {
        if (process == nullptr) continue;
        std::string err = process->err();
        EXPECT_EQ(count(err, "-CRITICAL **"), 0) << err;
    }
}

void OnDesktop::start(const std::string& scenario, const std::string& ready, const std::map<std::string, std::string>& more,
                      const std::map<std::string, std::string>& vessa_more) {
    program_app("/nonexistent/Vessa.app");
    std::map<std::string, std::string> variables{{"VESSA_EMBEDDER", "gtk"}, {"VESSA_HEADLESS_CONTROL", ""}};
    // Entries in `more` replace the defaults for both processes; `vessa_more` goes over a copy, so
    // it reaches vessa-peer alone.
    for (const auto& [name, value] : more) variables[name] = value;
    auto on_desktop = desktop_->environment(variables);
    auto vessa_on_desktop = on_desktop;
    for (const auto& [name, value] : vessa_more) vessa_on_desktop[name] = value;
    std::vector<std::string> arguments{"--data-folder", data_folder_, "--scenario", scenario};
    vessa_ = vessa_testing::Running::start(vessa_testing::build_path("bin/vessa-peer"), arguments,
                                           environment(vessa_on_desktop));
    // An app launched with --launched-by-vessa ends at once when no Vessa answers, so Vessa must
    // serve first.
    ASSERT_TRUE(vessa_->wait_for_err("Vessa serves", limit)) << vessa_->err();
    app_ = start_app({"--launched-by-vessa"}, on_desktop);
    ASSERT_TRUE(vessa_->wait_for_err(ready, limit)) << vessa_->err() << app_->err();
}

void OnDesktop::both_end() {
    auto app = finish(*app_);
    auto vessa = finish(*vessa_);
    EXPECT_EQ(app.status, 0) << app.err;
    EXPECT_EQ(vessa.status, 0) << vessa.err << app.err;
}

}  // namespace end_to_end
