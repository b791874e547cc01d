#include "tour.h"

#include <fmt/format.h>

#include <algorithm>

#include "log.h"
#include "prompt_plays.h"
#include "service_plays.h"
#include "window_plays.h"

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
    auto window = open_window(stage.script, stage.session, config);
    if (!window) return tl::unexpected(window.error());
    stage.window = *window;
    if (auto ready = ready_to_resize(stage.script, stage.session, *window); !ready) return tl::unexpected(ready.error());
    const auto& seen = stage.script.service().session(stage.session)->windows.at(*window);
    return fmt::format("window {} is open, {}×{} pixels, showing layer context {}", *window, seen.metrics->width,
                       seen.metrics->height, seen.context);
}

// The window's view on the desktop, found by the user; an error says why the step is skipped.
tl::expected<std::uint64_t, std::string> tour_view(TourStage& stage) {
    if (!stage.window) return tl::unexpected(std::string("skipped, with no window"));
    if (stage.view) return *stage.view;
    auto user = stage.script.user();
    if (!user) return tl::unexpected(fmt::format("skipped, with no user ({})", user.error()));
    auto views = (*user)->views();
    if (!views) return tl::unexpected(views.error());
    if (views->size() != 1) return tl::unexpected(fmt::format("skipped, with {} views on the desktop", views->size()));
    stage.view = views->front();
    return *stage.view;
}

const WindowSeen* seen_window(TourStage& stage) {
    const auto* session = stage.script.service().session(stage.session);
    if (session == nullptr || !stage.window) return nullptr;
    auto found = session->windows.find(*stage.window);
    return found == session->windows.end() ? nullptr : &found->second;
}

// Waits until what the service knows of the tour's window (nothing once it is gone) satisfies
// `holds`: what the window process reported may still be on its way when the user's action is done.
tl::expected<void, std::string> until_seen(TourStage& stage, std::string_view what,
                                           const std::function<bool(const WindowSeen*)>& holds) {
    if (holds(seen_window(stage))) return {};
    return stage.script.heard(stage.session, what, [&](const messages::FromWindow&) { return holds(seen_window(stage)); })
        .map([](auto&&) {});
}

tl::expected<std::string, std::string> live_resize(TourStage& stage) {
    auto view = tour_view(stage);
    if (!view) return view.error();
    auto& service = stage.script.service();
    service.answers().draw_time = std::chrono::milliseconds(5);
    int fenced_before = seen_window(stage)->fenced_reports;
    std::vector<std::array<std::uint32_t, 2>> in_step;
    constexpr int steps = 5;
    auto resized = stage.script.serve_while([&]() -> tl::expected<void, std::string> {
        for (int step = 1; step <= steps; ++step) {
            if (auto r = (*stage.script.user())->resize(*view, 640 + 32 * step, 400 + 20 * step); !r) return r;
        }
        return {};
    });
    if (!resized) return tl::unexpected(resized.error());
    const auto* seen = seen_window(stage);
    if (seen == nullptr) return tl::unexpected(std::string("the window went away during the resize"));
    double ratio = seen->opened->metrics.device_pixel_ratio;
    int kept = 0;
    for (int step = 1; step <= steps; ++step) {
        std::array<std::uint32_t, 2> size{static_cast<std::uint32_t>((640 + 32 * step) * ratio),
                                          static_cast<std::uint32_t>((400 + 20 * step) * ratio)};
        if (std::find(seen->pictures.begin(), seen->pictures.end(), size) != seen->pictures.end()) ++kept;
    }
    return fmt::format("{} resize steps, each held by a fence until the picture of its size was drawn in 5 ms; {} of "
                       "{} pictures shown, the window now {}×{} pixels",
                       seen->fenced_reports - fenced_before, kept, steps, seen->metrics->width, seen->metrics->height);
}

tl::expected<std::string, std::string> moved(TourStage& stage) {
    auto view = tour_view(stage);
    if (!view) return view.error();
    auto done = stage.script.serve_while([&] { return (*stage.script.user())->move(*view, 200, 150); });
    if (!done) return tl::unexpected(done.error());
    auto reported = until_seen(stage, "the new frame", [](const WindowSeen* seen) {
        return seen && seen->frame && seen->frame->origin.x == 200 && seen->frame->origin.y == 150;
    });
    if (!reported) return tl::unexpected(reported.error());
    const auto* seen = seen_window(stage);
    return fmt::format("the window process reported the new frame: {}", messages::debug_form(*seen->frame));
}

tl::expected<std::string, std::string> minimised(TourStage& stage) {
    auto view = tour_view(stage);
    if (!view) return view.error();
    for (bool minimize : {true, false}) {
        auto done = stage.script.serve_while([&] { return (*stage.script.user())->minimize(*view, minimize); });
        if (!done) return tl::unexpected(done.error());
        auto reported = until_seen(stage, minimize ? "the window off the screen" : "the window back on the screen",
                                   [&](const WindowSeen* seen) {
                                       return seen && seen->presence && seen->presence->on_screen != minimize;
                                   });
        if (!reported) return tl::unexpected(reported.error());
    }
    return std::string("the program heard its window go off the screen and come back");
}

// A confirmation over the tour's window, and the prompt's view on the desktop beside the window's;
// an error says why the step is skipped or failed.
struct TourPrompt {
    std::uint64_t prompt = 0;
    std::uint64_t view = 0;
};
tl::expected<TourPrompt, std::string> tour_confirmation(TourStage& stage, std::uint64_t window_view, ConfirmationText text) {
    auto prompt = show_confirmation(stage.script, stage.session, std::move(text), {400, 160});
    if (!prompt) return tl::unexpected(prompt.error());
    auto views = (*stage.script.user())->views();
    if (!views) return tl::unexpected(views.error());
    std::erase(*views, window_view);
    if (views->size() != 1) return tl::unexpected(fmt::format("{} prompt windows on the desktop", views->size()));
    return TourPrompt{*prompt, views->front()};
}

tl::expected<std::string, std::string> prompt_by_keyboard(TourStage& stage) {
    auto view = tour_view(stage);
    if (!view) return view.error();
    auto shown = tour_confirmation(stage, *view, {.message = "Keep the notes of this tour?", .confirm = "Keep"});
    if (!shown) return tl::unexpected(shown.error());
    constexpr std::uint64_t return_physical = 0x70028;
    auto pressed = stage.script.serve_while(
        [&] { return (*stage.script.user())->press_key(shown->view, return_physical, return_key); });
    if (!pressed) return tl::unexpected(pressed.error());
    auto settled = prompt_settled(stage.script, stage.session, shown->prompt);
    if (!settled) return tl::unexpected(settled.error());
    if (*settled != Choice::Confirm) return tl::unexpected(std::string("Return did not choose the default button"));
    return fmt::format("prompt {} showed in a window of its own over the tour's window; Return chose \"Keep\", and Vessa "
                       "hid the prompt",
                       shown->prompt);
}

tl::expected<std::string, std::string> prompt_by_click(TourStage& stage) {
    auto view = tour_view(stage);
    if (!view) return view.error();
    auto shown = tour_confirmation(stage, *view,
                                   {.message = "Forget the tour's window position?", .confirm = "Forget", .cancel = "Keep it"});
    if (!shown) return tl::unexpected(shown.error());
    std::array<double, 2> at{};
    if (const auto* session = stage.script.service().session(stage.session)) {
        if (auto found = session->prompts.find(shown->prompt); found != session->prompts.end() && found->second.confirmation) {
            at = found->second.confirmation->centre_of(Choice::Cancel);
        }
    }
    auto clicked = stage.script.serve_while([&] { return (*stage.script.user())->click(shown->view, at[0], at[1]); });
    if (!clicked) return tl::unexpected(clicked.error());
    auto settled = prompt_settled(stage.script, stage.session, shown->prompt);
    if (!settled) return tl::unexpected(settled.error());
    if (*settled != Choice::Cancel) return tl::unexpected(std::string("the click did not choose \"Keep it\""));
    return fmt::format("the user clicked \"Keep it\" at {} {} of the prompt; Vessa heard the press and release there, "
                       "showed the pointing hand over the button, and hid the prompt",
                       at[0], at[1]);
}

tl::expected<std::string, std::string> closed_by_user(TourStage& stage) {
    auto view = tour_view(stage);
    if (!view) return view.error();
    auto done = stage.script.serve_while([&] { return (*stage.script.user())->close(*view); });
    if (!done) return tl::unexpected(done.error());
    auto closed = until_seen(stage, "the window's close", [](const WindowSeen* seen) { return seen == nullptr; });
    if (!closed) return tl::unexpected(closed.error());
    stage.window.reset();
    stage.view.reset();
    return "the close button asked Vessa, Vessa closed the window, and the window process said it is closed";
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

}  // namespace

std::vector<TourStep> tour_steps() {
    return {
        {"the handshake", "the window process said hello for its program; Vessa welcomes it", handshake},
        {"a window", "Vessa asks for a window whose content it renders into a layer context of its own", window},
        {"a live resize", "the user drags the window larger; each step waits until the program has drawn it",
         live_resize},
        {"a move", "the user moves the window", moved},
        {"minimised and restored", "the user minimises the window and brings it back", minimised},
        {"a file picked in a dialog", "the program asks for a file; the user picks one in the open dialog",
         tour_file_dialog},
        {"a prompt answered with the keyboard",
         "Vessa asks a question that it draws itself; the user presses Return", prompt_by_keyboard},
        {"a prompt answered with a click", "Vessa asks again; the user clicks the button that keeps things as they are",
         prompt_by_click},
        {"closed by the user", "the user clicks the window's close button; Vessa decides", closed_by_user},
        {"a file opened with the app", "the user opens a file with the program's app", opened_file},
        {"the user quits", "the user quits the app; the window process asks the program, which agrees", tour_quit},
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
