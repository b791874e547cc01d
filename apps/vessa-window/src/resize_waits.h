#pragma once

// ResizeWaits keeps a live resize in step with Vessa's drawing. The main thread, after reporting a
// window's new size with a layer fence, waits here until Vessa has shown the program's picture of
// exactly that size. It never waits while Vessa awaits an answer from this process, since the
// answer could only come from the blocked thread; so the same object tracks every request of
// Vessa that is not yet answered.
//
// Shared by two threads: the connection thread calls `heard`, `shown` and `end`; the main thread
// `awaits`, `expect`, `wait`, `settled`, `forget` and `end`. One mutex guards all of it.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "to_window.h"


namespace vessa_window {

// The requests of Vessa that hold up a resize while unanswered.
enum class AwaitedKind : uint8_t {
    window = 0,
    prompt = 1,
    context_menu = 2,
    file_dialog = 3,
    notification_post = 4,
    permission_request = 5,
};

struct AwaitedRequest {
    AwaitedKind kind;
    uint64_t key;

    bool operator==(const AwaitedRequest&) const = default;
};

struct PictureSize {
    uint32_t width;
    uint32_t height;

    bool operator==(const PictureSize&) const = default;
};

enum class WaitResult : uint8_t {
    picture_came = 0,
    request_awaited = 1,
    connection_ended = 2,
    // Vessa did not draw in time; the program's windows must not freeze for a stuck service.
    gave_up = 3,
};

class ResizeWaits {
public:
    // A wait gives up after `bound`: long enough for any service that draws at all, short enough
    // that a stuck one costs a stutter rather than a frozen window.
    static constexpr std::chrono::milliseconds default_bound{500};

    explicit ResizeWaits(std::chrono::milliseconds bound = default_bound) : bound_(bound) {}

    // Connection thread: a message other than PictureShown and ProgramEnded arrived.
    void heard(const vessa_window_messages::ToWindow& message);
    // Connection thread: Vessa has shown a picture of `size` for `window`.
    void shown(uint64_t window, PictureSize size);
    // Either thread: the connection has ended; no wait blocks again.
    void end();

    // Main thread, just before an answer of that request is sent.
    void settled(AwaitedKind kind, uint64_t key);
    // Whether a resize of `window` should wait for its picture.
    [[nodiscard]] bool awaits(uint64_t window) const;
    // A new size of `window` is about to be reported.
    void expect(uint64_t window);
    // Blocks until `window`'s picture of `size` is shown, a request is awaited, the connection
    // ends, or the bound passes.
    WaitResult wait(uint64_t window, PictureSize size);
    // `window` is gone.
    void forget(uint64_t window);

private:
    struct RequestHash {
        size_t operator()(const AwaitedRequest& request) const {
            return std::hash<uint64_t>()(request.key) ^ (static_cast<size_t>(request.kind) << 59);
        }
    };

    void open(AwaitedRequest request);

    const std::chrono::milliseconds bound_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::unordered_map<uint64_t, std::optional<PictureSize>> shown_sizes_;
    std::unordered_set<AwaitedRequest, RequestHash> awaited_;
    bool ended_ = false;
};

}  // namespace vessa_window
