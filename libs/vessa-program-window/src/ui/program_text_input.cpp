/*
 * Carries the program's text-input calls to the platform's text-input service and sends what the
 * platform reports back through the window's view link. `open` stores the object in the handle
 * store and subscribes to the ShownView's call events, so each call arrives in `apply`, whose
 * SetClient case attaches a fresh Client to the service. In the other direction a Client resolves
 * the handle, checks that it still belongs to the current field and only then forwards. Both
 * directions share the connection, the current client and the editing value that the program set
 * last.
 */
#include "ui/program_text_input.h"

#include <variant>

#include "logic/text_input.h"
#include "ui/platform.h"

namespace vessa_program_window::ui_windows {
namespace {

namespace messages = vessa_window_messages;
namespace call = messages::text_input_call;
using Handle = ui::Handle<ProgramTextInput>;

// What the platform calls: it finds the text input by its handle, and nothing once it is closed.
class Client final : public ui::TextInputClient {
public:
    // The application is held weakly, so a client that outlives it does not keep it alive.
    Client(std::weak_ptr<ui::App> app, Handle handle) : app_(std::move(app)), handle_(handle) {}

    // Stays empty when the application is gone, the handle is stale or a later field's client has
    // taken over, just as when the program has set no value yet.
    std::optional<ui::EditingValue> current_editing_value() override {
        std::optional<ui::EditingValue> value;
        with([&](ui::App&, ProgramTextInput& input) {
            if (input.is_client(this)) value = input.current_editing_value();
        });
        return value;
    }
    void update_editing_value(const ui::EditingValue& value) override {
        with([&](ui::App& app, ProgramTextInput& input) {
            if (input.is_client(this)) input.update_editing_value(app, value);
        });
    }
    void perform_action(ui::TextInputAction action) override {
        with([&](ui::App& app, ProgramTextInput& input) {
            if (input.is_client(this)) input.perform_action(app, action);
        });
    }
    // A closing reported to an earlier field's client stops at the check; otherwise it would drop
    // the connection of the field that came after it.
    void connection_closed() override {
        with([&](ui::App& app, ProgramTextInput& input) {
            if (input.is_client(this)) input.connection_closed(app);
        });
    }

private:
    // Runs `use` with the application and the object, or does nothing when either is gone. The
    // locked pointer keeps the application alive until `use` returns.
    template <typename Use>
    void with(Use use) {
        auto app = app_.lock();
        if (!app) return;
        (void)app->handles().with(handle_, [&](ProgramTextInput& input) { use(*app, input); });
    }
    std::weak_ptr<ui::App> app_;
    Handle handle_;
};

}  // namespace

Handle ProgramTextInput::open(ui::App& app, ui::Entity<state::ShownView> view, std::weak_ptr<ui::BuildContext> canvas) {
    // `view` is copied here, not moved, because the subscription below still needs it.
    auto handle = app.handles().insert(ProgramTextInput(view, std::move(canvas)));
    // The subscription can only be made once the handle exists, so it is stored in the object in a
    // second step. It captures the handle, not a pointer, so an event after removal finds nothing.
    auto calls = app.subscribe<state::TextInputCallEvent>(
        view, [handle](ui::App& app, const ui::Entity<state::ShownView>&, const state::TextInputCallEvent& event) {
            (void)app.handles().with(handle, [&](ProgramTextInput& input) { input.apply(app, event.call); });
        });
    (void)app.handles().with(handle, [&](ProgramTextInput& input) {
        input.calls_ = std::move(calls);
        // `apply` gives this handle to each new Client, so it has to be set before the first
        // SetClient call.
        input.handle_ = handle;
    });
    return handle;
}

void ProgramTextInput::close(ui::App& app, Handle handle) {
    (void)app.handles().with(handle, [](ProgramTextInput& input) {
        // The connection is closed and the calls are ended while the object can still be reached;
        // the removal that follows makes the handle stale.
        input.clear_client();
        input.calls_.reset();
    });
    app.handles().remove(handle);
}

// A connection can be held and yet be detached. Calls that go through here are then dropped,
// although `has_client` still says true.
ui::TextInputConnection* ProgramTextInput::attached() const {
    return connection_ && connection_->attached() ? connection_.get() : nullptr;
}

std::shared_ptr<ViewLink> ProgramTextInput::link(ui::App& app) const { return app.read(view_).link(); }

void ProgramTextInput::apply(ui::App& app, const messages::TextInputCall& c) {
    std::visit(
        [&](const auto& given) {
            using C = std::decay_t<decltype(given)>;
            if constexpr (std::is_same_v<C, call::SetClient>) {
                // On a platform with no text-input service the call is dropped, and an earlier
                // client and connection stay as they were.
                auto* service = app.platform()->text_input();
                if (service == nullptr) return;
                auto configuration = logic::configuration_of(given.config, app.read(view_).view_id());
                // Each field gets a client of its own, so that what the platform says to an earlier
                // one (typing it had not delivered yet, say) never reaches the program as this one's.
                client_ = std::make_shared<Client>(app.weak_from_this(), handle_);
                // `client_` has been replaced by now, so `is_client` already turns the earlier
                // field's client away.
                connection_ = service->attach(client_, configuration);
            } else if constexpr (std::is_same_v<C, call::Show>) {
                if (auto* on = attached()) on->show();
            } else if constexpr (std::is_same_v<C, call::UpdateConfig>) {
                if (auto* on = attached()) on->update_config(logic::configuration_of(given.config, app.read(view_).view_id()));
            } else if constexpr (std::is_same_v<C, call::SetEditingState>) {
                // Kept even when nothing is attached, so that a client attached later can still
                // read it through `current_editing_value`.
                editing_value_ = logic::platform_value_of({given.text, given.selection, given.composing});
                if (auto* on = attached()) on->set_editing_state(*editing_value_);
            } else if constexpr (std::is_same_v<C, call::SetCaretRect>) {
                if (auto* on = attached()) on->set_caret_rect(canvas_rect(app, given.rect, *on));
            } else if constexpr (std::is_same_v<C, call::SetComposingRect>) {
                if (auto* on = attached()) on->set_composing_rect(canvas_rect(app, given.rect, *on));
            } else if constexpr (std::is_same_v<C, call::ClearClient>) {
                clear_client();
            } else {
                // This call goes through the view's host and not through the connection, so it
                // hides the input even when no field is attached. It does nothing once the
                // platform no longer has the view.
                auto view = app.platform()->view(app.read(view_).view_id());
                if (!view) return;
                if (auto* input = view->host().text_input()) input->hide();
            }
        },
        c);
}

void ProgramTextInput::clear_client() {
    // `connection_` is emptied before `close` runs, so a call that comes back meanwhile finds no
    // connection, and a second `clear_client` does nothing.
    if (auto connection = std::exchange(connection_, nullptr)) connection->close();
}

ui::Rect ProgramTextInput::canvas_rect(ui::App& app, const messages::PixelRect& rect,
                                       ui::TextInputConnection& connection) {
    if (auto canvas = canvas_.lock()) {
        auto size = canvas->size();
        auto transform = canvas->transform_to_root();
        if (size && transform) connection.set_editable_size_and_transform(*size, *transform);
    }
    // Only the view's pixel ratio is applied here: 20 physical pixels at a ratio of 2 become 10
    // points. The canvas's place is left to the transform given above.
    return logic::logical_rect_of(rect, app.read(view_).metrics().device_pixel_ratio);
}

void ProgramTextInput::update_editing_value(ui::App& app, const ui::EditingValue& value) {
    // The program answers with the value it keeps; until then the one it set stays.
    link(app)->text_input_editing_value(logic::program_value_of(value));
}

void ProgramTextInput::perform_action(ui::App& app, ui::TextInputAction action) {
    // The cast carries the bare number across, so both enumerations must give each action the same
    // value.
    link(app)->text_input_action(static_cast<messages::TextInputAction>(action));
}

// The platform has ended the connection itself, so it is told that the closing was received
// instead of being closed. The program hears of it even when no connection was held.
void ProgramTextInput::connection_closed(ui::App& app) {
    auto connection = std::exchange(connection_, nullptr);
    if (connection) connection->connection_closed_received();
    link(app)->text_input_closed();
}

}  // namespace vessa_program_window::ui_windows
