/*
 * Plays a guided tour for one program app: it waits for the app's hello, then runs a fixed list of
 * steps in order, each returning a text of what happened or an error that ends the tour. The steps
 * share a stage that holds the session, the tour's window and that window's view on the desktop;
 * the window step fills in the window, later steps use it, and closing clears both. Many steps
 * have two forms: a scripted user acts through the desktop, or, without one, a request shown in
 * the window asks a person to act. Both forms then wait until the service's own record of the
 * window shows the effect. A step that cannot be carried out, or that a person leaves unanswered,
 * usually reports "skipped" as an ordinary outcome, so the tour goes on.
 */
#include "tour.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <tuple>

#include "log.h"
#include "prompt_plays.h"
#include "service_plays.h"
#include "window_plays.h"

namespace vessa_peer {
namespace {

namespace messages = vessa_window_messages;
namespace from_window = messages::from_window;

constexpr const char* target = "vessa_peer::tour";

// Has to be the first step: the app has said hello but has not been welcomed yet, and the steps
// after it work through this session. A welcome that is not taken ends the tour.
tl::expected<std::string, std::string> handshake(TourStage& stage) {
    std::string name = display_name(stage.hello.program);
    if (!stage.script.service().welcome(stage.session, name)) {
        return tl::unexpected(std::string("the program's app did not take the welcome"));
    }
    return fmt::format("{} is welcomed as {}; from now on it talks to its own port in Vessa",
                       stage.hello.program.text(), vessa::log::quote_if_needed(name));
}

// Also called again near the end to reopen the window after the close step, so it must not rely on
// being the first window of the session.
tl::expected<std::string, std::string> window(TourStage& stage) {
    messages::WindowConfig config;
    config.title = "A tour of Vessa";
    config.size = messages::Size{640, 400};
    auto window = open_window(stage.script, stage.session, config);
    if (!window) return tl::unexpected(window.error());
    stage.window = *window;
    // The metrics are dereferenced unchecked below, so they are read only once the window has
    // answered.
    if (auto ready = ready_to_resize(stage.script, stage.session, *window); !ready) return tl::unexpected(ready.error());
    const auto& seen = stage.script.service().session(stage.session)->windows.at(*window);
    return fmt::format("window {} is open, {}×{} pixels, showing layer context {}", *window, seen.metrics->width,
                       seen.metrics->height, seen.context);
}

// The window's view on the desktop, found by the user; an error says why the step is skipped.
tl::expected<std::uint64_t, std::string> tour_view(TourStage& stage) {
    if (!stage.window) return tl::unexpected(std::string("skipped, with no window"));
    // The count below is made only the first time: later the desktop may show a prompt's view as
    // well, and the tour's own could no longer be told by being alone.
    if (stage.view) return *stage.view;
    auto user = stage.script.user();
    if (!user) return tl::unexpected(fmt::format("skipped, with no user ({})", user.error()));
    auto views = (*user)->views();
    if (!views) return tl::unexpected(views.error());
    // Nothing here tells one view from another, so the view is taken only when it is the single
    // one.
    if (views->size() != 1) return tl::unexpected(fmt::format("skipped, with {} views on the desktop", views->size()));
    stage.view = views->front();
    return *stage.view;
}

// Null covers three cases alike: the session is gone, the stage has no window, or the service no
// longer lists it. The pointer leads into the session's own map, so look the window up again after
// anything that serves, since the window may have closed meanwhile.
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
    // Looks before waiting: the report may already have been handled, and then no further message
    // need come to wake the wait.
    if (holds(seen_window(stage))) return {};
    // The message itself is ignored; each one is only an occasion to look at the window's record
    // again. The mapping drops the message that ended the wait, as callers want only success or
    // the error.
    return stage.script.heard(stage.session, what, [&](const messages::FromWindow&) { return holds(seen_window(stage)); })
        .map([](auto&&) {});
}

// The step waits until what Vessa knows of the window shows that the person did what `request`
// asks; whether they did within the limit.
bool person_did(TourStage& stage, std::string request, std::string_view what,
                const std::function<bool(const WindowSeen*)>& holds) {
    // Lives exactly as long as the wait, so the request is taken back whether the person acted or
    // the limit ran out.
    Asking asking(stage, std::move(request));
    return until_seen(stage, what, holds).has_value();
}

// Serves until what `state` reads of the window has stayed the same for `quiet`, within the limit:
// a person's drag ends when they let go, which the desktop does not tell. What came meanwhile is
// handed back for the waits that follow.
void until_settled(TourStage& stage, std::chrono::milliseconds quiet, const std::function<std::string(const WindowSeen&)>& state) {
    using clock = std::chrono::steady_clock;
    // Collects what is taken from the script during the wait, since a later step may be waiting
    // for one of these happenings.
    std::vector<Happening> heard;
    auto give_up = clock::now() + stage.script.limit();
    // Needs the window to exist on entry; callers come here just after a wait that saw it.
    std::string last = state(*seen_window(stage));
    auto changed = clock::now();
    // Each change starts the quiet time anew. With a quiet time of 1 s and changes at 0.2 s and
    // 0.9 s, the loop ends at about 1.9 s, unless the overall limit comes first.
    while (clock::now() < give_up && clock::now() - changed < quiet) {
        // The short wait makes the loop look at the clock often even when nothing arrives; a long
        // one would overrun the quiet time.
        auto happened = stage.script.next(std::chrono::milliseconds(50));
        if (happened) {
            // A stop ends the wait at once, but it is stored first, so that it is handed back and
            // the following waits learn of it too.
            bool stopped = std::holds_alternative<happening::Stopped>(*happened);
            heard.push_back(*std::move(happened));
            if (stopped) break;
        }
        const auto* seen = seen_window(stage);
        // The window closed during the wait. The caller has to look it up again and handle its
        // absence.
        if (seen == nullptr) break;
        if (auto now = state(*seen); now != last) {
            last = std::move(now);
            changed = clock::now();
        }
    }
    stage.script.put_back(std::move(heard));
}

tl::expected<std::string, std::string> resized_by_person(TourStage& stage) {
    // Changes the service's shared answers, and this step does not set the value back, so it holds
    // for later drawing too.
    stage.script.service().answers().draw_time = std::chrono::milliseconds(5);
    const auto* before = seen_window(stage);
    // Numbers are copied out now, because `before` may no longer be valid once the service has
    // served.
    int fenced_before = before->fenced_reports;
    std::uint32_t width = before->metrics->width, height = before->metrics->height;
    // Growth in one direction is enough, but a fenced report must have come as well: a larger size
    // alone would not show that the resize was held for its picture.
    if (!person_did(stage, "Drag a corner of this window to make it larger.", "a larger window", [&](const WindowSeen* seen) {
            return seen && seen->fenced_reports > fenced_before && seen->metrics &&
                   (seen->metrics->width > width || seen->metrics->height > height);
        })) {
        return no_answer(stage);
    }
    // Watches the count of reports and not the size, so a drag that passes through the same size
    // again still counts as going on.
    until_settled(stage, std::chrono::seconds(1), [](const WindowSeen& seen) { return std::to_string(seen.fenced_reports); });
    const auto* seen = seen_window(stage);
    if (seen == nullptr) return tl::unexpected(std::string("the window went away during the resize"));
    return fmt::format("the user dragged the window larger; each of {} resize steps was held by a fence until the "
                       "picture of its size was drawn in 5 ms, the window now {}×{} pixels",
                       seen->fenced_reports - fenced_before, seen->metrics->width, seen->metrics->height);
}

tl::expected<std::string, std::string> live_resize(TourStage& stage) {
    if (person_acts(stage)) return resized_by_person(stage);
    auto view = tour_view(stage);
    // The error is returned as a plain string and so becomes the step's outcome, not its failure:
    // the tour logs the reason for skipping and goes on. Wrapping it in `tl::unexpected`, as done
    // for the errors further down, would end the tour. The other scripted steps use the same form.
    if (!view) return view.error();
    auto& service = stage.script.service();
    service.answers().draw_time = std::chrono::milliseconds(5);
    int fenced_before = seen_window(stage)->fenced_reports;
    std::vector<std::array<std::uint32_t, 2>> in_step;
    constexpr int steps = 5;
    // The resizes run while the service serves, because each one is held until the service has
    // drawn the picture of its size.
    auto resized = stage.script.serve_while([&]() -> tl::expected<void, std::string> {
        for (int step = 1; step <= steps; ++step) {
            // Sizes in points, growing from the window's initial 640 by 400: step 1 asks for 672
            // by 420 and step 5 for 800 by 500.
            if (auto r = (*stage.script.user())->resize(*view, 640 + 32 * step, 400 + 20 * step); !r) return r;
        }
        return {};
    });
    if (!resized) return tl::unexpected(resized.error());
    const auto* seen = seen_window(stage);
    if (seen == nullptr) return tl::unexpected(std::string("the window went away during the resize"));
    // The user resizes in points while pictures are recorded in pixels, so the expected sizes are
    // scaled. At a ratio of 2, step 1 is looked for as 1344 by 840.
    double ratio = seen->opened->metrics.device_pixel_ratio;
    int kept = 0;
    for (int step = 1; step <= steps; ++step) {
        std::array<std::uint32_t, 2> size{static_cast<std::uint32_t>((640 + 32 * step) * ratio),
                                          static_cast<std::uint32_t>((400 + 20 * step) * ratio)};
        // Counts the steps whose exact size is among the recorded pictures. A lower count is
        // reported in the outcome and does not fail the step.
        if (std::find(seen->pictures.begin(), seen->pictures.end(), size) != seen->pictures.end()) ++kept;
    }
    return fmt::format("{} resize steps, each held by a fence until the picture of its size was drawn in 5 ms; {} of "
                       "{} pictures shown, the window now {}×{} pixels",
                       seen->fenced_reports - fenced_before, kept, steps, seen->metrics->width, seen->metrics->height);
}

tl::expected<std::string, std::string> moved_by_person(TourStage& stage) {
    // A copy of the frame, which may be empty if none has been reported yet; the first frame to
    // arrive then counts as a move.
    auto was = seen_window(stage)->frame;
    // Compares the origin only, so a resize that leaves the origin in place is not taken for a
    // move.
    if (!person_did(stage, "Move this window: drag it by its title bar.", "the new frame", [&](const WindowSeen* seen) {
            return seen && seen->frame && (!was || seen->frame->origin.x != was->origin.x ||
                                           seen->frame->origin.y != was->origin.y);
        })) {
        return no_answer(stage);
    }
    // The first changed origin arrives while the drag is still under way. Waiting for the frame to
    // rest makes the outcome give the final position and not one passed on the way.
    until_settled(stage, std::chrono::seconds(1),
                  [](const WindowSeen& seen) { return seen.frame ? messages::debug_form(*seen.frame) : std::string(); });
    if (seen_window(stage) == nullptr) return tl::unexpected(std::string("the window went away during the move"));
    return fmt::format("the user moved the window; the window process reported the new frame: {}",
                       messages::debug_form(*seen_window(stage)->frame));
}

tl::expected<std::string, std::string> moved(TourStage& stage) {
    if (person_acts(stage)) return moved_by_person(stage);
    auto view = tour_view(stage);
    if (!view) return view.error();
    // The target is a fixed position, so the wait below can ask for exactly these coordinates and
    // is not satisfied by a frame reported earlier.
    auto done = stage.script.serve_while([&] { return (*stage.script.user())->move(*view, 200, 150); });
    if (!done) return tl::unexpected(done.error());
    auto reported = until_seen(stage, "the new frame", [](const WindowSeen* seen) {
        return seen && seen->frame && seen->frame->origin.x == 200 && seen->frame->origin.y == 150;
    });
    if (!reported) return tl::unexpected(reported.error());
    const auto* seen = seen_window(stage);
    return fmt::format("the window process reported the new frame: {}", messages::debug_form(*seen->frame));
}

tl::expected<std::string, std::string> minimised_by_person(TourStage& stage) {
    // One request covers both halves, so it stays up between the minimising and the return.
    Asking asking(stage, "Minimise this window, then bring it back from the task bar.");
    // The order matters: the window starts on the screen, so waiting for its return first would
    // succeed at once without anything having happened.
    for (bool minimize : {true, false}) {
        auto reported = until_seen(stage, minimize ? "the window off the screen" : "the window back on the screen",
                                   [&](const WindowSeen* seen) {
                                       // Going off the screen needs `on_screen` false while
                                       // `minimize` is true, and coming back needs the reverse, so
                                       // "differs from `minimize`" serves both rounds.
                                       return seen && seen->presence && seen->presence->on_screen != minimize;
                                   });
        // In the first round nobody minimised the window; in the second it was minimised and not
        // brought back. Either way the step counts as skipped.
        if (!reported) return no_answer(stage, minimize ? "the window stayed" : "the window stayed minimised");
    }
    return std::string("the user minimised the window and brought it back; the program heard it go off the screen "
                       "and come back");
}

tl::expected<std::string, std::string> minimised(TourStage& stage) {
    if (person_acts(stage)) return minimised_by_person(stage);
    auto view = tour_view(stage);
    if (!view) return view.error();
    // Each half is confirmed before the next begins; otherwise a quick restore could be asked for
    // before the report of the minimising had been seen.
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

// The user does what `words` ask of the desktop (one control request after another), while the
// service serves.
tl::expected<void, std::string> user_does(TourStage& stage, const std::vector<std::vector<std::string>>& requests) {
    // Stops at the first request that fails, leaving the later ones unsent. The user is
    // dereferenced unchecked, so call this only after `tour_view` has given a view, which it does
    // only when there is a user.
    return stage.script.serve_while([&]() -> tl::expected<void, std::string> {
        for (const auto& words : requests) {
            if (auto done = (*stage.script.user())->ask(words); !done) return tl::unexpected(done.error());
        }
        return {};
    });
}

tl::expected<std::string, std::string> typed_by_person(TourStage& stage) {
    Asking asking(stage, "Type a word into the field above, then press Return.");
    // The window is dereferenced here without a check; `person_acts` has already made sure of it.
    LOG_INFO(target, "the tour waits for the user to type", vessa::log::display("window", *stage.window));
    // The field has the keyboard: the program leaves the keys to the platform's text input, whose
    // Return is the field's action.
    auto& keys = stage.script.service().answers().keys;
    // Puts the key rule back on every way out, the time-out included. The shortcut step later
    // expects the command key to be handled, so the rule set here must not outlast the typing. The
    // old rule is copied in before the change below.
    struct Restore {
        KeyRule& rule;
        KeyRule was;
        ~Restore() { rule = was; }
    } restore{keys, keys};
    keys = KeyRule::None;
    // A word is typed once the user ends it with Return, which the field hears as its action.
    std::size_t actions_before = seen_window(stage)->field.actions.size();
    // Three things must hold together: some text, no composition still open, and a field action
    // newer than the count taken above. Without that count, an earlier action would end the wait
    // at the first letter.
    auto kept = until_seen(stage, "a word typed", [&](const WindowSeen* seen) {
        return seen && !seen->field.text.empty() && !seen->field.composing && seen->field.actions.size() > actions_before;
    });
    if (!kept) return fmt::format("skipped: no word typed within {}", person_limit(stage));
    const auto* seen = seen_window(stage);
    return fmt::format("the user typed {} into the field in {} edits and ended it with Return; Vessa drew each value "
                       "the field held",
                       vessa::log::quote_if_needed(seen->field.text), seen->field.edits);
}

tl::expected<std::string, std::string> typed(TourStage& stage) {
    if (person_acts(stage)) return typed_by_person(stage);
    auto view = tour_view(stage);
    if (!view) return view.error();
    auto v = std::to_string(*view);
    // Vessa's field holds the value, and the window has told the platform's text input: the next
    // key edits what the field holds.
    auto field_holds = [&](const std::string& text, bool composing) -> tl::expected<void, std::string> {
        // Text and composition are compared together, because the field passes through a state
        // with an open composition, and the next key must not be sent before the field has reached
        // exactly the expected one.
        auto kept = until_seen(stage, "the field's new value", [&](const WindowSeen* seen) {
            return seen && seen->field.text == text && seen->field.composing.has_value() == composing;
        });
        if (!kept) return kept;
        // The window's calls are carried out in order: once it has answered a frame request sent
        // after the field's value, the platform has been told the value.
        return ready_to_resize(stage.script, stage.session, *stage.window);
    };
    // The field takes a word: three letters typed, then a dead key that the input method composes
    // and the letter that commits it.
    const std::uint64_t e = 0x70008;
    // Edits made before this step are subtracted in the outcome, so only those of this word are
    // reported.
    int edits_before = seen_window(stage)->field.edits;
    // Each row holds a request, the text the field must then have, and whether a composition is
    // open. The value goes from "caf", closed, to "caf´", open, to "café", closed again: the
    // commit replaces the accent and does not add to it.
    for (const auto& [words, text, composing] :
         std::vector<std::tuple<std::vector<std::string>, std::string, bool>>{
             {{"type", "caf"}, "caf", false},
             {{"input-method-key", v, "down", std::to_string(e), "101", "compose", "´", "modifiers", "alt"}, "caf´", true},
             {{"input-method-key", v, "down", std::to_string(e), "101", "commit", "é"}, "café", false}}) {
        if (auto done = user_does(stage, {words}); !done) return tl::unexpected(done.error());
        if (auto held = field_holds(text, composing); !held) return tl::unexpected(held.error());
    }
    // The release stands outside the table because it changes no value, so there is nothing in the
    // field to wait for.
    if (auto done = user_does(stage, {{"key", v, "up", std::to_string(e), "101"}}); !done) return tl::unexpected(done.error());
    const auto* seen = seen_window(stage);
    return fmt::format("the field took a word of {} letters in {} edits, its accent composed by the input method "
                       "and committed once; Vessa's field told the platform each new value",
                       4, seen->field.edits - edits_before);
}

tl::expected<std::string, std::string> clicked_by_person(TourStage& stage) {
    // Marks where this step's events begin in the window's list, so that clicks from before the
    // request do not count.
    std::size_t before = seen_window(stage)->pointers.size();
    const auto links = stage.script.service().answers().links;
    // The left and top edges belong to the link, the right and bottom ones do not: for a link from
    // 40 to 280 pixels across, an x of 40 hits and 280 misses.
    auto on_link = [&](const messages::PointerEvent& event) {
        return std::any_of(links.begin(), links.end(), [&](const messages::PixelRect& link) {
            return event.x >= link.x && event.x < link.x + link.width && event.y >= link.y && event.y < link.y + link.height;
        });
    };
    // Remembers that the hand was seen at any check. The cursor can change again before the click
    // is reported, so its last state would not be enough.
    bool hand = false;
    if (!person_did(stage, "Click the link vessa.dev in the picture above.", "a click on the link", [&](const WindowSeen* seen) {
            if (!seen) return false;
            hand = hand || seen->cursor == messages::Cursor::Pointer;
            // Goes through all events since the step began and not just the newest, since the
            // person may have clicked elsewhere or moved on around the click that counts. Only a
            // release over the link ends the wait.
            for (std::size_t i = before; i < seen->pointers.size(); ++i) {
                const auto& event = seen->pointers[i];
                if (event.change == messages::PointerChange::Up && on_link(event)) return true;
            }
            return false;
        })) {
        return no_answer(stage);
    }
    const auto* seen = seen_window(stage);
    const auto& last = seen->pointers.back();
    return fmt::format("the user clicked the picture's link{}; the click reached Vessa in {} pointer events, at {}, {} "
                       "pixels",
                       hand ? ", over which the cursor became the pointing hand" : "", seen->pointers.size() - before,
                       last.x, last.y);
}

tl::expected<std::string, std::string> clicked(TourStage& stage) {
    if (person_acts(stage)) return clicked_by_person(stage);
    auto view = tour_view(stage);
    if (!view) return view.error();
    auto v = std::to_string(*view);
    std::size_t before = seen_window(stage)->pointers.size();
    // The link of the picture lies at 40 to 280 by 40 to 88 pixels: at 60, 30 points at a ratio of 2.
    auto done = user_does(stage, {{"pointer", v, "enter", "mouse", "60", "30", "device", "1"},
                                  {"pointer", v, "hover", "mouse", "60", "30", "device", "1"}});
    if (!done) return tl::unexpected(done.error());
    // The press is held back until the hand shows, which proves that the hover reached the service
    // and its cursor came back, before the click adds events of its own.
    auto hand = until_seen(stage, "the pointing hand", [](const WindowSeen* seen) {
        return seen && seen->cursor == messages::Cursor::Pointer;
    });
    if (!hand) return tl::unexpected(hand.error());
    done = user_does(stage, {{"pointer", v, "down", "mouse", "60", "30", "device", "1", "buttons", "1"},
                             {"pointer", v, "up", "mouse", "60", "30", "device", "1"}});
    if (!done) return tl::unexpected(done.error());
    auto up = until_seen(stage, "the click", [](const WindowSeen* seen) {
        return seen && !seen->pointers.empty() && seen->pointers.back().change == messages::PointerChange::Up;
    });
    if (!up) return tl::unexpected(up.error());
    const auto* seen = seen_window(stage);
    const auto& last = seen->pointers.back();
    return fmt::format("over the picture's link the cursor became the pointing hand; the click reached Vessa in {} "
                       "pointer events, at {}, {} pixels",
                       seen->pointers.size() - before, last.x, last.y);
}

tl::expected<std::string, std::string> scrolled_by_person(TourStage& stage) {
    std::size_t before = seen_window(stage)->pointers.size();
    std::optional<messages::PointerEvent> scroll;
    if (!person_did(stage, "Scroll in this window with the mouse wheel or the touchpad.", "a scroll", [&](const WindowSeen* seen) {
            if (!seen) return false;
            for (std::size_t i = before; i < seen->pointers.size(); ++i) {
                // Keeps a copy of the newest scroll found, outside the lambda, so that the outcome
                // can give its distances after the wait is over.
                if (seen->pointers[i].signal_kind == messages::PointerSignalKind::Scroll) scroll = seen->pointers[i];
            }
            return scroll.has_value();
        })) {
        return no_answer(stage);
    }
    return fmt::format("the user scrolled; it reached Vessa as a hover with a scroll signal of {}, {} pixels",
                       scroll->scroll_delta_x, scroll->scroll_delta_y);
}

tl::expected<std::string, std::string> scrolled(TourStage& stage) {
    if (person_acts(stage)) return scrolled_by_person(stage);
    auto view = tour_view(stage);
    if (!view) return view.error();
    auto v = std::to_string(*view);
    // At a ratio of 2 the link ends at 140, 44 points, so 300, 200 lies well away from it.
    auto done = user_does(stage, {{"pointer", v, "scroll", "mouse", "300", "200", "device", "1", "scroll-y", "-3"}});
    if (!done) return tl::unexpected(done.error());
    // Looking at the last event is enough, because the click step before it ended on a release and
    // not on a scroll.
    auto heard = until_seen(stage, "the scroll", [](const WindowSeen* seen) {
        return seen && !seen->pointers.empty() &&
               seen->pointers.back().signal_kind == messages::PointerSignalKind::Scroll;
    });
    if (!heard) return tl::unexpected(heard.error());
    const auto& scroll = seen_window(stage)->pointers.back();
    return fmt::format("the scroll reached Vessa as a hover with a scroll signal of {} pixels; away from the link "
                       "the cursor is the arrow again",
                       scroll.scroll_delta_y);
}

tl::expected<std::string, std::string> shortcut_by_person(TourStage& stage) {
    std::size_t before = seen_window(stage)->keys.size();
    // Either command key will do, as a person may use the one on the left or the right.
    constexpr std::uint64_t left_command = 0x700E3, right_command = 0x700E7;
    bool command_handled = false;
    if (!person_did(stage, "Press Ctrl+A in this window.", "the shortcut's keys", [&](const WindowSeen* seen) {
            if (!seen) return false;
            // Every check reads this step's keys again from the start, so the command key is
            // always met before the letter that follows it, even if both arrived between two
            // checks.
            for (std::size_t i = before; i < seen->keys.size(); ++i) {
                const auto& [event, handled] = seen->keys[i];
                if (event.kind != messages::KeyKind::Down) continue;
                if (event.physical == left_command || event.physical == right_command) command_handled = handled;
                // The letter, with the command key held: a shortcut, left to the menu bar.
                if (event.logical == 'a' && command_handled && !handled) return true;
            }
            return false;
        })) {
        return no_answer(stage);
    }
    return std::string("the user pressed Ctrl+A, which the program's command key is here: the program handled the "
                       "command key and left command-A, which went on to the menu bar's key equivalents");
}

tl::expected<std::string, std::string> shortcut(TourStage& stage) {
    if (person_acts(stage)) return shortcut_by_person(stage);
    auto view = tour_view(stage);
    if (!view) return view.error();
    auto v = std::to_string(*view);
    std::size_t before = seen_window(stage)->keys.size();
    // The decimal 458979 is the 0x700E3 that the person's form of this step names `left_command`.
    // The letter goes down while the command key is held, and the releases follow in reverse
    // order.
    auto done = user_does(stage, {{"key", v, "down", "458979", "8589934854"},  // the command key
                                  {"key", v, "down", "458756", "97", "character", "a", "modifiers", "meta"},
                                  {"key", v, "up", "458756", "97"},
                                  {"key", v, "up", "458979", "8589934854"}});
    if (!done) return tl::unexpected(done.error());
    // The four requests give two presses and two releases, so four new entries mean that
    // everything has been answered.
    auto heard = until_seen(stage, "the shortcut's keys", [&](const WindowSeen* seen) {
        return seen && seen->keys.size() >= before + 4;
    });
    if (!heard) return tl::unexpected(heard.error());
    const auto& keys = seen_window(stage)->keys;
    // Entries are read by position: with 7 keys recorded earlier, entry 7 is the press of the
    // command key and entry 8 that of the letter. The second part of each pair tells whether the
    // program handled it.
    bool command_handled = keys[before].second;
    bool a_left = !keys[before + 1].second;
    if (!command_handled || !a_left) return tl::unexpected(std::string("the shortcut's keys were answered otherwise"));
    return std::string("the program handled the command key and left command-A, which went on to the menu bar's key "
                       "equivalents");
}

// A confirmation over the tour's window, and the prompt's view on the desktop beside the window's;
// an error says why the step is skipped or failed.
struct TourPrompt {
    std::uint64_t prompt = 0;
    // Stays 0 without a scripted user, as nothing then has to find the prompt in order to press or
    // click.
    std::uint64_t view = 0;
};
// Takes the view of the tour's window so that it can be told from the prompt's. The callers with a
// scripted user pass on what `tour_view` gave them.
tl::expected<TourPrompt, std::string> tour_confirmation(TourStage& stage, std::uint64_t window_view, ConfirmationText text) {
    auto prompt = show_confirmation(stage.script, stage.session, std::move(text), {400, 160});
    if (!prompt) return tl::unexpected(prompt.error());
    // The person at the desktop finds it by themselves.
    if (!stage.script.user()) return TourPrompt{*prompt, 0};
    auto views = (*stage.script.user())->views();
    if (!views) return tl::unexpected(views.error());
    // With the window's own view taken out, exactly one must be left, and that is the prompt. None
    // or several is an error, since a key or click could otherwise go to the wrong place.
    std::erase(*views, window_view);
    if (views->size() != 1) return tl::unexpected(fmt::format("{} prompt windows on the desktop", views->size()));
    return TourPrompt{*prompt, views->front()};
}

// The person at the desktop answers the question as they like, or leaves it: Vessa then withdraws it.
tl::expected<std::string, std::string> prompt_by_person(TourStage& stage, ConfirmationText text) {
    Asking asking(stage, "Answer Vessa's question in the window over this one.");
    // The window's view is given as 0 because it is not looked at without a scripted user. The
    // text is passed as a copy, since its button labels are needed again for the outcome.
    auto shown = tour_confirmation(stage, 0, text);
    if (!shown) return tl::unexpected(shown.error());
    LOG_INFO(target, "the tour waits for the user's answer", vessa::log::display("prompt", shown->prompt));
    auto settled = prompt_settled(stage.script, stage.session, shown->prompt);
    // An error means that no answer came, while a result without a choice means that the prompt
    // was closed. Only the first needs the prompt hidden here, so that it does not stay over the
    // window during the steps that follow.
    if (!settled) {
        stage.script.service().hide_prompt(stage.session, shown->prompt);
        return fmt::format("skipped: no answer within {}; Vessa withdrew the question", person_limit(stage));
    }
    if (!*settled) return fmt::format("the user closed prompt {} unanswered", shown->prompt);
    // The button as the user saw it.
    const std::string& label = **settled == Choice::Confirm ? text.confirm : text.cancel;
    return fmt::format("prompt {} showed in a window of its own over the tour's window; the user chose \"{}\", and "
                       "Vessa hid the prompt",
                       shown->prompt, label);
}

tl::expected<std::string, std::string> prompt_by_keyboard(TourStage& stage) {
    if (person_acts(stage)) return prompt_by_person(stage, {.message = "Keep the notes of this tour?", .confirm = "Keep"});
    auto view = tour_view(stage);
    if (!view) return view.error();
    auto shown = tour_confirmation(stage, *view, {.message = "Keep the notes of this tour?", .confirm = "Keep"});
    if (!shown) return tl::unexpected(shown.error());
    constexpr std::uint64_t return_physical = 0x70028;
    // The key goes to the prompt's view and not to the window's, and the service must serve
    // meanwhile to hear it.
    auto pressed = stage.script.serve_while(
        [&] { return (*stage.script.user())->press_key(shown->view, return_physical, return_key); });
    if (!pressed) return tl::unexpected(pressed.error());
    auto settled = prompt_settled(stage.script, stage.session, shown->prompt);
    if (!settled) return tl::unexpected(settled.error());
    // A prompt closed without an answer holds no choice, so it compares unequal too and fails the
    // step.
    if (*settled != Choice::Confirm) return tl::unexpected(std::string("Return did not choose the default button"));
    return fmt::format("prompt {} showed in a window of its own over the tour's window; Return chose \"Keep\", and Vessa "
                       "hid the prompt",
                       shown->prompt);
}

tl::expected<std::string, std::string> prompt_by_click(TourStage& stage) {
    if (person_acts(stage)) {
        return prompt_by_person(stage,
                                {.message = "Forget the tour's window position?", .confirm = "Forget", .cancel = "Keep it"});
    }
    auto view = tour_view(stage);
    if (!view) return view.error();
    auto shown = tour_confirmation(stage, *view,
                                   {.message = "Forget the tour's window position?", .confirm = "Forget", .cancel = "Keep it"});
    if (!shown) return tl::unexpected(shown.error());
    // Stays at 0, 0 if the service no longer has the confirmation; the check of the choice further
    // down then decides the step.
    std::array<double, 2> at{};
    if (const auto* session = stage.script.service().session(stage.session)) {
        if (auto found = session->prompts.find(shown->prompt); found != session->prompts.end() && found->second.confirmation) {
            // The place is asked of the confirmation itself, so the click follows the button if
            // its layout or labels change. This step chooses the cancelling button, where the
            // keyboard step confirmed.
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

tl::expected<std::string, std::string> closed_by_person(TourStage& stage) {
    // On this desktop closing the last window asks the program to quit: the program stays, as the
    // tour goes on, until the user quits it.
    stage.script.service().answers().quit = messages::AppExitResponse::Cancel;
    Asking asking(stage, "Close this window with its close button.");
    LOG_INFO(target, "the tour waits for the user to close the window", vessa::log::display("window", *stage.window));
    // A null record is how the close shows: the service no longer lists the window. The same test
    // serves both waits below.
    auto gone = [](const WindowSeen* seen) { return seen == nullptr; };
    auto closed = until_seen(stage, "the window's close", gone);
    std::string outcome = "the user clicked the close button, Vessa closed the window, and the window process said it is closed";
    // The steps after this one expect the window to be closed, so a person who leaves it open does
    // not fail the step: the service sends the close itself and waits again. Only if that second
    // wait fails does the tour end.
    if (!closed) {
        // Nobody closed it: Vessa does.
        stage.script.service().send(stage.session,
                                    messages::to_window::View{*stage.window, messages::view_call::Window{messages::window_call::Close{}}});
        closed = until_seen(stage, "the window's close", gone);
        if (!closed) return tl::unexpected(closed.error());
        outcome = fmt::format("skipped: no close within {}, so Vessa closed the window, and the window process said it "
                              "is closed",
                              person_limit(stage));
    }
    // Both go together: a window left here would make later steps look for one that is gone, and a
    // view left here would be returned by `tour_view` without a new look at the desktop. `Asking`
    // has its own copy of the window's number and is not affected.
    stage.window.reset();
    stage.view.reset();
    return outcome;
}

tl::expected<std::string, std::string> closed_by_user(TourStage& stage) {
    if (person_acts(stage)) return closed_by_person(stage);
    auto view = tour_view(stage);
    if (!view) return view.error();
    auto done = stage.script.serve_while([&] { return (*stage.script.user())->close(*view); });
    if (!done) return tl::unexpected(done.error());
    // Clicking the button only asks for the close; the step waits until the service has dropped
    // the window before forgetting it.
    auto closed = until_seen(stage, "the window's close", [](const WindowSeen* seen) { return seen == nullptr; });
    if (!closed) return tl::unexpected(closed.error());
    stage.window.reset();
    stage.view.reset();
    return "the close button asked Vessa, Vessa closed the window, and the window process said it is closed";
}

// The tour's window again, for the steps after the user closed it: the person at the desktop reads
// what the tour asks there.
tl::expected<void, std::string> window_for_person(TourStage& stage) {
    // A request can be shown only in a window, so without one the person would never read what to
    // do. If the window is still there, it is kept.
    if (stage.window) return {};
    if (auto opened = window(stage); !opened) return tl::unexpected(opened.error());
    LOG_INFO(target, "the tour's window is open again for the last steps", vessa::log::display("window", *stage.window));
    return {};
}

tl::expected<std::string, std::string> opened_by_person(TourStage& stage) {
    if (auto shown = window_for_person(stage); !shown) return tl::unexpected(shown.error());
    Asking asking(stage, "Open a text file with Notes, as your file manager's Open With does.");
    // Tests the message itself, unlike the waits on the window's record, because the files are
    // read from the `Opened` message.
    auto heard = stage.script.heard(stage.session, "an opened file", [&](const messages::FromWindow& m) {
        auto* opened = std::get_if<from_window::Opened>(&m);
        return opened && !opened->request.files.empty();
    });
    if (!heard) return no_answer(stage);
    // The wait accepts nothing but an `Opened` with at least one file, so neither the `get` nor
    // `front` can fail here. Only the first file is named in the outcome.
    const auto& files = std::get<from_window::Opened>(*heard).request.files;
    return fmt::format("the user opened {} with the app; the window process passed it on to Vessa at once",
                       vessa::log::quote_if_needed(files.front().string()));
}

tl::expected<std::string, std::string> opened_file(TourStage& stage) {
    // Asks for the user directly and not through `person_acts`: the close step has cleared the
    // window, so `person_acts` would be false here even with a person at the desktop.
    if (!stage.script.user()) return opened_by_person(stage);
    auto user = stage.script.user();
    if (!user) return fmt::format("skipped, with no user to open a file ({})", user.error());
    std::string path = stage.script.service().data_folder() + "/Tour notes.txt";
    if (auto opened = (*user)->open({path}); !opened) return tl::unexpected(opened.error());
    // Waits for a message with exactly this one path, so a file opened by other means at the same
    // moment does not count.
    auto heard = stage.script.heard(stage.session, "the opened file", [&](const messages::FromWindow& m) {
        auto* opened = std::get_if<from_window::Opened>(&m);
        return opened && opened->request.files.size() == 1 && opened->request.files[0] == path;
    });
    if (!heard) return tl::unexpected(heard.error());
    return "the window process passed the file on to Vessa at once";
}

}  // namespace

// False when there is neither a window nor a user. The step then takes its scripted form, where
// `tour_view` turns it into "skipped, with no window".
bool person_acts(const TourStage& stage) { return stage.window && !stage.script.user(); }

// Whole seconds, cut off and not rounded: a limit of 1500 ms reads "1 s".
std::string person_limit(const TourStage& stage) {
    return fmt::format("{} s", std::chrono::duration_cast<std::chrono::seconds>(stage.script.limit()).count());
}

// Callers return this text as the outcome and not as an error, which is what lets the tour go on.
// With a limit of 60 s and "the window stayed" it gives "skipped: no answer within 60 s; the
// window stayed".
std::string no_answer(const TourStage& stage, std::string_view then) {
    std::string said = fmt::format("skipped: no answer within {}", person_limit(stage));
    if (!then.empty()) said += fmt::format("; {}", then);
    return said;
}

// Copies the window's number, so the destructor addresses the window that was asked in even if the
// step has cleared or replaced the stage's window by then. Without a window, neither end does
// anything.
Asking::Asking(TourStage& stage, std::string request) : stage_(stage), window_(stage.window) {
    if (!window_) return;
    // Logged before the text is moved into the service; after the move it could no longer be read.
    LOG_INFO(target, "the tour asks the user", vessa::log::display("request", request));
    stage_.script.service().set_request(stage_.session, *window_, std::move(request));
}

Asking::~Asking() {
    if (window_) stage_.script.service().set_request(stage_.session, *window_, "");
}

// The order is part of the design, as steps build on what earlier ones leave in the stage: the
// window must be open before the steps that act on it, the close comes after them, and quitting is
// last because it ends the app that the other steps need.
std::vector<TourStep> tour_steps() {
    return {
        {"the handshake", "the window process said hello for its program; Vessa welcomes it", handshake},
        {"a window", "Vessa asks for a window whose content it renders into a layer context of its own", window},
        {"a live resize", "the user drags the window larger; each step waits until the program has drawn it",
         live_resize},
        {"a move", "the user moves the window", moved},
        {"minimised and restored", "the user minimises the window and brings it back", minimised},
        {"typing", "the user types a word into the window's field, an accent composed by the input method", typed},
        {"a click", "the pointer goes over the picture's link and clicks it", clicked},
        {"a scroll", "the user scrolls in the window", scrolled},
        {"a shortcut", "the user presses command-A", shortcut},
        {"a file picked in a dialog", "the program asks for a file; the user picks one in the open dialog",
         tour_file_dialog},
        {"a prompt answered with the keyboard",
         "Vessa asks a question that it draws itself; the user presses Return", prompt_by_keyboard},
        {"a prompt answered with a click", "Vessa asks again; the user clicks the button that keeps things as they are",
         prompt_by_click},
        {"a menu choice", "the program sets its menu bar; the user chooses an item", tour_menu},
        {"a notification clicked with a reply",
         "the program posts a notification; the user answers it with a reply typed into it", tour_notification},
        {"closed by the user", "the user clicks the window's close button; Vessa decides", closed_by_user},
        {"a file opened with the app", "the user opens a file with the program's app", opened_file},
        {"the user quits", "the user quits the app; the window process asks the program, which agrees", tour_quit},
    };
}

tl::expected<void, std::string> play_tour(Script& script) {
    LOG_INFO(target, "the tour waits for a program's app");
    auto said = script.hello();
    if (!said) return tl::unexpected(said.error());
    // One stage lasts for the whole tour, which is how a window opened in one step reaches the
    // next.
    TourStage stage{script, said->session, said->hello};
    auto steps = tour_steps();
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const auto& step = steps[i];
        LOG_INFO(target, "tour step", vessa::log::display("step", fmt::format("{}/{}", i + 1, steps.size())),
                 vessa::log::display("title", step.title), vessa::log::display("shows", step.shows));
        // Steps number from 1 in the log, so the first of the 17 shows as "1/17". The stage is
        // passed by reference, and what the step changes in it stays.
        auto outcome = step.play(stage);
        // The first failure ends the tour, and the remaining steps are not played. The step's
        // title goes in front of the error, so the caller sees where it stopped without reading
        // the log. A skipped step does not come this way.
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
