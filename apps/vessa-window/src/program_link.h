#pragma once

// The program's windows joined to the connection: `VessaProgram` is the program link of the
// program that the connection serves, `VessaView` the view link of each of its shown windows.
// Every report of a window becomes one message to Vessa; showing a window also shows the layers
// Vessa renders for it and routes Vessa's calls for it to the window. A view's metrics report
// takes part in synchronised resizing: with a layer fence attached, it holds the main thread
// until Vessa has shown the program's picture of the new size (see resize_waits.h). Main thread
// only.

#include <cstdint>
#include <memory>
#include <optional>

#include "connection.h"
#include "link.h"
#include "os/layer_host.h"
#include "ui/platform.h"

namespace vessa_window {

// What a window last reported about its screen and whether it is in sight.
struct ReportedStanding {
    std::optional<std::uint64_t> screen;
    bool in_sight = false;
};

class VessaView final : public vessa_program_window::ViewLink {
public:
    VessaView(std::shared_ptr<Connection> connection, std::shared_ptr<ReportedStanding> standing, std::uint64_t window,
              std::shared_ptr<LayerHost> layer_host);

    void pointer(vessa_window_messages::PointerEvent event, const vessa_program_window::HeldModifiers& held) override;
    ui::Future<bool> key(vessa_window_messages::KeyEvent event) override;
    void focus(vessa_window_messages::ViewFocusEvent event) override;
    void text_input_editing_value(vessa_window_messages::TextEditingValue value) override;
    void text_input_action(vessa_window_messages::TextInputAction action) override;
    void text_input_closed() override;
    void copy() override;
    void cut() override;
    void paste() override;
    void edit(vessa_window_messages::EditCommand command) override;
    void close_requested() override;
    void pop_route() override;
    void metrics_changed(vessa_window_messages::Metrics metrics) override;
    void screen_changed(std::optional<std::uint64_t> screen) override;
    void presence_changed(vessa_window_messages::Presence presence) override;
    void window_frame_changed(vessa_window_messages::Rect frame) override;
    void window_maximized_changed(bool maximized) override;
    void window_fullscreen_changed(bool fullscreen) override;
    void title_bar_double_click_action_changed(std::optional<vessa_window_messages::TitleBarAction> action) override;

    [[nodiscard]] const ReportedStanding& standing() const { return *standing_; }
    [[nodiscard]] const std::shared_ptr<LayerHost>& layer_host() const { return layer_host_; }

private:
    void report(vessa_window_messages::ViewReport report);

    std::shared_ptr<Connection> connection_;
    std::shared_ptr<ReportedStanding> standing_;
    std::uint64_t window_;
    std::shared_ptr<LayerHost> layer_host_;
};

class VessaProgram final : public vessa_program_window::ProgramLink {
public:
    VessaProgram(std::shared_ptr<Connection> connection, std::shared_ptr<ui::Platform> platform)
        : connection_(std::move(connection)), platform_(std::move(platform)) {}

    [[nodiscard]] std::string name() const override { return connection_->name(); }
    [[nodiscard]] ui::CompletionSignal ended() const override { return connection_->ended(); }
    std::shared_ptr<vessa_program_window::ViewLink> add_view(
        std::uint64_t window, std::shared_ptr<ui::CompositionLayer> layer,
        ui::Sender<vessa_window_messages::ViewCall> calls, vessa_window_messages::OpenedWindow opened) override;
    void window_refused(std::uint64_t window, vessa_window_messages::ViewError error) override;
    void window_closed(std::uint64_t window) override;

private:
    std::shared_ptr<Connection> connection_;
    std::shared_ptr<ui::Platform> platform_;
};

}  // namespace vessa_window
