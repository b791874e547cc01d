// The text input: one client at a time, as on a desktop. What the user types edits the
// platform's copy of the field's value and reaches the client on a later turn.

#include "platform.h"
#include "ui/editing.h"

namespace headless {

std::shared_ptr<ui::TextInputConnection> TextInputService::attach(std::shared_ptr<ui::TextInputClient> client,
                                                                  const ui::TextInputConfiguration& configuration) {
    current = std::make_shared<Connection>(state_, std::move(client));  // any earlier one is detached
    shown = TextInputState{};
    shown.attached = true;
    shown.configuration = configuration;
    return current;
}

TextInputService* TextInputService::Connection::service() const {
    auto state = state_.lock();
    if (!state) return nullptr;
    auto& service = state->platform->text_input_service();
    return service.current.get() == this ? &service : nullptr;
}

bool TextInputService::Connection::attached() const { return service() != nullptr; }

void TextInputService::Connection::show() {
    if (auto* on = service()) on->shown.shown = true;
}

void TextInputService::Connection::update_config(const ui::TextInputConfiguration& configuration) {
    if (auto* on = service()) on->shown.configuration = configuration;
}

void TextInputService::Connection::set_editing_state(const ui::EditingValue& value) {
    if (auto* on = service()) on->shown.editing_state = value;
}

void TextInputService::Connection::set_caret_rect(ui::Rect rect) {
    if (auto* on = service()) on->shown.caret_rect = rect;
}

void TextInputService::Connection::set_composing_rect(ui::Rect rect) {
    if (auto* on = service()) on->shown.composing_rect = rect;
}

void TextInputService::Connection::set_editable_size_and_transform(ui::Size size, const ui::Transform&) {
    if (auto* on = service()) on->shown.editable_size = size;
}

void TextInputService::Connection::close() {
    auto* on = service();
    if (on == nullptr) return;
    on->shown.attached = false;
    on->shown.shown = false;
    on->current.reset();  // the caller still holds this connection
}

void TextInputService::Connection::connection_closed_received() {
    if (auto state = state_.lock()) ++state->platform->text_input_service().closes_acknowledged;
}

namespace {

// What the attached field holds now, and how the platform gives it a change.
struct Editing {
    State& state;
    TextInputService& service;
    std::shared_ptr<TextInputService::Connection> connection;

    // The platform's copy of the field: what the program last set, with every edit the user
    // made since, as a desktop keeps it; the field's own value until the program set one, so
    // that keys typed faster than the program answers all arrive.
    [[nodiscard]] ui::EditingValue value() const {
        if (service.shown.editing_state) return *service.shown.editing_state;
        return connection->client()->current_editing_value().value_or(ui::EditingValue{});
    }
    void send(const ui::EditingValue& value) {
        service.shown.editing_state = value;
        state.executor->post([client = connection->client(), value] { client->update_editing_value(value); });
    }
};

std::optional<Editing> editing(State& state) {
    auto& service = state.platform->text_input_service();
    if (!service.current) return std::nullopt;
    return Editing{state, service, service.current};
}

}  // namespace

bool Desktop::type(std::string text) {
    auto field = editing(*state_);
    if (!field) return false;
    field->send(ui::replaced(field->value(), text, false));
    return true;
}

bool Desktop::compose(std::string text) {
    auto field = editing(*state_);
    if (!field) return false;
    field->send(ui::replaced(field->value(), text, true));
    return true;
}

void Desktop::input_method_key(ui::ViewId view, ui::KeyData key, std::string text, bool commit) {
    auto field = editing(*state_);
    if (!field || key.type == ui::KeyEventType::Up) {
        this->key(view, std::move(key));
        return;
    }
    state_->pressed_keys.insert(key.physical);
    state_->input_method_keys.insert(key.physical);
    field->send(ui::replaced(field->value(), text, !commit));
}

bool Desktop::commit_composition() {
    auto field = editing(*state_);
    if (!field) return false;
    auto value = field->value();
    if (value.composing_start < 0) return false;  // nothing is being composed
    value.composing_start = -1;
    value.composing_end = -1;
    field->send(value);
    return true;
}

bool Desktop::select(std::int32_t base, std::int32_t extent) {
    auto field = editing(*state_);
    if (!field) return false;
    auto value = field->value();
    std::int32_t length = ui::utf16_length(value.text);
    if (base < 0 || extent < 0 || base > length || extent > length) return false;
    value.selection_base = base;
    value.selection_extent = extent;
    value.selection_is_directional = base > extent;
    field->send(value);
    return true;
}

bool Desktop::perform_text_action(ui::TextInputAction action) {
    auto connection = state_->platform->text_input_service().current;
    if (!connection) return false;
    state_->executor->post([client = connection->client(), action] { client->perform_action(action); });
    return true;
}

bool Desktop::end_text_input() {
    auto& service = state_->platform->text_input_service();
    auto connection = std::exchange(service.current, nullptr);
    if (!connection) return false;
    service.shown.attached = false;
    service.shown.shown = false;
    state_->executor->post([client = connection->client()] { client->connection_closed(); });
    return true;
}

TextInputState Desktop::text_input() const {
    auto& service = state_->platform->text_input_service();
    TextInputState shown = service.shown;
    shown.closes_acknowledged = service.closes_acknowledged;
    return shown;
}

}  // namespace headless
