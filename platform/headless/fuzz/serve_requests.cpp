// The control channel's requests as a client's bytes bring them: the first line is a run's settings
// (as VESSA_HEADLESS_SETTINGS holds them), each further line one request, served against a desktop
// on which an application shows two windows, a text field, a menu bar, a context menu, a file
// dialog and a notification. Every request must be answered, an error with its reason, by an
// answer line that the client reads back as the same words; nothing may crash or hang.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "headless/control.h"
#include "headless/desktop.h"
#include "headless/embedder.h"
#include "requests.h"
#include "ui/app.h"
#include "ui/file_dialogs.h"
#include "ui/menus.h"
#include "ui/notifications.h"
#include "ui/platform.h"
#include "ui/shell.h"
#include "ui/text_input.h"

namespace {

using namespace headless;

struct Field : ui::TextInputClient {
    std::optional<ui::EditingValue> value = ui::EditingValue{"hello", 5, 5};
    std::optional<ui::EditingValue> current_editing_value() override { return value; }
    void update_editing_value(const ui::EditingValue& updated) override { value = updated; }
    void perform_action(ui::TextInputAction) override {}
    void connection_closed() override {}
};

ui::MenuEntry item(std::uint32_t id, std::string label) {
    ui::MenuItem item;
    item.id = id;
    item.label = std::move(label);
    return {item};
}

// What the application has open while the requests come; the answers it waits for are kept so
// that their dialogs and menus stay.
struct Run {
    explicit Run(Settings settings) : embedder(std::move(settings)), app(ui::App::create(embedder.platform())) {
        embedder.set_shell(std::make_unique<ui::Shell>(app));
        auto& platform = *embedder.platform();
        (void)platform.request_view({}, "first");
        (void)platform.request_view({}, "second");
        embedder.run_until_idle();
        auto views = embedder.desktop().views();
        ui::ViewId view = views.empty() ? 0 : views.front();
        if (auto* input = platform.text_input()) {
            connection = input->attach(field, {});
            connection->show();
        }
        if (auto* bar = platform.menu_bar()) {
            ui::MenuSubmenu file;
            file.id = 1;
            file.label = "File";
            file.children = {item(2, "Open"), {ui::MenuProvided{3, ui::ProvidedMenuItem::Quit, true}}};
            bar->set_menu_bar({{file}});
        }
        if (auto* menus = platform.context_menus()) context_menu = menus->open(view, {10, 10}, {item(4, "Copy")});
        if (auto* dialogs = platform.file_dialogs()) {
            dialog = dialogs->open_file(view != 0, view, {{{"Text", {"txt"}, {"text/plain"}}}, "/home", "Open", true});
        }
        if (auto* notifications = platform.notifications()) {
            posted = notifications->post({"n1", "Hello", "body", std::nullopt, {}, false});
        }
        embedder.run_until_idle();
    }

    Embedder embedder;
    std::shared_ptr<ui::App> app;
    std::shared_ptr<Field> field = std::make_shared<Field>();
    std::shared_ptr<ui::TextInputConnection> connection;
    std::optional<ui::OneShotReceiver<std::optional<std::uint32_t>>> context_menu;
    std::optional<ui::DialogAnswer<std::optional<ui::Pick>>> dialog;
    std::optional<ui::OneShotReceiver<ui::PostResult>> posted;
};

// Breaks the run so that the fuzzer reports the input that broke the rule.
void require(bool holds) {
    if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::size_t end = bytes.find('\n');
    std::string_view settings_line = bytes.substr(0, end);
    bytes = end == std::string_view::npos ? std::string_view() : bytes.substr(end + 1);

    auto settings = requests::configure_line(Settings{}, settings_line);
    if (!settings) require(!settings.error().empty());
    Run run(settings ? *std::move(settings) : Settings{});

    while (!bytes.empty()) {
        end = bytes.find('\n');
        std::string_view line = bytes.substr(0, end);
        bytes = end == std::string_view::npos ? std::string_view() : bytes.substr(end + 1);

        auto answerer = requests::serve_line(run.embedder.desktop(), line);
        run.embedder.run_until_idle();
        requests::Reply reply = answerer();
        requests::Words out{reply ? "ok" : "error"};
        if (reply) {
            out.insert(out.end(), reply->begin(), reply->end());
        } else {
            require(!reply.error().empty());
            out.push_back(reply.error());
        }
        std::string answer = control::line_of(out);
        require(answer.find('\n') == std::string::npos);
        auto read_back = control::words_of(answer);
        require(read_back.has_value() && *read_back == out);
    }
    return 0;
}
