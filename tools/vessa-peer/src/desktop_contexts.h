#pragma once

// Vessa's layer contexts on an X11 desktop, as the window process's GTK embedder hosts them: each
// context is an unmapped plain-Xlib window that Vessa made, whose id (it fits 32 bits) is the
// context id, published only once the server has the window. The embedder reparents it into its
// canvas and maps it; Vessa selects no input on it (the embedder's input-only window over it takes
// every event) and only draws: each picture is painted with cairo into a pixmap that becomes the
// window's background, so the server repaints it by itself whenever it shows, and the window is
// resized to the picture's size. A window given back to the root (its host gone, the window
// process ended) is unmapped at once.
//
// One thread of its own owns the display connection; the service's thread hands it work. Calls
// may come from any one thread; `show` with `wait` returns once the server has the new picture,
// so that the picture is shown before the service says so.

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>

#include "picture.h"

namespace vessa_peer {

// Whether the window process hosts layers on a desktop: VESSA_EMBEDDER is "gtk", or it is unset
// (or empty) and the session has a display that opens.
bool uses_desktop(const std::optional<std::string>& embedder, bool display_opens);

class DesktopContexts {
public:
    using Picture = std::variant<picture::WindowContent, picture::PromptContent>;

    // The contexts on the desktop that `environment` names, when the window process uses one;
    // nothing when it does not (then contexts are plain numbers and nothing is drawn).
    static std::unique_ptr<DesktopContexts> open_if_used(const std::function<std::optional<std::string>(const char*)>& environment);
    // Opens `display` (as XOpenDisplay takes it); nothing when it does not open.
    static std::unique_ptr<DesktopContexts> open(const std::string& display);
    // Destroys every window it made and closes the display.
    ~DesktopContexts();
    DesktopContexts(const DesktopContexts&) = delete;
    DesktopContexts& operator=(const DesktopContexts&) = delete;

    // A new unmapped window of `width` × `height` pixels (at least 1 × 1); its id once the server
    // has it, or nothing when the server refused it.
    std::optional<std::uint32_t> create(std::uint32_t width, std::uint32_t height);
    // Paints `picture` at `width` × `height` into the context's window and resizes the window to
    // it. With `wait`, returns once the server has both; without, a later picture of the same
    // context may replace it before it is painted.
    void show(std::uint32_t context, std::uint32_t width, std::uint32_t height, Picture picture, bool wait);
    // Destroys the context's window; unknown contexts are passed over.
    void destroy(std::uint32_t context);
    // The size of each context's window as last asked for (made or shown), for checks; nothing
    // for a context that is not there.
    [[nodiscard]] std::optional<std::array<std::uint32_t, 2>> shown_size(std::uint32_t context);

private:
    struct Job {
        std::function<void()> work;
        std::optional<std::uint32_t> coalesce;  // a picture of this context, replaced by a later one
        std::uint64_t id = 0;                   // in the order posted
    };

    explicit DesktopContexts(void* display);
    void run();
    // Hands `work` to the display's thread; with `wait`, returns once it is done.
    void post(std::function<void()> work, bool wait, std::optional<std::uint32_t> coalesce = std::nullopt);
    void take_events();
    void paint(std::uint32_t context, std::uint32_t width, std::uint32_t height, const Picture& picture);

    void* display_;  // Display*, touched only on the display's thread after construction
    std::uint64_t root_ = 0;
    int wake_ = -1;  // an eventfd that wakes the display's thread
    std::map<std::uint32_t, std::array<std::uint32_t, 2>> windows_;  // the display thread's: sizes drawn

    std::mutex mutex_;
    std::condition_variable done_;
    std::deque<Job> jobs_;
    std::uint64_t posted_ = 0;
    std::uint64_t finished_ = 0;
    std::map<std::uint32_t, std::array<std::uint32_t, 2>> shown_;  // each context there; under the mutex
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace vessa_peer
