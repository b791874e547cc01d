/*
 * Turns what happens to the program's windows into messages on the connection, tagged with the
 * window's number. Opening a window takes the layers kept for it, routes its calls and only then
 * announces it; closing drops the route and the resize wait before the announcement. Most reports
 * of a shown window pass through one private sender, while keys need an answer and metrics may
 * carry a fence and block. Screen and presence reports also update the standing that decides
 * whether the next metrics report is fenced.
 */
#include "program_link.h"

#include "hosted_layers.h"
#include "log.h"

namespace vessa_window {
namespace {

namespace messages = vessa_window_messages;
namespace from_window = messages::from_window;
namespace report = messages::view_report;

constexpr const char* target = "vessa_window::program_link";

// Both halves count: a window that is on screen but occluded is out of sight, and its metrics then
// go out without a fence.
bool in_sight(const messages::Presence& presence) { return presence.on_screen && !presence.occluded; }

}  // namespace

std::shared_ptr<vessa_program_window::ViewLink> VessaProgram::add_view(std::uint64_t window,
                                                                      std::shared_ptr<ui::CompositionLayer> layer,
                                                                      ui::Sender<messages::ViewCall> calls,
                                                                      messages::OpenedWindow opened) {
    std::shared_ptr<LayerHost> layer_host;
    // A window without layers is still opened and announced; its layer host stays empty, so
    // `metrics_changed` sends its metrics unfenced.
    if (auto context = connection_->take_layers(window)) {
        layer_host = show_hosted_layers(*platform_, layer, *context, connection_->vessa_pid());
    } else {
        LOG_WARN(target, "Vessa named no layers for the window", vessa::log::display("window", window));
    }
    // Routed before WindowOpened goes out, so that a call Vessa makes in reply finds the window's
    // sender in place.
    connection_->route(window, std::move(calls));
    // Read from `opened` before the next line moves it away. The opening values let the first
    // metrics report be fenced with no screen or presence report before it.
    auto standing = std::make_shared<ReportedStanding>(ReportedStanding{opened.screen, in_sight(opened.presence)});
    connection_->send(from_window::WindowOpened{window, std::move(opened)});
    return std::make_shared<VessaView>(connection_, std::move(standing), window, std::move(layer_host));
}

// Takes the layers kept for the window and drops them, since no view will show them, then passes
// on the error.
void VessaProgram::window_refused(std::uint64_t window, messages::ViewError error) {
    (void)connection_->take_layers(window);
    connection_->send(from_window::WindowRefused{window, std::move(error)});
}

void VessaProgram::window_closed(std::uint64_t window) {
    connection_->unroute(window);
    connection_->resize_waits()->forget(window);
    connection_->send(from_window::WindowClosed{window});
}

VessaView::VessaView(std::shared_ptr<Connection> connection, std::shared_ptr<ReportedStanding> standing,
                     std::uint64_t window, std::shared_ptr<LayerHost> layer_host)
    : connection_(std::move(connection)),
      standing_(std::move(standing)),
      window_(window),
      layer_host_(std::move(layer_host)) {}

void VessaView::report(messages::ViewReport report) { connection_->send(from_window::View{window_, std::move(report)}); }

void VessaView::pointer(messages::PointerEvent event, const vessa_program_window::HeldModifiers& held) {
    report(report::Pointer{std::move(event), held});
}

// Keys bypass `report` because the caller gets a future result for each one.
ui::Future<bool> VessaView::key(messages::KeyEvent event) { return connection_->key(window_, std::move(event)); }

void VessaView::focus(messages::ViewFocusEvent event) { report(report::Focus{event}); }
void VessaView::text_input_editing_value(messages::TextEditingValue value) {
    report(report::TextInputEditingValue{std::move(value)});
}
void VessaView::text_input_action(messages::TextInputAction action) { report(report::TextInputAction{action}); }
void VessaView::text_input_closed() { report(report::TextInputClosed{}); }
void VessaView::copy() { report(report::Copy{}); }
void VessaView::cut() { report(report::Cut{}); }
void VessaView::paste() { report(report::Paste{}); }
void VessaView::edit(messages::EditCommand command) { report(report::Edit{command}); }
void VessaView::close_requested() { report(report::CloseRequested{}); }
void VessaView::pop_route() { report(report::PopRoute{}); }

void VessaView::metrics_changed(messages::Metrics metrics) {
    auto& waits = *connection_->resize_waits();
    std::optional<messages::SendRight> fence;
    // All four must hold. A window with no screen, for example, sends its metrics at once and does
    // not block.
    if (standing_->in_sight && standing_->screen && waits.awaits(window_) && layer_host_) {
        fence = layer_host_->fence();
        // Expected before the send, so that the wait is already set up when Vessa's answer to the
        // message can come.
        if (fence) waits.expect(window_);
    }
    // Made from the same metrics that are sent: a report of 1600 by 1200 waits for a picture of
    // 1600 by 1200.
    PictureSize size{metrics.width, metrics.height};
    std::vector<messages::SendRight> ports;
    bool fenced = fence.has_value();
    if (fence) ports.push_back(*std::move(fence));
    bool sent = connection_->send_with_ports(from_window::View{window_, report::MetricsChanged{metrics}}, std::move(ports));
    // Without a fence there is nothing to hold for, and a message that was not sent brings no
    // picture. The wait's result is dropped, as the method has nothing left to do either way.
    if (fenced && sent) (void)waits.wait(window_, size);
}

void VessaView::screen_changed(std::optional<std::uint64_t> screen) {
    // With no screen the metrics reports go unfenced until a screen is reported again.
    standing_->screen = screen;
    report(report::ScreenChanged{screen});
}

void VessaView::presence_changed(messages::Presence presence) {
    // Only the combined answer is kept here; Vessa gets the full presence.
    standing_->in_sight = in_sight(presence);
    report(report::PresenceChanged{presence});
}

void VessaView::window_frame_changed(messages::Rect frame) { report(report::WindowFrameChanged{frame}); }
void VessaView::window_maximized_changed(bool maximized) { report(report::WindowMaximizedChanged{maximized}); }
void VessaView::window_fullscreen_changed(bool fullscreen) { report(report::WindowFullscreenChanged{fullscreen}); }
void VessaView::title_bar_double_click_action_changed(std::optional<messages::TitleBarAction> action) {
    report(report::TitleBarDoubleClickActionChanged{action});
}

}  // namespace vessa_window
