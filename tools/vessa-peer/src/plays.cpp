/*
 * Holds the table of named plays and the building blocks that plays in other files use too. A play
 * drives a Script: it opens it, waits for an app's hello, answers, and then checks what the app
 * sends or waits for it to go. A step that fails gives its reason in words, which the play passes
 * on as its own result. Plays in which the user acts before the app is there take the user from
 * the script before they open it. The table is built on first use and not changed afterwards, so
 * pointers into it stay good.
 */
#include "plays.h"

#include <fmt/format.h>

#include "fault_plays.h"
#include "log.h"
#include "play_kit.h"
#include "prompt_plays.h"
#include "service_plays.h"
#include "tour.h"
#include "window_plays.h"

namespace vessa_peer {
namespace {

using namespace play_kit;

constexpr const char* target = "vessa_peer::plays";

// A serving service with nothing to do stops after this, when it is to stop once idle.
constexpr std::chrono::seconds idle_limit{60};

Result serve(Script& script, const PlaySettings& settings) {
    if (auto opened = script.open(settings.launch); !opened) return opened;
    Service& service = script.service();
    bool served = false;
    auto idle_since = std::chrono::steady_clock::now();
    while (true) {
        // Without exit_when_idle the 24 hours bound just a single wait: when they run out, the
        // loop waits again.
        auto wait = settings.exit_when_idle ? idle_limit : std::chrono::hours(24);
        auto happened = script.next(std::chrono::duration_cast<std::chrono::milliseconds>(wait));
        if (!happened) {
            if (!settings.exit_when_idle) continue;
            // The time since the last happening decides, not the empty wait itself, so a wait that
            // came back early goes round again.
            if (std::chrono::steady_clock::now() - idle_since >= idle_limit) {
                return tl::unexpected(fmt::format("no program's app came for {} s", idle_limit.count()));
            }
            continue;
        }
        // Being stopped is a normal end and so counts as success.
        if (std::holds_alternative<happening::Stopped>(*happened)) return {};
        if (auto* said = std::get_if<happening::SaidHello>(&*happened)) {
            // Set for a refused app as well, so that a service that refuses everyone can also stop
            // once its sessions are gone.
            served = true;
            if (settings.refuse) {
                service.refuse(said->session, *settings.refuse);
            } else {
                service.welcome(said->session, display_name(said->hello.program));
            }
        }
        // There are no live sessions before the first hello either, so without `served` a
        // happening that came earlier would end the service.
        if (settings.exit_when_idle && served && service.live_sessions() == 0) {
            LOG_INFO(target, "the last program's app is gone");
            return {};
        }
        // Reached by a happening that did not end the loop; it starts the idle time afresh.
        idle_since = std::chrono::steady_clock::now();
    }
}

Result tour(Script& script, const PlaySettings& settings) {
    if (auto opened = script.open(settings.launch); !opened) return opened;
    return play_tour(script);
}

// After the hello, sends what `answer` sends instead of a welcome; the app then ends by itself.
Result answer_hello(Script& script, const PlaySettings& settings, const std::function<bool(Service&, SessionId)>& answer) {
    if (auto opened = script.open(settings.launch); !opened) return opened;
    auto said = script.hello();
    if (!said) return tl::unexpected(said.error());
    if (!answer(script.service(), said->session)) return tl::unexpected(std::string("the app did not take the answer"));
    // Success means that the answer was sent; the play does not wait for the app to go.
    return {};
}

// The message after the welcome must be exactly this; the permission reports that the app sends
// on its own (at the welcome, say) are passed over.
Result expect_next(Script& script, SessionId session, const messages::FromWindow& expected) {
    // The filter holds back permission reports and nothing else. Any other message is handed on to
    // the comparison, so an unexpected one fails the play instead of being skipped.
    auto next = script.heard(session, "message", [](const messages::FromWindow& m) {
        return !std::holds_alternative<from_window::NotificationPermission>(m);
    });
    if (!next) return tl::unexpected(next.error());
    if (!messages::wire_equal(*next, expected)) {
        return tl::unexpected(fmt::format("heard {} instead of {}", messages::debug_form(*next),
                                          messages::debug_form(expected)));
    }
    return {};
}

// Files opened before the hello travel in it, those opened before the welcome right after it,
// and later ones at once.
Result opened_files(Script& script, const PlaySettings& settings) {
    // The user is taken before the script is opened, because the first file has to be opened while
    // this play has not launched an app yet.
    auto user = script.user();
    if (!user) return tl::unexpected(user.error());
    const std::string folder = script.service().data_folder();
    if (auto opened = (*user)->open({folder + "/before hello.txt"}, {"https://vessa.dev/before"}); !opened) return opened;
    if (auto opened = script.open(settings.launch); !opened) return opened;
    auto said = script.hello();
    if (!said) return tl::unexpected(said.error());
    messages::OpenRequest before{{{folder + "/before hello.txt"}}, {"https://vessa.dev/before"}};
    // The expected hello takes its program and `launched_for` from the one heard, so the
    // comparison turns on the opened files and links alone.
    if (!messages::wire_equal(messages::FromWindow(messages::Hello{said->hello.program, said->hello.launched_for, before}),
                              messages::FromWindow(said->hello))) {
        return tl::unexpected("the hello did not carry what was opened before it: " +
                              messages::debug_form(messages::FromWindow(said->hello)));
    }
    // The hello has been heard and the welcome is not sent yet, so this file is too late for the
    // one and has to wait for the other.
    if (auto opened = (*user)->open({folder + "/before welcome.txt"}); !opened) return opened;
    if (!script.service().welcome(said->session, display_name(said->hello.program))) {
        return tl::unexpected(std::string("the app did not take the welcome"));
    }
    // Exactly one file and no links: what the hello carried must not be reported a second time.
    if (auto next = expect_next(script, said->session, from_window::Opened{{{{folder + "/before welcome.txt"}}, {}}}); !next) {
        return next;
    }
    // Opened only after the previous report was heard, so the two files cannot share one message.
    if (auto opened = (*user)->open({folder + "/after welcome.txt"}); !opened) return opened;
    if (auto next = expect_next(script, said->session, from_window::Opened{{{{folder + "/after welcome.txt"}}, {}}}); !next) {
        return next;
    }
    return end_program(script, said->session);
}

// A notification clicked before the app found Vessa is why the app was launched; the clicks after
// it come right after the welcome, oldest first.
Result notification_click(Script& script, const PlaySettings& settings) {
    auto user = script.user();
    if (!user) return tl::unexpected(user.error());
    // All three clicks are made before with_welcomed opens the script. The loop further down looks
    // for the second and third only, as the first belongs to the launch.
    if (auto clicked = (*user)->click_notification("welcome"); !clicked) return clicked;
    // This click goes through `ask` with an action and a typed reply, where the other two are
    // plain clicks.
    if (auto clicked = (*user)->ask({"click-notification", "second", "action", "reply", "reply", "typed early"}); !clicked) {
        return tl::unexpected(clicked.error());
    }
    if (auto clicked = (*user)->click_notification("third"); !clicked) return clicked;
    return with_welcomed(script, settings, [&](SessionId session) -> Result {
        for (const char* id : {"second", "third"}) {
            // The filter takes a click with any id and the order is checked afterwards. If the
            // third click came first, the play would fail at once instead of waiting on for the
            // second.
            auto heard = script.heard(session, "a click from before the welcome", [](const messages::FromWindow& m) {
                return std::holds_alternative<from_window::NotificationActivated>(m);
            });
            if (!heard) return tl::unexpected(heard.error());
            const auto& activation = std::get<from_window::NotificationActivated>(*heard).activation;
            if (activation.id != id) return tl::unexpected("heard the click on " + activation.id + " instead of " + id);
        }
        LOG_INFO(target, "the clicks from before the welcome came in order");
        return end_program(script, session);
    });
}

}  // namespace

// Welcomes the first app, then does `then` with its session.
tl::expected<void, std::string> with_welcomed(Script& script, const PlaySettings& settings, const std::function<tl::expected<void, std::string>(SessionId)>& then) {
    // The order is fixed, since the session that the welcome needs comes with the hello. If a step
    // fails, `then` does not run; otherwise its result is the result of the whole, and ending the
    // program is left to it.
    if (auto opened = script.open(settings.launch); !opened) return opened;
    auto said = script.hello();
    if (!said) return tl::unexpected(said.error());
    if (!script.service().welcome(said->session, display_name(said->hello.program))) {
        return tl::unexpected(std::string("the program's app did not take the welcome"));
    }
    return then(said->session);
}

tl::expected<void, std::string> end_program(Script& script, SessionId session) {
    if (!script.service().end_program(session)) return tl::unexpected(std::string("the app did not take the end"));
    // Taking the end is not yet having ended, so success waits until the session is gone.
    return script.gone(session);
}

const std::vector<Play>& plays() {
    // A function-local static is built once, by the first caller, even when threads race for it.
    // It lives until the process exits, which keeps the reference returned here and the pointers
    // from find_play valid.
    static const std::vector<Play> all = [] {
        std::vector<Play> all = {
        {"serve", "welcome (or refuse) every program app, answer it, and notice when it goes", serve},
        {"tour", "play the guided tour for the first program app", tour},
        {"end-at-once", "welcome the first program app, then end its program",
         [](Script& script, const PlaySettings& settings) {
             return with_welcomed(script, settings, [&](SessionId s) { return end_program(script, s); });
         }},
        {"hold", "welcome the first program app and serve it until it goes",
         [](Script& script, const PlaySettings& settings) {
             // Nothing here ends the program; the play lasts until the app goes for some other
             // reason.
             return with_welcomed(script, settings, [&](SessionId s) {
                 auto gone = script.gone(s);
                 return gone;
             });
         }},
        {"welcome-without-port", "welcome the first program app with no port",
         [](Script& script, const PlaySettings& settings) {
             return answer_hello(script, settings, [](Service& service, SessionId s) {
                 // Sent as a bare message and not through the service's `welcome`, which the
                 // ordinary plays use.
                 return service.send(s, messages::Welcome{"Welcomed without a port"});
             });
         }},
        {"another-version", "welcome the first program app in window protocol 8",
         [](Script& script, const PlaySettings& settings) {
             return answer_hello(script, settings, [](Service& service, SessionId s) {
                 // The version sent follows protocol_version, while the 8 in the description is
                 // written out, so a change of version has to touch both.
                 return service.send(s, messages::Welcome{"Another version"}, {}, protocol_version - 1);
             });
         }},
        {"unreadable", "answer the first program app's hello with what no build can read",
         [](Script& script, const PlaySettings& settings) {
             return answer_hello(script, settings, [](Service& service, SessionId s) {
                 // Goes out through send_bytes as a raw byte, without a message value being built
                 // for it.
                 const std::uint8_t unknown_case[] = {0x63};
                 return service.send_bytes(s, unknown_case);
             });
         }},
        {"opened-files", "the user opens files before the hello, before the welcome and after it", opened_files},
        {"notification-click", "the user clicks a notification before the program app finds Vessa", notification_click},
        };
        // Appended after the list above, which keeps "serve" first as the header promises.
        for (auto& play : window_plays()) all.push_back(std::move(play));
        for (auto& play : service_plays()) all.push_back(std::move(play));
        for (auto& play : prompt_plays()) all.push_back(std::move(play));
        for (auto& play : fault_plays()) all.push_back(std::move(play));
        return all;
    }();
    return all;
}

const Play* find_play(std::string_view name) {
    // Compares whole names in table order, so of two plays with the same name only the earlier can
    // be found. An unknown name gives null, which the caller has to check.
    for (const auto& play : plays()) {
        if (play.name == name) return &play;
    }
    return nullptr;
}

}  // namespace vessa_peer
