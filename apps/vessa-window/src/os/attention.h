#pragma once

// A request for the user's attention (the dock icon bounces once), held for as long as the
// object lives: releasing it cancels exactly that request.

#include <cstdint>
#include <memory>
#include <optional>

#include "ui/platform.h"

namespace vessa_window {

class Attention {
public:
    // An informational request, made only while the application is not active; nothing when it
    // is, or when the platform has no application control.
    static std::optional<Attention> request(const std::shared_ptr<ui::Platform>& platform);

    Attention(Attention&& other) noexcept
        : platform_(std::move(other.platform_)), request_(std::exchange(other.request_, 0)) {}
    Attention& operator=(Attention&& other) noexcept;
    ~Attention();

private:
    Attention(std::shared_ptr<ui::Platform> platform, int64_t request)
        : platform_(std::move(platform)), request_(request) {}

    void cancel();

    std::shared_ptr<ui::Platform> platform_;
    int64_t request_;
};

}  // namespace vessa_window
