/*
 * Keeps one attention request tied to one object. A request number of 0 means that nothing is
 * held, which is how failed requests and moved-from objects are told apart from live ones.
 */
#include "os/attention.h"

namespace vessa_window {

std::optional<Attention> Attention::request(const std::shared_ptr<ui::Platform>& platform) {
    auto* control = platform->app_control();
    if (control == nullptr || control->is_active()) return std::nullopt;
    int64_t request = control->request_user_attention(ui::AttentionKind::Informational);
    if (request == 0) return std::nullopt;
    return Attention(platform, request);
}

Attention& Attention::operator=(Attention&& other) noexcept {
    if (this != &other) {
        // The request held so far is cancelled first; once overwritten, its number would be lost.
        cancel();
        platform_ = std::move(other.platform_);
        request_ = std::exchange(other.request_, 0);
    }
    return *this;
}

Attention::~Attention() { cancel(); }

void Attention::cancel() {
    if (request_ == 0 || !platform_) return;
    if (auto* control = platform_->app_control()) control->cancel_user_attention_request(request_);
    request_ = 0;
}

}  // namespace vessa_window
