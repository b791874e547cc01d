#pragma once

// ToWindow: every message that the system service sends to a window process, with the calls it
// makes on program windows and prompts. Cases are in wire order.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "handshake.h"
#include "service_records.h"
#include "shared_records.h"
#include "wire.h"

namespace vessa_window_messages {

// A call on a program window's window.
namespace window_call {
using vessa_window_messages::operator==;
// Move and resize, animated over `duration` when given.
struct SetFrame {
    Rect frame;
    std::optional<Duration> duration;
    static constexpr auto wire = record("SetFrame", field("frame", &SetFrame::frame), field("duration", &SetFrame::duration));
};
struct SetTitle {
    std::string title;
    static constexpr auto wire = wrapper("SetTitle", &SetTitle::title);
};
struct Show {
    static constexpr auto wire = record("Show");
};
struct Hide {
    static constexpr auto wire = record("Hide");
};
struct Close {
    static constexpr auto wire = record("Close");
};
// The smallest content size; absent: none.
struct SetMinSize {
    std::optional<Size> size;
    static constexpr auto wire = wrapper("SetMinSize", &SetMinSize::size);
};
// The largest content size; absent: none.
struct SetMaxSize {
    std::optional<Size> size;
    static constexpr auto wire = wrapper("SetMaxSize", &SetMaxSize::size);
};
// Start moving the window with the pointer.
struct Drag {
    static constexpr auto wire = record("Drag");
};
struct SetMaximized {
    bool maximized = false;
    static constexpr auto wire = wrapper("SetMaximized", &SetMaximized::maximized);
};
struct SetMinimized {
    bool minimized = false;
    static constexpr auto wire = wrapper("SetMinimized", &SetMinimized::minimized);
};
// Enter or leave full screen, on the given screen when one is named.
struct SetFullscreen {
    bool fullscreen = false;
    std::optional<std::uint64_t> screen;
    static constexpr auto wire =
        record("SetFullscreen", field("fullscreen", &SetFullscreen::fullscreen), field("screen", &SetFullscreen::screen));
};
// Bring the window and the app to the front.
struct Activate {
    static constexpr auto wire = record("Activate");
};
}  // namespace window_call
using WindowCall =
    std::variant<window_call::SetFrame, window_call::SetTitle, window_call::Show, window_call::Hide, window_call::Close,
                 window_call::SetMinSize, window_call::SetMaxSize, window_call::Drag, window_call::SetMaximized,
                 window_call::SetMinimized, window_call::SetFullscreen, window_call::Activate>;

namespace text_input_call {
using vessa_window_messages::operator==;
// A text field takes input, configured so.
struct SetClient {
    TextInputConfiguration config;
    static constexpr auto wire = wrapper("SetClient", &SetClient::config);
};
struct Show {
    static constexpr auto wire = record("Show");
};
struct UpdateConfig {
    TextInputConfiguration config;
    static constexpr auto wire = wrapper("UpdateConfig", &UpdateConfig::config);
};
// The field's text and selection. Logs leave out the text.
struct SetEditingState {
    std::string text;
    std::optional<TextSelection> selection;
    std::optional<TextRange> composing;
    static constexpr auto wire = record("SetEditingState", field("text", &SetEditingState::text),
                                        field("selection", &SetEditingState::selection),
                                        field("composing", &SetEditingState::composing));
    void write_debug(std::string& out) const;
};
struct SetCaretRect {
    PixelRect rect;
    static constexpr auto wire = wrapper("SetCaretRect", &SetCaretRect::rect);
};
struct SetComposingRect {
    PixelRect rect;
    static constexpr auto wire = wrapper("SetComposingRect", &SetComposingRect::rect);
};
// No field takes input any more.
struct ClearClient {
    static constexpr auto wire = record("ClearClient");
};
struct Hide {
    static constexpr auto wire = record("Hide");
};
}  // namespace text_input_call
using TextInputCall =
    std::variant<text_input_call::SetClient, text_input_call::Show, text_input_call::UpdateConfig,
                 text_input_call::SetEditingState, text_input_call::SetCaretRect, text_input_call::SetComposingRect,
                 text_input_call::ClearClient, text_input_call::Hide>;

namespace system_bars_call {
using vessa_window_messages::operator==;
struct SetOverlayStyle {
    OverlayStyle style;
    static constexpr auto wire = wrapper("SetOverlayStyle", &SetOverlayStyle::style);
};
struct Hide {
    SystemBarsBehavior behavior = SystemBarsBehavior::ShowBarsBySwipe;
    static constexpr auto wire = wrapper("Hide", &Hide::behavior);
};
struct Show {
    static constexpr auto wire = record("Show");
};
}  // namespace system_bars_call
using SystemBarsCall = std::variant<system_bars_call::SetOverlayStyle, system_bars_call::Hide, system_bars_call::Show>;

// What the service asks of a program window's view.
namespace view_call {
using vessa_window_messages::operator==;
struct SetCursor {
    Cursor cursor = Cursor::Default;
    static constexpr auto wire = wrapper("SetCursor", &SetCursor::cursor);
};
// Move keyboard focus into or out of the view, in a direction.
struct RequestFocusChange {
    ViewFocusState state = ViewFocusState::Unfocused;
    ViewFocusDirection direction = ViewFocusDirection::Undefined;
    static constexpr auto wire = record("RequestFocusChange", field("state", &RequestFocusChange::state),
                                        field("direction", &RequestFocusChange::direction));
};
// Whether the program handles back navigation itself.
struct SetHandlesBack {
    bool handles = false;
    static constexpr auto wire = wrapper("SetHandlesBack", &SetHandlesBack::handles);
};
struct TextInput {
    TextInputCall call;
    static constexpr auto wire = wrapper("TextInput", &TextInput::call);
};
struct SystemBars {
    SystemBarsCall call;
    static constexpr auto wire = wrapper("SystemBars", &SystemBars::call);
};
struct Window {
    WindowCall call;
    static constexpr auto wire = wrapper("Window", &Window::call);
};
}  // namespace view_call
using ViewCall = std::variant<view_call::SetCursor, view_call::RequestFocusChange, view_call::SetHandlesBack,
                              view_call::TextInput, view_call::SystemBars, view_call::Window>;

// The cursor kinds of a prompt's window.
VESSA_WIRE_ENUM(PromptCursor, None, Basic, Click, Forbidden, Wait, Progress, ContextMenu, Help, Text, VerticalText, Cell,
                Precise, Move, Grab, Grabbing, NoDrop, Alias, Copy, Disappearing, AllScroll, ResizeLeftRight,
                ResizeUpDown, ResizeUpLeftDownRight, ResizeUpRightDownLeft, ResizeUp, ResizeDown, ResizeLeft,
                ResizeRight, ResizeUpLeft, ResizeUpRight, ResizeDownLeft, ResizeDownRight, ResizeColumn, ResizeRow,
                ZoomIn, ZoomOut)

// A call for one prompt's window.
namespace prompt_call {
using vessa_window_messages::operator==;
struct SetCursor {
    PromptCursor cursor = PromptCursor::Basic;
    static constexpr auto wire = wrapper("SetCursor", &SetCursor::cursor);
};
struct ChangeFocus {
    ViewFocusState state = ViewFocusState::Unfocused;
    ViewFocusDirection direction = ViewFocusDirection::Undefined;
    static constexpr auto wire =
        record("ChangeFocus", field("state", &ChangeFocus::state), field("direction", &ChangeFocus::direction));
};
// The prompt's content asks for this size: width, height.
struct ResizeDueToAutoResize {
    std::array<double, 2> size{};
    static constexpr auto wire = wrapper("ResizeDueToAutoResize", &ResizeDueToAutoResize::size);
};
}  // namespace prompt_call
using PromptCall = std::variant<prompt_call::SetCursor, prompt_call::ChangeFocus, prompt_call::ResizeDueToAutoResize>;

// The messages. Windows, prompts, menus, dialogs, posts and requests are numbered by the service
// and echoed in the answers; key numbers are the window process's own.
namespace to_window {
using vessa_window_messages::operator==;
// Case 0 is the Welcome record itself.
struct Refused {
    std::string reason;
    static constexpr auto wire = wrapper("Refused", &Refused::reason);
};
// Open a program window showing the given layers.
struct OpenWindow {
    std::uint64_t window = 0;
    WindowConfig config;
    HostedLayers layers;
    static constexpr auto wire = record("OpenWindow", field("window", &OpenWindow::window),
                                        field("config", &OpenWindow::config), field("layers", &OpenWindow::layers));
};
struct View {
    std::uint64_t window = 0;
    ViewCall call;
    static constexpr auto wire = record("View", field("window", &View::window), field("call", &View::call));
};
// Whether the program handled the key event sent with this key number.
struct KeyReplied {
    std::uint64_t key = 0;
    bool handled = false;
    static constexpr auto wire = record("KeyReplied", field("key", &KeyReplied::key), field("handled", &KeyReplied::handled));
};
struct ProgramEnded {
    static constexpr auto wire = record("ProgramEnded");
};
// Show a system-drawn prompt of the given size (width, height) with the given layers.
struct ShowPrompt {
    std::uint64_t prompt = 0;
    std::array<double, 2> size{};
    HostedLayers layers;
    static constexpr auto wire = record("ShowPrompt", field("prompt", &ShowPrompt::prompt),
                                        field("size", &ShowPrompt::size), field("layers", &ShowPrompt::layers));
};
struct Prompt {
    std::uint64_t prompt = 0;
    PromptCall call;
    static constexpr auto wire = record("Prompt", field("prompt", &Prompt::prompt), field("call", &Prompt::call));
};
struct HidePrompt {
    std::uint64_t prompt = 0;
    static constexpr auto wire = record("HidePrompt", field("prompt", &HidePrompt::prompt));
};
// Replace the application's menu bar.
struct SetMenuBar {
    std::vector<MenuEntry> entries;
    static constexpr auto wire = wrapper("SetMenuBar", &SetMenuBar::entries);
};
// Pop up a context menu in a program window at a point in physical pixels of its view.
struct ShowContextMenu {
    std::uint64_t menu = 0;
    std::uint64_t window = 0;
    std::array<double, 2> at{};
    std::vector<MenuEntry> entries;
    static constexpr auto wire =
        record("ShowContextMenu", field("menu", &ShowContextMenu::menu), field("window", &ShowContextMenu::window),
               field("at", &ShowContextMenu::at), field("entries", &ShowContextMenu::entries));
};
struct QuitAnswered {
    AppExitResponse response = AppExitResponse::Exit;
    static constexpr auto wire = wrapper("QuitAnswered", &QuitAnswered::response);
};
// Show a file dialog, attached to the program window `parent` when given.
struct OpenFileDialog {
    std::uint64_t dialog = 0;
    std::optional<std::uint64_t> parent;
    FileDialog kind;
    static constexpr auto wire = record("OpenFileDialog", field("dialog", &OpenFileDialog::dialog),
                                        field("parent", &OpenFileDialog::parent), field("kind", &OpenFileDialog::kind));
};
// Post a notification now, or schedule it for the wall-clock time `at`.
struct PostNotification {
    std::uint64_t post = 0;
    Notification notification;
    std::optional<SystemTime> at;
    static constexpr auto wire =
        record("PostNotification", field("post", &PostNotification::post),
               field("notification", &PostNotification::notification), field("at", &PostNotification::at));
};
struct RemoveNotification {
    std::string id;
    static constexpr auto wire = record("RemoveNotification", field("id", &RemoveNotification::id));
};
struct RequestNotificationPermission {
    std::uint64_t request = 0;
    static constexpr auto wire =
        record("RequestNotificationPermission", field("request", &RequestNotificationPermission::request));
};
// Report the permission state without asking.
struct ReadNotificationPermission {
    static constexpr auto wire = record("ReadNotificationPermission");
};
// The service has drawn a picture of this pixel size (width, height) for the window.
struct PictureShown {
    std::uint64_t window = 0;
    std::array<std::uint32_t, 2> size{};
    static constexpr auto wire = record("PictureShown", field("window", &PictureShown::window), field("size", &PictureShown::size));
};
// Close a file dialog that is still showing; it gets no answer.
struct CloseFileDialog {
    std::uint64_t dialog = 0;
    static constexpr auto wire = record("CloseFileDialog", field("dialog", &CloseFileDialog::dialog));
};
}  // namespace to_window
using ToWindow =
    std::variant<Welcome, to_window::Refused, to_window::OpenWindow, to_window::View, to_window::KeyReplied,
                 to_window::ProgramEnded, to_window::ShowPrompt, to_window::Prompt, to_window::HidePrompt,
                 to_window::SetMenuBar, to_window::ShowContextMenu, to_window::QuitAnswered, to_window::OpenFileDialog,
                 to_window::PostNotification, to_window::RemoveNotification, to_window::RequestNotificationPermission,
                 to_window::ReadNotificationPermission, to_window::PictureShown, to_window::CloseFileDialog>;

// The body of one transport message. Fails only with NotEncodable (a path that is not UTF-8, a
// time before 1970); the caller then sends nothing.
[[nodiscard]] tl::expected<Bytes, WireError> encode(const ToWindow& message);
// Reads a ToWindow from the start of `bytes`; what follows it is ignored.
[[nodiscard]] tl::expected<ToWindow, WireError> decode_to_window(std::span<const std::uint8_t> bytes);
// The message as logs show it, without the user's content.
[[nodiscard]] std::string debug_form(const ToWindow& message);
[[nodiscard]] bool wire_equal(const ToWindow& a, const ToWindow& b);

}  // namespace vessa_window_messages
