#include "end_to_end.h"
#include "virtual_desktop.h"

namespace end_to_end {

using namespace std::chrono_literals;

OnDesktop::OnDesktop(vessa_testing::DesktopOptions options)
    : options_(std::make_unique<vessa_testing::DesktopOptions>(std::move(options))) {
    options_->width = 1024;
    options_->height = 768;
}
OnDesktop::OnDesktop() : OnDesktop(vessa_testing::DesktopOptions{}) {}
OnDesktop::~OnDesktop() = default;

void OnDesktop::SetUp() { desktop_ = vessa_testing::VirtualDesktop::start(*options_); }

void OnDesktop::TearDown() {
    if (app_) app_->wait(2s);
    if (vessa_) vessa_->wait(2s);
    desktop_.reset();
}

void OnDesktop::start(const std::string& scenario, const std::string& ready,
                      const std::map<std::string, std::string>& vessa_more) {
    program_app("/nonexistent/Vessa.app");
    auto on_desktop = desktop_->environment({{"VESSA_EMBEDDER", "gtk"}, {"VESSA_HEADLESS_CONTROL", ""}});
    std::vector<std::string> arguments{"--data-folder", data_folder_, "--scenario", scenario};
    auto vessa_environment = environment(on_desktop);
    for (const auto& [name, value] : vessa_more) vessa_environment[name] = value;
    vessa_ = vessa_testing::Running::start(vessa_testing::build_path("bin/vessa-peer"), arguments, vessa_environment);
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
