// Every request of the headless desktop's control channel, driven from this process against a
// running window process (the real loader and library, Vessa played by vessa-peer), each effect
// read back through the channel.

#include <set>

#include "end_to_end.h"
#include "headless/control.h"

namespace end_to_end {
namespace {

using headless::control::Answer;
using Words = std::vector<std::string>;

// Holds a Vessa process, a window process and one control connection, over which the two tests
// send lists of words and compare the words that come back. The helpers ok, refused, window and
// metrics all end in send, which notes the first word of the request in driven_. The first test
// finally holds that set against the table from headless::control::requests(), so a request added
// to the table fails it until a line here drives it. start must come first, because user_ is empty
// until it has connected.
class ControlTable : public EndToEnd {
protected:
    // Starts Vessa and the window process with `settings` and connects as its user.
    void start(const std::string& settings) {
        program_app("/nonexistent/Vessa.app");
        vessa_ = start_vessa({"--scenario", "hold"});
        // The settings travel in the environment of the new process, so they are fixed at launch;
        // a test that needs other settings needs another run.
        app_ = start_app({"--launched-by-vessa"}, {{headless::control::settings_variable, settings}});
        // A failed ASSERT returns from start alone, not from the test, which is why callers wrap
        // start in ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(app_->wait_for_err("Vessa welcomed the program's app name=Notes", limit)) << app_->err();
        auto user = headless::control::Client::connect(control_);
        ASSERT_TRUE(user) << user.error();
        user_.emplace(*std::move(user));
    }

    // Sends a request that must succeed; its answer's words.
    Words ok(const Words& words) {
        auto answer = send(words);
        // An EXPECT, since gtest's ASSERT macros cannot be used in a function that returns a
        // value. The test therefore goes on after a refusal and gets the words of the refusal, so
        // a caller that indexes the result asserts its size first.
        EXPECT_TRUE(answer.ok) << headless::control::line_of(words) << " -> " << headless::control::line_of(answer.words);
        return answer.words;
    }
    // Sends a request that must be refused; the reason.
    std::string refused(const Words& words) {
        auto answer = send(words);
        EXPECT_FALSE(answer.ok) << headless::control::line_of(words);
        // The reason is the first word of the answer, a whole sentence with its spaces; an answer
        // without words gives an empty string.
        return answer.words.empty() ? std::string() : answer.words.front();
    }
    Answer send(const Words& words) {
        // Noted before the answer is known, so a refused request counts as driven too. An empty
        // list throws std::out_of_range here.
        driven_.insert(words.at(0));
        auto answer = request(user_, words);
        EXPECT_TRUE(answer) << answer.error();
        // When the exchange itself fails, the failure is already recorded and a default Answer
        // lets the callers go on without a check of their own.
        return answer.value_or(Answer{});
    }

    // The words that follow `name` in an answer (`count` of them).
    static Words field(const Words& answer, const std::string& name, std::size_t count = 1) {
        // The name and the count words after it must all fit: in an answer of 5 words with count 4
        // only i = 0 is tried, and a shorter answer skips the loop. The first equal word wins and
        // names are not told apart from values, so a view's title should not equal a field's name.
        for (std::size_t i = 0; i + count < answer.size(); ++i) {
            if (answer[i] == name) return Words(answer.begin() + static_cast<long>(i + 1), answer.begin() + static_cast<long>(i + 1 + count));
        }
        // Records the failure without ending the test; the empty result then also fails the
        // caller's comparison.
        ADD_FAILURE() << "no " << name << " in " << headless::control::line_of(answer);
        return {};
    }
    // Sends a new request on each call, so the value is the one after the latest act, not a
    // remembered one.
    Words window(const std::string& view, const std::string& name, std::size_t count = 1) {
        return field(ok({"window", view}), name, count);
    }
    Words metrics(const std::string& view, const std::string& name, std::size_t count = 1) {
        return field(ok({"metrics", view}), name, count);
    }

    // Members are destroyed in reverse order: the connection closes first, then the window process
    // is dropped, then Vessa. A test that stops halfway still ends both processes this way.
    std::unique_ptr<vessa_testing::Running> vessa_;
    std::unique_ptr<vessa_testing::Running> app_;
    std::optional<headless::control::Client> user_;
    std::set<std::string> driven_;
};

// One long run in which each step starts from the state the last one left: the frames, the ratio,
// the pressed keys and the pointers below all depend on the requests above them, so moving or
// adding a step can change later expectations.
TEST_F(ControlTable, EveryRequestActsOnOrReadsARunningWindowProcess) {
    ASSERT_NO_FATAL_FAILURE(start("add-requested-views off device-pixel-ratio 3 notification-permission granted"));
    using W = Words;

    // What an app that shows nothing yet looks like.
    EXPECT_EQ(ok({"views"}), W{});
    EXPECT_EQ(ok({"view-requests"}), W{});
    EXPECT_EQ(ok({"menu-bar"}), W{"none"});
    EXPECT_EQ(ok({"context-menu"}), W{"none"});
    EXPECT_EQ(ok({"provided-actions"}), W{});
    EXPECT_EQ(ok({"file-dialogs"}), W{});
    EXPECT_EQ(ok({"notifications"}), W{});
    EXPECT_EQ(ok({"scheduled-notifications"}), W{});
    EXPECT_EQ(ok({"permission"}), W{"granted"});  // as the run was configured
    EXPECT_EQ(ok({"permission-prompts"}), W{"0"});
    EXPECT_EQ(ok({"composition-layers"}), W{});
    EXPECT_EQ(ok({"quit-called"}), W{"false"});
    EXPECT_EQ(ok({"attention-requests"}), W{});
    EXPECT_EQ(ok({"answers"}), W{});
    EXPECT_EQ(ok({"pressed-keys"}), W{});
    EXPECT_EQ(field(ok({"text-input"}), "attached"), W{"false"});
    auto activations = ok({"activations"});
    ASSERT_EQ(activations.size(), 1u);
    EXPECT_EQ(refused({"add-requested-view", "1"}), "no view request 1 waits");
    EXPECT_EQ(refused({"fail-view-request", "1", "no room"}), "no view request 1 waits");

    // A window the desktop makes on its own, and the user's changes to it.
    auto added = ok({"add-view", "Notes", "400", "300"});
    // Asserted because added[0] would read past the end of an empty answer.
    ASSERT_EQ(added.size(), 1u);
    const std::string v = added[0];
    EXPECT_EQ(ok({"views"}), W{v});
    EXPECT_EQ(window(v, "title"), W{"Notes"});
    EXPECT_EQ(window(v, "focused"), W{"true"});
    // A frame reads left, top, right, bottom: a 400 by 300 view placed at 100, 100 ends at 500,
    // 400.
    EXPECT_EQ(window(v, "frame", 4), (W{"100", "100", "500", "400"}));
    EXPECT_EQ(metrics(v, "device-pixel-ratio"), W{"3"});
    // The view's size times the ratio from the settings: 400 * 3 = 1200 and 300 * 3 = 900.
    EXPECT_EQ(metrics(v, "physical-size", 2), (W{"1200", "900"}));

    // The last pair becomes the size: 100 + 600 = 700 and 100 + 450 = 550. The first pair leaves
    // no trace in the frame.
    ok({"resize", v, "500", "400", "600", "450"});
    EXPECT_EQ(window(v, "frame", 4), (W{"100", "100", "700", "550"}));
    EXPECT_EQ(metrics(v, "physical-size", 2), (W{"1800", "1350"}));
    ok({"move", v, "200", "150"});
    // A move keeps the size: 200 + 600 = 800 and 150 + 450 = 600.
    EXPECT_EQ(window(v, "frame", 4), (W{"200", "150", "800", "600"}));
    ok({"maximize", v, "true"});
    EXPECT_EQ(window(v, "maximized"), W{"true"});
    EXPECT_EQ(window(v, "frame", 4), (W{"0", "25", "1440", "875"}));
    ok({"maximize", v, "false"});
    // The frame from before maximizing comes back, so the desktop has to keep it while the view is
    // maximized.
    EXPECT_EQ(window(v, "frame", 4), (W{"200", "150", "800", "600"}));
    ok({"fullscreen", v, "true"});
    EXPECT_EQ(window(v, "fullscreen"), W{"true"});
    EXPECT_EQ(window(v, "fullscreen-screen"), W{"1"});
    ok({"fullscreen", v, "false"});
    EXPECT_EQ(window(v, "fullscreen"), W{"false"});
    ok({"set-title-bar-double-click-action", "maximize"});
    // The same double click maximizes and then restores, so the two calls leave the view as it was
    // for the minimize steps.
    ok({"double-click-title-bar", v});
    EXPECT_EQ(window(v, "maximized"), W{"true"});
    ok({"double-click-title-bar", v});
    EXPECT_EQ(window(v, "maximized"), W{"false"});
    ok({"set-title-bar-double-click-action", "minimize"});
    ok({"double-click-title-bar", v});
    EXPECT_EQ(window(v, "minimized"), W{"true"});
    ok({"minimize", v, "false"});
    EXPECT_EQ(window(v, "minimized"), W{"false"});
    ok({"minimize", v, "true"});
    EXPECT_EQ(window(v, "minimized"), W{"true"});
    ok({"focus", v});  // brings it back
    EXPECT_EQ(window(v, "minimized"), W{"false"});
    EXPECT_EQ(window(v, "focused"), W{"true"});
    ok({"occlude", v, "true"});
    EXPECT_EQ(window(v, "occluded"), W{"true"});
    ok({"occlude", v, "false"});
    EXPECT_EQ(window(v, "occluded"), W{"false"});
    ok({"set-device-pixel-ratio", v, "1"});
    // At ratio 1 the physical size equals the view's own size, still 600 by 450 after the moves
    // and the maximizing.
    EXPECT_EQ(metrics(v, "physical-size", 2), (W{"600", "450"}));
    // Nine words for each screen: its id, then two rectangles as left, top, width, height, unlike
    // a frame, which gives right and bottom. Screen 2 spans 1440 to 1440 + 1920 = 3360, so the
    // move to 1600 puts the whole 600 wide view on it.
    ok({"set-screens", "1", "0", "0", "1440", "900", "0", "25", "1440", "850", "2", "1440", "0", "1920", "1080", "1440",
        "25", "1920", "1055"});
    ok({"move", v, "1600", "100"});
    EXPECT_EQ(metrics(v, "screen"), W{"2"});

    // The application as a whole.
    ok({"set-active", "false"});
    EXPECT_EQ(ok({"active"}), W{"false"});
    EXPECT_EQ(ok({"lifecycle"}), W{"inactive"});
    EXPECT_EQ(window(v, "focused"), W{"false"});
    ok({"set-active", "true"});
    EXPECT_EQ(ok({"lifecycle"}), W{"resumed"});
    ok({"hide-application"});
    EXPECT_EQ(ok({"lifecycle"}), W{"hidden"});
    EXPECT_EQ(window(v, "visible"), W{"false"});
    ok({"show-application"});
    EXPECT_EQ(ok({"lifecycle"}), W{"resumed"});
    EXPECT_EQ(window(v, "visible"), W{"true"});
    // These four requests are only checked for being accepted; nothing is read back.
    ok({"change-locales", "en-GB", "fr-FR"});
    ok({"change-brightness", "dark"});
    ok({"drag", v, "entered", "10", "10", "path", "/tmp/dragged.txt"});
    ok({"drag", v, "dropped", "10", "10", "path", "/tmp/dragged.txt"});

    // Keys: the keyboard the application reads follows what it heard.
    ok({"key", v, "down", "458979", "8589934854"});  // left meta
    ok({"key", v, "down", "458772", "113", "character", "q", "modifiers", "meta"});
    // 458772 went down second but is named first, so the answer does not follow the order of the
    // presses.
    EXPECT_EQ(ok({"pressed-keys"}), (W{"458772", "458979"}));
    ok({"key", v, "repeat", "458772", "113", "character", "q", "synthesized", "false", "timestamp", "5"});
    ok({"key", v, "up", "458772", "113"});
    ok({"key", v, "up", "458979", "8589934854"});
    EXPECT_EQ(ok({"pressed-keys"}), W{});
    // rfind with position 0 returns 0 only when the text begins with the phrase, so the rest of
    // the reason is left open.
    EXPECT_EQ(refused({"key", v, "sideways", "1", "2"}).rfind("not one of down, up, repeat", 0), 0u);
    // With no text input attached, a key that the input method would take is an ordinary key.
    ok({"input-method-key", v, "down", "458760", "101", "compose", "´", "modifiers", "alt"});
    EXPECT_EQ(ok({"pressed-keys"}), W{"458760"});
    // The release goes through the ordinary key request, because input-method-key refuses an up,
    // as the next check shows.
    ok({"key", v, "up", "458760", "101"});
    EXPECT_EQ(ok({"pressed-keys"}), W{});
    EXPECT_EQ(refused({"input-method-key", v, "up", "458760", "101", "commit", "é"}),
              "the input method takes downs and repeats");
    EXPECT_EQ(refused({"input-method-key", v, "down", "458760", "101", "sideways", "é"}).rfind("not compose or commit", 0), 0u);

    // Pointers of every kind and device, at a position in the view.
    ok({"pointer", v, "enter", "mouse", "10", "20", "device", "1"});
    ok({"pointer", v, "hover", "mouse", "11", "21", "device", "1"});
    ok({"pointer", v, "down", "mouse", "12", "22", "device", "1", "buttons", "1"});
    ok({"pointer", v, "move", "mouse", "13", "23", "device", "1", "buttons", "1"});
    ok({"pointer", v, "up", "mouse", "13", "23", "device", "1"});
    ok({"pointer", v, "scroll", "mouse", "14", "24", "device", "1", "scroll-x", "0", "scroll-y", "-3"});
    ok({"pointer", v, "pan-zoom-start", "trackpad", "30", "40", "device", "2"});
    ok({"pointer", v, "pan-zoom-update", "trackpad", "30", "40", "device", "2", "pan-x", "5", "pan-y", "6", "scale",
        "1.5", "rotation", "0.1"});
    ok({"pointer", v, "pan-zoom-end", "trackpad", "30", "40", "device", "2"});
    ok({"pointer", v, "scale", "trackpad", "31", "41", "device", "2", "scale", "2"});
    ok({"pointer", v, "down", "touch", "50", "60", "device", "3", "pressure", "0.5", "radius-major", "4"});
    ok({"pointer", v, "down", "stylus", "70", "80", "device", "4", "pressure", "0.8", "tilt", "0.3"});
    // The number of pointers, then device, x and y for each: 1 + 4 * 3 = 13 words. Each device
    // stands at its last position, the mouse at 14, 24 from the scroll; neither the mouse's up nor
    // the end of the pan-zoom removes a pointer.
    EXPECT_EQ(window(v, "pointers", 13), (W{"4", "1", "14", "24", "2", "31", "41", "3", "50", "60", "4", "70", "80"}));
    ok({"pointer", v, "exit", "mouse", "15", "25", "device", "1"});
    ok({"pointer", v, "cancel", "touch", "50", "60", "device", "3"});
    // Exit and cancel do remove a pointer, which leaves devices 2 and 4: 1 + 2 * 3 = 7 words.
    EXPECT_EQ(window(v, "pointers", 7), (W{"2", "2", "31", "41", "4", "70", "80"}));

    // The text input: nothing of this app takes text yet, and the desktop says so.
    EXPECT_EQ(refused({"type", "hello"}), "no text input is attached");
    EXPECT_EQ(refused({"compose", "ni"}), "no text input is attached");
    EXPECT_EQ(refused({"commit-composition"}), "no text is being composed");
    // Only the refusal is checked, inside refused; its wording is not compared.
    refused({"select", "0", "1"});
    EXPECT_EQ(refused({"perform-text-action", "done"}), "no text input is attached");
    EXPECT_EQ(refused({"end-text-input"}), "no text input is attached");
    EXPECT_EQ(field(ok({"text-input"}), "value"), W{"none"});

    // Menus, dialogs and notifications that this app did not show cannot be answered.
    EXPECT_EQ(refused({"choose-menu-item", "1"}), "no enabled item 1");
    EXPECT_EQ(refused({"choose-context-menu-item", "1"}), "no enabled item 1");
    EXPECT_EQ(refused({"dismiss-context-menu"}), "no context menu shows");
    EXPECT_EQ(refused({"answer-file-dialog", "1", "path", "/tmp/x"}), "no file dialog 1");
    EXPECT_EQ(refused({"fail-file-dialog", "1", "broken"}), "no file dialog 1");
    EXPECT_EQ(refused({"answer-permission", "grant"}), "no permission prompt shows");
    ok({"fail-next-post", "the centre is full"});

    // What reaches Vessa through the window process.
    ok({"open", "path", "/tmp/opened by the user.txt", "link", "https://vessa.dev/x"});
    ok({"click-notification", "n1", "action", "reply", "reply", "typed"});
    // Vessa is another process and may write its line after the control channel has answered,
    // hence the wait.
    EXPECT_TRUE(vessa_->wait_for_err("opened by the user.txt", limit)) << vessa_->err();

    // Questions the desktop asks; nobody in this app keeps a window, so it closes.
    ok({"go-back", v});
    ok({"back-gesture", v, "commit"});
    ok({"close", v});
    // The answers pile up in the order asked, three words for each question: its kind (back
    // gesture is one word), the view and the reply. The false for close lets the view go, as the
    // empty list of views confirms.
    EXPECT_EQ(ok({"answers"}), (W{"back", v, "false", "back gesture", v, "false", "close", v, "false"}));
    EXPECT_EQ(ok({"views"}), W{});
    auto other = ok({"add-view", "Other", "100", "100"});
    ASSERT_EQ(other.size(), 1u);
    ok({"remove-view", other[0]});
    EXPECT_EQ(ok({"views"}), W{});
    EXPECT_EQ(refused({"window", other[0]}), "no view " + other[0]);
    EXPECT_EQ(refused({"metrics", other[0]}), "no view " + other[0]);

    // Last, the user quits; the app agrees and ends.
    ok({"quit"});
    // Nothing can be asked after quit, since the process that serves the channel ends; what is
    // left to check is its exit status.
    auto ended = finish(*app_);
    EXPECT_EQ(ended.status, 0) << ended.err;
    finish(*vessa_);

    // Every act and read request of the table was driven here.
    for (const auto& request : headless::control::requests()) {
        // Configure entries are settings of a launch and not requests to a running process; the
        // next test covers them.
        if (request.kind == headless::control::Kind::Configure) continue;
        EXPECT_TRUE(driven_.count(request.name)) << request.name << " is not driven by this test";
    }
}

// Builds the settings from the table itself, so a new configure entry fails here until it is given
// a value below.
TEST_F(ControlTable, EveryConfigureEntryIsTakenByARunAndNonsenseStopsTheRun) {
    // Every entry of the table's configure part, in one run that then starts and serves.
    std::string settings;
    for (const auto& request : headless::control::requests()) {
        if (request.kind != headless::control::Kind::Configure) continue;
        static const std::map<std::string, std::string> values = {
            {"service", "system-bars on"},       {"fence-ports", "off"},
            {"refuse-view-requests", "refused"}, {"fail-view-requests", "failed"},
            {"add-requested-views", "off"},      {"device-pixel-ratio", "1.5"},
            {"notification-permission", "denied"}, {"standard-menu-bar", "on"},
        };
        auto value = values.find(request.name);
        // Fatal, because the next line would otherwise dereference the end iterator.
        ASSERT_NE(value, values.end()) << request.name << " has no value in this test";
        // The blank goes only between entries, so the string grows like "fence-ports off
        // device-pixel-ratio 1.5", in the table's order.
        settings += (settings.empty() ? "" : " ") + request.name + " " + value->second;
    }
    ASSERT_NO_FATAL_FAILURE(start(settings));
    EXPECT_EQ(ok({"permission"}), Words{"denied"});
    auto view = ok({"add-view", "Notes", "100", "100"});
    ASSERT_EQ(view.size(), 1u);
    EXPECT_EQ(metrics(view[0], "device-pixel-ratio"), Words{"1.5"});
    auto menu = ok({"menu-bar"});
    // Only the first eight words are compared, so the rest of the menu may change. The min keeps a
    // shorter answer from running past its end; it then fails the comparison instead.
    EXPECT_EQ(Words(menu.begin(), menu.begin() + std::min<std::size_t>(menu.size(), 8)),
              (Words{"submenu", "9000", "Edit", "true", "provided", "9001", "undo", "true"}));
    ok({"quit"});
    EXPECT_EQ(finish(*app_).status, 0);
    finish(*vessa_);

    // A setting that makes no sense stops the app before it runs, saying why.
    auto broken = start_app({"--launched-by-vessa"}, {{headless::control::settings_variable, "service menu-bar maybe"}});
    auto ended = finish(*broken);
    EXPECT_EQ(ended.status, 1);
    EXPECT_NE(ended.err.find("the headless desktop's settings: VESSA_HEADLESS_SETTINGS: service: not true or false"),
              std::string::npos)
        << ended.err;
}

}  // namespace
}  // namespace end_to_end
