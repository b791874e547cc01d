/*
 * Gives the UI layer its platform object and lets the run's settings decide which services that
 * object admits to having. A caller asks HeadlessPlatform for a service; the accessor looks up the
 * matching flag in services_ and returns the platform itself, one of its member objects, or null,
 * so callers have to test the pointer. The keyboard is the exception and is handed out without a
 * flag. Text input works in two steps: attach yields a Connection, and the service holds the
 * attached one in current together with the state it shows.
 */
#pragma once

// The headless platform and its services. Each service reaches the desktop's state weakly: the
// application may hold the platform longer than the embedder lives, and then nothing happens.

#include <memory>

#include "state.h"
#include "ui/platform.h"

namespace headless {

class HeadlessKeyboard final : public ui::Keyboard {
public:
    explicit HeadlessKeyboard(std::weak_ptr<State> state) : state_(std::move(state)) {}
    [[nodiscard]] std::vector<std::uint64_t> pressed_physical_keys() const override;
    [[nodiscard]] std::optional<std::uint64_t> logical_key_of(std::uint64_t physical) const override;

private:
    std::weak_ptr<State> state_;
};

// Stands for one fixed context, so id is the same for each instance. The ports themselves come
// from the function given at construction.
class LayerContextOfWindows final : public ui::LayerContext {
public:
    explicit LayerContextOfWindows(std::function<std::uint32_t()> fence_ports) : fence_ports_(std::move(fence_ports)) {}
    [[nodiscard]] std::uint32_t id() const override { return 1; }
    // Calling an empty std::function throws std::bad_function_call, so an empty one is answered
    // with 0 instead.
    std::uint32_t create_fence_port() override { return fence_ports_ ? fence_ports_() : 0; }

private:
    std::function<std::uint32_t()> fence_ports_;
};

class HeadlessScreens final : public ui::Screens {
public:
    explicit HeadlessScreens(std::weak_ptr<State> state) : state_(std::move(state)) {}
    [[nodiscard]] std::vector<ui::Screen> screens() const override;

private:
    std::weak_ptr<State> state_;
};

class TextInputService final : public ui::TextInput {
public:
    explicit TextInputService(std::weak_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<ui::TextInputConnection> attach(std::shared_ptr<ui::TextInputClient> client,
                                                    const ui::TextInputConfiguration& configuration) override;

    // Declared ahead of its definition because current needs the name. A shared_ptr may point to a
    // type that is still incomplete here, so the full class can follow the service.
    class Connection;
    // This is an owning pointer: the attached connection, and through it its client, stays alive
    // here even when the application lets go of its own pointer.
    std::shared_ptr<Connection> current;  // the attached connection, if any
    TextInputState shown;
    // Kept by the service and not by a connection, so the count is not lost when a connection goes
    // away.
    int closes_acknowledged = 0;

private:
    std::weak_ptr<State> state_;
};

class TextInputService::Connection final : public ui::TextInputConnection {
public:
    Connection(std::weak_ptr<State> state, std::shared_ptr<ui::TextInputClient> client)
        : state_(std::move(state)), client_(std::move(client)) {}

    [[nodiscard]] bool attached() const override;
    void show() override;
    void update_config(const ui::TextInputConfiguration& configuration) override;
    void set_editing_state(const ui::EditingValue& value) override;
    void set_caret_rect(ui::Rect rect) override;
    void set_composing_rect(ui::Rect rect) override;
    void set_editable_size_and_transform(ui::Size size, const ui::Transform& transform) override;
    void close() override;
    void connection_closed_received() override;

    // Refers to the connection's own member, so copy the pointer if the client must outlast the
    // connection.
    const std::shared_ptr<ui::TextInputClient>& client() const { return client_; }

private:
    // The service while this connection is the attached one; nothing otherwise.
    TextInputService* service() const;
    std::weak_ptr<State> state_;
    // Owning, unlike state_: the client lives at least as long as the connection. A client that
    // also owns its connection forms a cycle, which ends when one side lets go.
    std::shared_ptr<ui::TextInputClient> client_;
};

// The bases after ui::Platform are inherited privately, as is the default for a class. Outside
// code therefore cannot convert a HeadlessPlatform to ui::Compositor and the like; it has to go
// through the accessors below, and so through the flags.
class HeadlessPlatform final : public ui::Platform,
                               ui::Compositor,
                               ui::MenuBar,
                               ui::ContextMenus,
                               ui::FileDialogs,
                               ui::Notifications,
                               ui::NotificationPermission,
                               ui::NotificationReplies,
                               ui::NotificationScheduling,
                               ui::AppExit,
                               ui::AppControl,
                               ui::LayerHosting {
public:
    HeadlessPlatform(std::weak_ptr<State> state, const Settings& settings, std::shared_ptr<ui::Executor> executor);

    [[nodiscard]] std::string_view name() const override { return "headless"; }
    [[nodiscard]] const std::shared_ptr<ui::Executor>& executor() const override { return executor_; }
    tl::expected<ui::RequestId, ui::ViewError> request_view(const ui::WindowConfig& config,
                                                            std::string initial_data) override;
    [[nodiscard]] std::shared_ptr<ui::View> view(ui::ViewId id) const override;
    [[nodiscard]] std::vector<std::shared_ptr<ui::View>> views() const override;
    ui::Keyboard& keyboard() override { return keyboard_; }

    ui::Compositor* compositor() override { return offers(services_.compositor, this); }
    // Writes out the choice that offers makes for the others, with the same outcome: the member's
    // address or null.
    ui::TextInput* text_input() override { return services_.text_input ? &text_input_ : nullptr; }
    ui::MenuBar* menu_bar() override { return offers(services_.menu_bar, this); }
    ui::ContextMenus* context_menus() override { return offers(services_.context_menus, this); }
    ui::FileDialogs* file_dialogs() override { return offers(services_.file_dialogs, this); }
    ui::Notifications* notifications() override { return offers(services_.notifications, this); }
    ui::Screens* screens() override { return offers(services_.screens, &screens_); }
    ui::AppExit* app_exit() override { return offers(services_.app_exit, this); }
    ui::AppControl* app_control() override { return offers(services_.app_control, this); }
    ui::LayerHosting* layer_hosting() override { return offers(services_.layer_hosting, this); }

    // Ignores services_.text_input, unlike text_input(), and gives the concrete type, so current
    // and shown can be reached even when the service is not offered.
    TextInputService& text_input_service() { return text_input_; }

private:
    // Service is deduced from the pointer, such as HeadlessPlatform for this or HeadlessScreens
    // for &screens_. The accessor's return statement then converts it to the interface; for the
    // private bases that compiles because it happens inside a member. A null pointer stays null
    // through the conversion.
    template <typename Service>
    Service* offers(bool offered, Service* service) {
        return offered ? service : nullptr;
    }

    // Compositor
    std::shared_ptr<ui::CompositionLayer> make_layer(bool opaque) override;
    void layer_placed(const std::shared_ptr<ui::CompositionLayer>& layer,
                      const std::optional<ui::LayerPlace>& place) override;
    // MenuBar
    void set_menu_bar(const std::vector<ui::MenuEntry>& entries) override;
    bool perform_key_equivalent(const ui::KeyData& key) override;
    // ContextMenus
    std::optional<ui::OneShotReceiver<std::optional<std::uint32_t>>> open(
        ui::ViewId view, ui::Point at, const std::vector<ui::MenuEntry>& entries) override;
    // FileDialogs
    ui::DialogAnswer<std::optional<ui::Pick>> open_file(bool has_parent, ui::ViewId parent,
                                                        ui::OpenOptions options) override;
    ui::DialogAnswer<std::vector<ui::Pick>> open_files(bool has_parent, ui::ViewId parent,
                                                       ui::OpenOptions options) override;
    ui::DialogAnswer<std::optional<ui::Pick>> open_folder(bool has_parent, ui::ViewId parent,
                                                          ui::FolderOptions options) override;
    ui::DialogAnswer<std::optional<ui::Pick>> save_file(bool has_parent, ui::ViewId parent,
                                                        ui::SaveOptions options) override;
    // Notifications
    ui::OneShotReceiver<ui::PostResult> post(ui::Notification notification) override;
    void remove(const std::string& id) override;
    // This and the next two are reached through the pointer from notifications(), so two flags
    // must be on. With notification_permission on but notifications off, a caller gets no object
    // to ask.
    ui::NotificationPermission* permission() override { return offers(services_.notification_permission, this); }
    ui::NotificationReplies* replies() override { return offers(services_.notification_replies, this); }
    ui::NotificationScheduling* scheduling() override { return offers(services_.notification_scheduling, this); }
    ui::OneShotReceiver<ui::PermissionState> read() override;
    ui::OneShotReceiver<ui::PermissionState> request() override;
    ui::NotificationAction reply_action(std::string id, std::string label, std::string placeholder) override;
    ui::OneShotReceiver<ui::PostResult> schedule(ui::Notification notification,
                                                 std::chrono::system_clock::time_point at) override;
    // AppExit
    void quit() override;
    // AppControl
    void activate() override;
    [[nodiscard]] bool is_active() const override;
    std::int64_t request_user_attention(ui::AttentionKind kind) override;
    void cancel_user_attention_request(std::int64_t request) override;
    // LayerHosting
    void show_system_layer(const std::shared_ptr<ui::CompositionLayer>& layer,
                           const std::shared_ptr<ui::HostLayer>& host) override;

    // T is the shape of the answer: a vector of picks for several files, an optional pick
    // otherwise. The variant has one alternative for each options type; open-file and open-files
    // share OpenOptions, so kind is needed to tell them apart.
    template <typename T>
    ui::DialogAnswer<T> open_dialog(FileDialogKind kind, bool has_parent, ui::ViewId parent,
                                    std::variant<ui::OpenOptions, ui::FolderOptions, ui::SaveOptions> options);
    // Answers on a later turn, as the desktop's notification centre does.
    template <typename T>
    ui::OneShotReceiver<T> answer_later(T value);

    std::weak_ptr<State> state_;
    // Held by value, so changing some other Services object later does not alter what this
    // platform offers.
    Services services_;
    std::shared_ptr<ui::Executor> executor_;
    // This and the next two are parts of the platform, so the references and pointers that the
    // accessors hand out end with it.
    HeadlessKeyboard keyboard_;
    TextInputService text_input_;
    HeadlessScreens screens_;
    std::shared_ptr<LayerContextOfWindows> context_;
};

}  // namespace headless
