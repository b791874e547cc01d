#include "desktop_contexts.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo-xlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "log.h"

namespace vessa_peer {
namespace {

constexpr const char* target = "vessa_peer::desktop";

// Larger pictures than this are drawn at this size: a size that a peer reports is not trusted
// with the X server's memory.
constexpr std::uint32_t largest_side = 8192;

std::uint32_t side(std::uint32_t value) { return std::clamp<std::uint32_t>(value, 1, largest_side); }

Display* as_display(void* display) { return static_cast<Display*>(display); }

// Requests about Vessa's own windows can still fail (the server is short of memory, say); such an
// error is logged and the service goes on, instead of Xlib's default of ending the process.
int note_error(Display* display, XErrorEvent* event) {
    char text[160] = {};
    XGetErrorText(display, event->error_code, text, sizeof text);
    LOG_WARN(target, "the X server refused a request", vessa::log::display("error", std::string(text)),
             vessa::log::display("request", static_cast<int>(event->request_code)),
             vessa::log::display("resource", event->resourceid));
    return 0;
}

}  // namespace

bool uses_desktop(const std::optional<std::string>& embedder, bool display_opens) {
    bool asks_for_desktop = !embedder || embedder->empty() || *embedder == "gtk";
    return asks_for_desktop && display_opens;
}

std::unique_ptr<DesktopContexts> DesktopContexts::open_if_used(
    const std::function<std::optional<std::string>(const char*)>& environment) {
    auto embedder = environment("VESSA_EMBEDDER");
    // Another embedder is asked for: the display is not even opened.
    if (!uses_desktop(embedder, true)) return nullptr;
    auto display = environment("DISPLAY");
    if (!display || display->empty()) return nullptr;
    return open(*display);
}

std::unique_ptr<DesktopContexts> DesktopContexts::open(const std::string& name) {
    Display* display = XOpenDisplay(name.c_str());
    if (display == nullptr) {
        LOG_INFO(target, "no display opens: Vessa draws nothing", vessa::log::display("display", name));
        return nullptr;
    }
    XSetErrorHandler(note_error);
    LOG_INFO(target, "Vessa draws its layer contexts on the desktop", vessa::log::display("display", name));
    return std::unique_ptr<DesktopContexts>(new DesktopContexts(display));
}

DesktopContexts::DesktopContexts(void* display) : display_(display) {
    Display* x = as_display(display_);
    root_ = DefaultRootWindow(x);
    // Windows given back to the root show up as the root's reparented children: Vessa watches the
    // root, never its own windows.
    XSelectInput(x, static_cast<Window>(root_), SubstructureNotifyMask);
    XSync(x, False);
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    thread_ = std::thread([this] { run(); });
}

DesktopContexts::~DesktopContexts() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    std::uint64_t one = 1;
    (void)!::write(wake_, &one, sizeof one);
    thread_.join();
    ::close(wake_);
}

void DesktopContexts::post(std::function<void()> work, bool wait, std::optional<std::uint32_t> coalesce) {
    std::unique_lock lock(mutex_);
    if (coalesce) {
        // A picture not yet painted is replaced by this one; only pictures that nobody waits for
        // are queued with a context to coalesce on.
        std::erase_if(jobs_, [&](const Job& job) { return job.coalesce == coalesce; });
    }
    std::uint64_t id = ++posted_;
    jobs_.push_back({std::move(work), wait ? std::nullopt : coalesce, id});
    std::uint64_t one = 1;
    (void)!::write(wake_, &one, sizeof one);
    if (wait) done_.wait(lock, [&] { return finished_ >= id; });
}

void DesktopContexts::run() {
    Display* x = as_display(display_);
    while (true) {
        pollfd fds[2] = {{ConnectionNumber(x), POLLIN, 0}, {wake_, POLLIN, 0}};
        if (XPending(x) == 0 && ::poll(fds, 2, -1) < 0 && errno != EINTR) break;
        std::uint64_t count = 0;
        (void)!::read(wake_, &count, sizeof count);
        take_events();
        while (true) {
            std::unique_lock lock(mutex_);
            if (jobs_.empty()) {
                finished_ = posted_;  // pictures replaced by later ones count as done
                done_.notify_all();
                break;
            }
            Job job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            job.work();
            lock.lock();
            finished_ = std::max(finished_, job.id);
            done_.notify_all();
        }
        std::lock_guard lock(mutex_);
        if (stopping_ && jobs_.empty()) break;
    }
    for (const auto& [window, size] : windows_) XDestroyWindow(x, window);
    windows_.clear();
    XCloseDisplay(x);
    std::lock_guard lock(mutex_);
    finished_ = posted_;
    done_.notify_all();
}

void DesktopContexts::take_events() {
    Display* x = as_display(display_);
    while (XPending(x) > 0) {
        XEvent event;
        XNextEvent(x, &event);
        Window window = 0;
        if (event.type == ReparentNotify && event.xreparent.parent == static_cast<Window>(root_)) {
            window = event.xreparent.window;
        } else if (event.type == MapNotify && event.xmap.event == static_cast<Window>(root_)) {
            window = event.xmap.window;
        }
        if (window == 0 || !windows_.contains(static_cast<std::uint32_t>(window))) continue;
        // Its host let it go, or the window process ended and the server gave it back mapped:
        // on the root it would show as a stray window.
        XWindowAttributes attributes;
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(x, window, &root, &parent, &children, &count) != 0 && children != nullptr) XFree(children);
        if (parent == static_cast<Window>(root_) && XGetWindowAttributes(x, window, &attributes) != 0 &&
            attributes.map_state != IsUnmapped) {
            LOG_INFO(target, "a layer context came back to the root: unmapped", vessa::log::display("context", window));
            XUnmapWindow(x, window);
            XFlush(x);
        }
    }
}

std::optional<std::uint32_t> DesktopContexts::create(std::uint32_t width, std::uint32_t height) {
    std::optional<std::uint32_t> made;
    post(
        [&] {
            Display* x = as_display(display_);
            XSetWindowAttributes attributes{};
            // Never managed as a window of its own, should it ever show on the root; no events.
            attributes.override_redirect = True;
            attributes.background_pixel = (picture::palette::paper.red << 16) | (picture::palette::paper.green << 8) |
                                          picture::palette::paper.blue;
            attributes.event_mask = NoEventMask;
            Window window = XCreateWindow(x, static_cast<Window>(root_), 0, 0, side(width), side(height), 0, CopyFromParent,
                                          InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel | CWEventMask,
                                          &attributes);
            // The id is published only once the server has the window.
            XSync(x, False);
            if (window == 0 || window > 0xffffffffu) return;
            windows_[static_cast<std::uint32_t>(window)] = {side(width), side(height)};
            made = static_cast<std::uint32_t>(window);
        },
        true);
    if (made) {
        std::lock_guard lock(mutex_);
        shown_[*made] = {side(width), side(height)};
    }
    return made;
}

void DesktopContexts::show(std::uint32_t context, std::uint32_t width, std::uint32_t height, Picture picture, bool wait) {
    {
        std::lock_guard lock(mutex_);
        // Only contexts that are still there have a picture.
        if (auto known = shown_.find(context); known != shown_.end()) known->second = {side(width), side(height)};
    }
    post([this, context, width, height, picture = std::move(picture)] { paint(context, width, height, picture); }, wait,
         context);
}

void DesktopContexts::paint(std::uint32_t context, std::uint32_t width, std::uint32_t height, const Picture& picture) {
    auto found = windows_.find(context);
    if (found == windows_.end()) return;
    Display* x = as_display(display_);
    Window window = context;
    std::uint32_t w = side(width), h = side(height);
    int screen = DefaultScreen(x);
    Pixmap pixmap = XCreatePixmap(x, window, w, h, static_cast<unsigned>(DefaultDepth(x, screen)));
    cairo_surface_t* surface = cairo_xlib_surface_create(x, pixmap, DefaultVisual(x, screen), static_cast<int>(w), static_cast<int>(h));
    cairo_t* cr = cairo_create(surface);
    if (const auto* content = std::get_if<picture::WindowContent>(&picture)) {
        picture::paint_window(cr, w, h, *content);
    } else {
        picture::paint_prompt(cr, w, h, std::get<picture::PromptContent>(picture));
    }
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
    // The picture becomes the window's ground: the server repaints it whenever the window shows.
    XResizeWindow(x, window, w, h);
    XSetWindowBackgroundPixmap(x, window, pixmap);
    XClearWindow(x, window);
    XFreePixmap(x, pixmap);
    XSync(x, False);
    found->second = {w, h};
}

void DesktopContexts::destroy(std::uint32_t context) {
    {
        std::lock_guard lock(mutex_);
        shown_.erase(context);
    }
    post(
        [this, context] {
            if (windows_.erase(context) == 0) return;
            Display* x = as_display(display_);
            XDestroyWindow(x, context);
            XFlush(x);
        },
        false);
}

std::optional<std::array<std::uint32_t, 2>> DesktopContexts::shown_size(std::uint32_t context) {
    std::lock_guard lock(mutex_);
    auto found = shown_.find(context);
    if (found == shown_.end()) return std::nullopt;
    return found->second;
}

}  // namespace vessa_peer
