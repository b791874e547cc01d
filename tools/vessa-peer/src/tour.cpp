#include "tour.h"

#include <fmt/format.h>

#include "log.h"

namespace vessa_peer {
namespace {

namespace messages = vessa_window_messages;
namespace from_window = messages::from_window;

constexpr const char* target = "vessa_peer::tour";

tl::expected<std::string, std::string> handshake(TourStage& stage) {
    std::string name = display_name(stage.hello.program);
    if (!stage.script.service().welcome(stage.session, name)) {
        return tl::unexpected(std::string("the program's app did not take the welcome"));
    }
    return fmt::format("{} is welcomed as {}; from now on it talks to its own port in Vessa",
                       stage.hello.program.text(), vessa::log::quote_if_needed(name));
}

tl::expected<std::string, std::string> window(TourStage& stage) {
    messages::WindowConfig config;
    config.title = "A tour of Vessa";
    config.size = messages::Size{640, 400};
    auto window = stage.script.service().open_window(stage.session, config);
    if (!window) return tl::unexpected(std::string("the program's app did not take the window request"));
    auto answer = stage.script.heard(stage.session, "answer to the window request", [&](const messages::FromWindow& m) {
        auto* opened = std::get_if<from_window::WindowOpened>(&m);
        auto* refused = std::get_if<from_window::WindowRefused>(&m);
        return (opened && opened->window == *window) || (refused && refused->window == *window);
    });
    if (!answer) return tl::unexpected(answer.error());
    if (auto* refused = std::get_if<from_window::WindowRefused>(&*answer)) {
        if (std::holds_alternative<messages::view_error::Unsupported>(refused->error)) {
            return fmt::format("window {} is refused as unsupported: this window process shows no windows yet",
                               *window);
        }
        return fmt::format("window {} is refused: {}", *window, messages::debug_form(*answer));
    }
    const auto& metrics = std::get<from_window::WindowOpened>(*answer).opened.metrics;
    return fmt::format("window {} is open, {}×{} pixels, showing layer context {}", *window, metrics.width,
                       metrics.height, stage.script.service().session(stage.session)->windows.at(*window));
}

tl::expected<std::string, std::string> opened_file(TourStage& stage) {
    auto user = stage.script.user();
    if (!user) return fmt::format("skipped, with no user to open a file ({})", user.error());
    std::string path = stage.script.service().data_folder() + "/Tour notes.txt";
    if (auto opened = (*user)->open({path}); !opened) return tl::unexpected(opened.error());
    auto heard = stage.script.heard(stage.session, "the opened file", [&](const messages::FromWindow& m) {
        auto* opened = std::get_if<from_window::Opened>(&m);
        return opened && opened->request.files.size() == 1 && opened->request.files[0] == path;
    });
    if (!heard) return tl::unexpected(heard.error());
    return "the window process passed the file on to Vessa at once";
}

tl::expected<std::string, std::string> program_end(TourStage& stage) {
    if (!stage.script.service().end_program(stage.session)) {
        return tl::unexpected(std::string("the program's app did not take the end"));
    }
    if (auto gone = stage.script.gone(stage.session); !gone) return tl::unexpected(gone.error());
    return "the window process closed what it showed and quit";
}

}  // namespace

std::vector<TourStep> tour_steps() {
    return {
        {"the handshake", "the window process said hello for its program; Vessa welcomes it", handshake},
        {"a window", "Vessa asks for a window whose content it renders into a layer context of its own", window},
        {"a file opened with the app", "the user opens a file with the program's app", opened_file},
        {"the program's end", "the program ends, and with it the program's app", program_end},
    };
}

tl::expected<void, std::string> play_tour(Script& script) {
    LOG_INFO(target, "the tour waits for a program's app");
    auto said = script.hello();
    if (!said) return tl::unexpected(said.error());
    TourStage stage{script, said->session, said->hello};
    auto steps = tour_steps();
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const auto& step = steps[i];
        LOG_INFO(target, "tour step", vessa::log::display("step", fmt::format("{}/{}", i + 1, steps.size())),
                 vessa::log::display("title", step.title), vessa::log::display("shows", step.shows));
        auto outcome = step.play(stage);
        if (!outcome) {
            LOG_ERROR(target, "the tour step failed", vessa::log::display("title", step.title),
                      vessa::log::display("error", outcome.error()));
            return tl::unexpected(step.title + ": " + outcome.error());
        }
        LOG_INFO(target, "tour step done", vessa::log::display("title", step.title),
                 vessa::log::display("outcome", *outcome));
    }
    LOG_INFO(target, "the tour is over");
    return {};
}

}  // namespace vessa_peer
