/*
 * Puts Vessa's menu entries into the platform's menus and sends the user's choices back over the
 * connection. Menu bar choices come through a handler on the application, installed separately
 * from the entries. A context menu opens in the view of its window and is answered by a task of
 * its own, or at once when nothing opened.
 */
#include "program_menus.h"

#include "log.h"
#include "logic/menu_entries.h"
#include "ui/platform.h"

namespace vessa_window {
namespace {

namespace messages = vessa_window_messages;
namespace from_window = messages::from_window;
namespace logic = vessa_program_window::logic;

constexpr const char* target = "vessa_window::program_menus";

// Sends the menu's one answer once the platform's menu has closed.
ui::Future<void> answer_when_closed(ui::OneShotReceiver<std::optional<std::uint32_t>> answer,
                                    std::shared_ptr<Connection> connection, std::uint64_t menu) {
    auto chosen = co_await std::move(answer);
    // Two kinds of absence become one: an answer that never came and an answer without a choice
    // both go out as none, while a chosen id 7 goes out as 7.
    connection->send(from_window::ContextMenuClosed{menu, chosen ? *chosen : std::nullopt});
}

}  // namespace

void send_menu_choices(ui::App& app, std::shared_ptr<Connection> connection) {
    app.on_menu_choice([connection = std::move(connection)](ui::App&, std::uint32_t id) {
        connection->send(from_window::MenuBarChosen{id});
    });
}

void show_menu_bar(ui::App& app, const std::vector<messages::MenuEntry>& entries) {
    auto* menu_bar = app.platform()->menu_bar();
    if (menu_bar == nullptr) {
        LOG_WARN(target, "the system has no menu bar in which to show the program's menu");
        return;
    }
    menu_bar->set_menu_bar(logic::platform_menu(entries));
}

void open_context_menu(ui::App& app, const ui::Entity<vessa_program_window::state::ViewWindows>& view_windows,
                       const std::shared_ptr<Connection>& connection, AskedContextMenu asked) {
    std::optional<ui::OneShotReceiver<std::optional<std::uint32_t>>> answer;
    const vessa_program_window::state::ShownWindow* shown = nullptr;
    // A window listed without a view counts as not shown, since the menu is opened by the view's
    // id.
    for (const auto& window : app.read(view_windows).shown()) {
        if (window.window == asked.window && window.view) shown = &window;
    }
    auto* menus = app.platform()->context_menus();
    if (shown != nullptr && menus != nullptr) {
        // Vessa says where in physical pixels; the platform takes logical points.
        double ratio = app.read(shown->shown_view).metrics().device_pixel_ratio;
        // At a ratio of 2, the physical position (300, 150) becomes the point (150, 75).
        ui::Point at{asked.at[0] / ratio, asked.at[1] / ratio};
        answer = menus->open(shown->view->id(), at, logic::platform_menu(asked.entries));
    }
    if (!answer) {
        connection->send(from_window::ContextMenuClosed{asked.menu, std::nullopt});
        return;
    }
    // Detached, so this call returns while the menu is still open; the task holds its own share of
    // the connection.
    app.spawn(answer_when_closed(*std::move(answer), connection, asked.menu)).detach();
}

}  // namespace vessa_window
