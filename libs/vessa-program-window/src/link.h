#pragma once

// The program as the program windows see it. The windows' state shows a program's windows with
// the UI framework but knows nothing of how the program is reached: it talks to the program only
// through a `ProgramLink` (one per program) and a `ViewLink` per shown window, which the window
// library implements over its connection to Vessa and a test implements as it likes. With each
// window request comes the program's `ProgramFace`: how its windows present themselves.
//
// Links are held by shared owners on the main thread; copies of a `shared_ptr` to a link are the
// link's clones, and two requests are for the same program when they hold the same link.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "from_window.h"
#include "handshake.h"
#include "shared_records.h"
#include "to_window.h"
#include "ui/channel.h"
#include "ui/completion.h"
#include "ui/executor.h"
#include "ui/geometry.h"
#include "ui/layers.h"

namespace vessa_program_window {

// How a platform that pins applications relaunches this one.
struct ProgramRelaunch {
    std::string command;
    std::string display_name;
    std::optional<std::vector<unsigned char>> icon;
    std::uint32_t icon_index = 0;
};

// An application identity for platforms that group windows by it; macOS has none.
struct ProgramIdentity {
    std::string id;
    std::optional<ProgramRelaunch> relaunch;
};

struct ProgramFace {
    std::string name;  // the default window title
    std::optional<ProgramIdentity> identity;
    std::shared_ptr<const ui::Image> image;  // the window icon; none when null
};

// The modifier keys held at a pointer event, each as (physical, logical) key code, in the order
// the keyboard state yields them.
using HeldModifiers = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

// One shown window as the program sees it. Every operation reports to the program; `key` also
// answers whether the program handled the key, and `metrics_changed` may hold the calling thread
// until the program has drawn the new size.
class ViewLink {
public:
    virtual ~ViewLink() = default;

    virtual void pointer(vessa_window_messages::PointerEvent event, const HeldModifiers& held) = 0;
    // True once the program handled the key; false when it did not, or the program went first.
    virtual ui::Future<bool> key(vessa_window_messages::KeyEvent event) = 0;
    virtual void focus(vessa_window_messages::ViewFocusEvent event) = 0;
    virtual void text_input_editing_value(vessa_window_messages::TextEditingValue value) = 0;
    virtual void text_input_action(vessa_window_messages::TextInputAction action) = 0;
    virtual void text_input_closed() = 0;
    virtual void copy() = 0;
    virtual void cut() = 0;
    virtual void paste() = 0;
    virtual void edit(vessa_window_messages::EditCommand command) = 0;
    virtual void close_requested() = 0;
    virtual void pop_route() = 0;
    virtual void metrics_changed(vessa_window_messages::Metrics metrics) = 0;
    virtual void screen_changed(std::optional<std::uint64_t> screen) = 0;
    virtual void presence_changed(vessa_window_messages::Presence presence) = 0;
    virtual void window_frame_changed(vessa_window_messages::Rect frame) = 0;
    virtual void window_maximized_changed(bool maximized) = 0;
    virtual void window_fullscreen_changed(bool fullscreen) = 0;
    virtual void title_bar_double_click_action_changed(std::optional<vessa_window_messages::TitleBarAction> action) = 0;
};

// The program as its windows see it.
class ProgramLink {
public:
    virtual ~ProgramLink() = default;

    // The program's name for logs and window titles.
    [[nodiscard]] virtual std::string name() const = 0;
    // Fires once, when the program's connection ends; its windows are then closed.
    [[nodiscard]] virtual ui::CompletionSignal ended() const = 0;
    // The window for the program's request `window` is shown in a view whose composition layer is
    // `layer`: its content, its calls (sent into `calls`) and its reports are to be connected.
    virtual std::shared_ptr<ViewLink> add_view(std::uint64_t window, std::shared_ptr<ui::CompositionLayer> layer,
                                               ui::Sender<vessa_window_messages::ViewCall> calls,
                                               vessa_window_messages::OpenedWindow opened) = 0;
    // No window could be made for the request `window`.
    virtual void window_refused(std::uint64_t window, vessa_window_messages::ViewError error) = 0;
    // The shown window `window` is gone.
    virtual void window_closed(std::uint64_t window) = 0;
};

}  // namespace vessa_program_window
