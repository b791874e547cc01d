/*
 * Gives the fake platform its requests, views and attention numbers. A request for a view only
 * files its config under a new number; nothing is shown until the test passes that number to
 * add_view, which builds the view, records it and tells the application.
 */
#include "fake_platform.h"

namespace vessa_window::testing {

ui::ViewMetrics FakeView::metrics() const {
    ui::ViewMetrics metrics;
    metrics.screen = screen;
    metrics.device_pixel_ratio = ratio;
    // The frame is read at each call, so a window resized through set_frame shows its new size in
    // the next metrics. A view without a window, left at 100 by 100 and ratio 2, reports 200 by
    // 200.
    ui::Size size = window_ ? ui::Size{window_->frame_.width(), window_->frame_.height()} : size_without_window;
    metrics.physical_size = {size.width * ratio, size.height * ratio};
    metrics.physical_constraints = {metrics.physical_size.width, metrics.physical_size.width,
                                    metrics.physical_size.height, metrics.physical_size.height};
    return metrics;
}

tl::expected<ui::RequestId, ui::ViewError> FakePlatform::request_view(const ui::WindowConfig& config, std::string) {
    ui::RequestId request = next_request_++;
    requests.emplace(request, config);
    return request;
}

std::shared_ptr<ui::View> FakePlatform::view(ui::ViewId id) const {
    auto found = views_.find(id);
    return found == views_.end() ? nullptr : found->second;
}

std::vector<std::shared_ptr<ui::View>> FakePlatform::views() const {
    std::vector<std::shared_ptr<ui::View>> all;
    for (const auto& [id, view] : views_) all.push_back(view);
    return all;
}

std::int64_t FakePlatform::request_user_attention(ui::AttentionKind) {
    // Zero means that nothing was asked; real numbers start at 1, so it matches no entry in the
    // list.
    if (active) return 0;
    attention.push_back(next_attention_);
    return next_attention_++;
}

std::shared_ptr<FakeView> FakePlatform::add_view(ui::App& app, ui::RequestId request, bool with_window, ui::Point origin) {
    // Throws for a number that request_view did not give out.
    const auto& config = requests.at(request);
    std::shared_ptr<FakeWindow> window;
    if (with_window) {
        window = std::make_shared<FakeWindow>(
            ui::Frame{origin.x, origin.y, origin.x + config.size.width, origin.y + config.size.height});
    }
    auto view = std::make_shared<FakeView>(next_view_++, request, std::move(window));
    // Recorded before the dispatch, so an observer that looks the view up by its id finds it.
    views_.emplace(view->id(), view);
    app.dispatch(ui::ViewAdded{view});
    return view;
}

}  // namespace vessa_window::testing
