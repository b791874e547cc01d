// The control channel: its words, and the desktop acted on and read from another socket.

#include <gtest/gtest.h>

#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <algorithm>
#include <filesystem>
#include <set>
#include <fstream>
#include <thread>

#include "fixture.h"
#include "headless/control.h"

namespace headless {
namespace {

using testing::Headless;

TEST(ControlWords, ATextTravelsAsOneWordAndComesBackTheSame) {
    struct Case {
        std::string text;
        std::string word;
    };
    // Each case pairs a text with its exact spelling. Quotes appear for an empty text, spaces,
    // quotes, backslashes, equals signs, control characters and bytes beyond ASCII. Valid UTF-8
    // stays readable inside them, while a stray byte such as ff is escaped.
    for (const auto& c : {
             Case{"plain", "plain"},
             Case{"42", "42"},
             Case{"", "\"\""},
             Case{"two words", "\"two words\""},
             Case{"say \"hi\"", "\"say \\\"hi\\\"\""},
             Case{"a\\b", "\"a\\\\b\""},
             Case{"line\nnext\ttab", "\"line\\nnext\\ttab\""},
             Case{"a=b", "\"a=b\""},
             Case{"caf\xc3\xa9 \x01", "\"caf\xc3\xa9 \\u{1}\""},
             Case{"bad \xff byte", "\"bad \\xff byte\""},
         }) {
        EXPECT_EQ(control::word(c.text), c.word);
        // The text goes out as the last of three words and must come back as exactly one, whatever
        // spaces or line breaks it holds.
        auto words = control::words_of(control::line_of({"open", "path", c.text}));
        ASSERT_TRUE(words) << words.error();
        EXPECT_EQ(*words, (std::vector<std::string>{"open", "path", c.text}));
    }
}

TEST(ControlWords, ALineThatIsNotWordsIsRefusedWithItsReason) {
    // Words are parted by exactly one space, with none at either end. The other lines break the
    // quoting rules: no closing quote, text straight after one, an unknown escape, a code point
    // above 10FFFF, a surrogate, bad hex digits, and a quote or tab in a bare word.
    for (const char* line : {"open  path", "open ", " open", "open \"unclosed", "open \"a\"b", "say \"\\q\"",
                             "x \"\\u{110000}\"", "x \"\\u{d800}\"", "x \"\\xz1\"", "bare\"quote", "tab\there"}) {
        EXPECT_FALSE(control::words_of(line)) << line;
    }
    // An empty line is well formed and has no words; refusing it as a request is left to the
    // channel.
    EXPECT_EQ(*control::words_of(""), std::vector<std::string>{});
}

// Every call of `Desktop`; a call that is renamed or removed stops this from compiling, and one
// that is added must be listed here as well as in the control channel's table.
#define DESKTOP_CALLS(X)                                                                                          \
    X(view_requests) X(add_requested_view) X(fail_view_request) X(add_view) X(views) X(window) X(metrics)        \
    X(resize) X(move) X(minimize) X(maximize) X(fullscreen) X(double_click_title_bar) X(occlude) X(focus)       \
    X(set_device_pixel_ratio) X(close) X(remove_view) X(go_back) X(back_gesture)                               \
    X(set_title_bar_double_click_action) X(set_screens) X(set_active) X(hide_application) X(show_application)  \
    X(change_locales) X(change_brightness) X(drag) X(open) X(quit) X(active) X(lifecycle) X(activations)       \
    X(attention_requests) X(answers) X(key) X(input_method_key) X(pressed_keys) X(pointer) X(type) X(compose) X(commit_composition) \
    X(select) X(perform_text_action) X(end_text_input) X(text_input) X(menu_bar) X(choose_menu_item)           \
    X(provided_actions) X(context_menu) X(choose_context_menu_item) X(dismiss_context_menu) X(file_dialogs)     \
    X(answer_file_dialog) X(fail_file_dialog) X(notifications) X(scheduled_notifications) X(permission_prompts) \
    X(answer_permission) X(permission) X(fail_next_post) X(click_notification) X(composition_layers)            \
    X(quit_called)

// The settings of a run that configure entries set.
#define CONFIGURED_SETTINGS(X)                                                                      \
    X(services) X(fence_ports) X(refuse_view_requests) X(fail_view_requests) X(add_requested_views) \
    X(device_pixel_ratio) X(notification_permission) X(standard_menu_bar)

TEST(ControlTable, MirrorsEveryDesktopCallOnceUnderItsOwnName) {
    // Multisets keep duplicates, so a call mirrored by two requests makes the comparison fail
    // where a plain set would hide it.
    std::multiset<std::string> calls, settings;
// Taking the member's address is what makes the compiler check that it exists. The comma operator
// then drops it and leaves the name as text.
#define LIST_CALL(member) calls.insert((static_cast<void>(&Desktop::member), #member));
#define LIST_SETTING(member) settings.insert((static_cast<void>(&Settings::member), #member));
    DESKTOP_CALLS(LIST_CALL)
    CONFIGURED_SETTINGS(LIST_SETTING)
#undef LIST_CALL
#undef LIST_SETTING
    std::multiset<std::string> mirrored, configured;
    std::set<std::string> names;
    for (const auto& request : control::requests()) {
        EXPECT_TRUE(names.insert(request.name).second) << request.name << " is in the table twice";
        // Configure entries are compared with the settings and are free to have names of their
        // own; the naming rule below is for calls of the desktop.
        if (request.kind == control::Kind::Configure) {
            configured.insert(request.mirrors);
            continue;
        }
        mirrored.insert(request.mirrors);
        std::string name = request.mirrors;
        // `choose_menu_item` must be offered as `choose-menu-item`.
        std::replace(name.begin(), name.end(), '_', '-');
        EXPECT_EQ(request.name, name);
        if (request.kind == control::Kind::Read) {
            EXPECT_NE(request.words.find("->"), std::string::npos) << request.name << ": a read says what it answers";
        }
    }
    // Equality works both ways: a call without a request fails, and so does a request for a call
    // that is not listed.
    EXPECT_EQ(mirrored, calls);
    EXPECT_EQ(configured, settings);
}

// The client's socket and the desktop's loop share one thread, so waiting for an answer has to run
// the loop instead of blocking on the socket.
class ControlChannel : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/vessa-control-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        path_ = folder_ + "/control";
        h_.app->on_open_request([this](ui::App&, const ui::OpenRequest& request) { opened_.push_back(request); });
        auto served = h_.embedder.serve_control(path_);
        ASSERT_TRUE(served) << served.error();
        fd_ = connect_raw();
    }
    void TearDown() override {
        // The descriptor is still -1 when SetUp stopped early.
        if (fd_ >= 0) ::close(fd_);
        std::filesystem::remove_all(folder_);
    }

    // Connecting needs no running loop: the kernel queues the connection on the listening socket
    // until the server accepts it.
    int connect_raw() {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, path_.c_str());
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        return fd;
    }

    void send_raw(std::string_view bytes) {
        // With MSG_NOSIGNAL a closed peer shows up as a failed send instead of a SIGPIPE that
        // would end the whole test program.
        ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }

    // Sends one line and runs the loop until its answer line came.
    std::string ask(const std::string& line) {
        send_raw(line + "\n");
        return next_answer();
    }

    std::string next_answer() {
        std::string answer;
        bool closed = false;
        // The condition does the reading itself, without waiting, because a blocking read would
        // stop the loop that has to produce the answer. A read of zero bytes means the other side
        // has closed.
        h_.embedder.run_until([&] {
            char chunk[4096];
            ssize_t n;
            while ((n = ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT)) > 0) pending_.append(chunk, n);
            if (n == 0) closed = true;
            return closed || pending_.find('\n') != std::string::npos;
        });
        // Buffered lines are handed out before the closing is reported. What follows the first
        // line stays in `pending_` for the next call, so two answers that arrive together are not
        // lost.
        auto end = pending_.find('\n');
        if (end == std::string::npos) return closed ? "<closed>" : "<nothing>";
        answer = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        return answer;
    }

    Headless h_;
    std::string folder_;
    std::string path_;
    int fd_ = -1;
    std::string pending_;
    std::vector<ui::OpenRequest> opened_;
};

TEST_F(ControlChannel, TheSocketIsThisUsersOnly) {
    struct stat there {};
    // lstat looks at the path itself, so a symbolic link to a socket would not pass.
    ASSERT_EQ(::lstat(path_.c_str(), &there), 0);
    EXPECT_TRUE(S_ISSOCK(there.st_mode));
    EXPECT_EQ(there.st_mode & 0777, 0600u);
}

TEST_F(ControlChannel, AnActionIsAnsweredOnceTheApplicationHeardIt) {
    EXPECT_EQ(ask("open path \"/home/a b.txt\" url https://u link https://l"), "ok");
    // The loop is not run again after the answer, so the handler must have been called before "ok"
    // was sent.
    ASSERT_EQ(opened_.size(), 1u);
    EXPECT_EQ(opened_[0], (ui::OpenRequest{{ui::Pick::of_path("/home/a b.txt"), ui::Pick::of_url("https://u")},
                                           {"https://l"}}));

    std::vector<ui::Activation> clicks;
    h_.app->on_notification_activated([&](ui::App&, const ui::Activation& a) { clicks.push_back(a); });
    // The words after the id are pairs of a name and a value: the action is "reply" and the reply
    // is "typed text".
    EXPECT_EQ(ask("click-notification n1 action reply reply \"typed text\""), "ok");
    EXPECT_EQ(clicks, (std::vector<ui::Activation>{{"n1", "reply", "typed text"}}));
}

TEST_F(ControlChannel, ReadsTheDesktopAfterWhatEarlierRequestsDid) {
    EXPECT_EQ(ask("views"), "ok");
    ui::WindowConfig config;
    config.title = "Notes";
    config.visible = true;
    auto view = h_.desktop.add_view(config);
    EXPECT_EQ(ask("views"), "ok " + std::to_string(view));
    std::string window = ask("window " + std::to_string(view));
    // Only the start is compared, and it stops before the value of `focused`, which this test
    // leaves open.
    EXPECT_EQ(window.rfind("ok title Notes visible true focused ", 0), 0u) << window;
    EXPECT_NE(window.find(" frame "), std::string::npos) << window;

    EXPECT_EQ(ask("menu-bar"), "ok none");
    EXPECT_EQ(ask("quit-called"), "ok false");
    EXPECT_EQ(ask("file-dialogs"), "ok");
    EXPECT_EQ(ask("notifications"), "ok");

    // Nobody keeps the window: the close button closes it.
    EXPECT_EQ(ask("close " + std::to_string(view)), "ok");
    EXPECT_EQ(ask("views"), "ok");
}

TEST_F(ControlChannel, NonsenseGetsAnErrorAndTheChannelGoesOn) {
    // An empty line, an unknown request, missing or malformed arguments, a view that does not
    // exist, a number too big for a 32-bit id and broken quoting each get one error line, and the
    // connection stays usable for the next.
    for (const char* line : {"", "fly", "open path", "close x", "close 999", "choose-menu-item 99999999999",
                             "open \"unclosed", "answer-permission maybe", "window"}) {
        std::string answer = ask(line);
        EXPECT_EQ(answer.rfind("error ", 0), 0u) << line << " -> " << answer;
    }
    // The reason has spaces, so it travels as one quoted word.
    EXPECT_EQ(ask("close 999"), "error \"no view 999\"");
    // Two requests in one write are answered in order.
    send_raw("views\nquit-called\n");
    EXPECT_EQ(next_answer(), "ok");
    EXPECT_EQ(next_answer(), "ok false");
}

TEST_F(ControlChannel, AClientThatShutsItsSideIsAnsweredAndThenClosed) {
    send_raw("views\nquit-called\n");
    // This closes only the sending half: the server sees the end of the input but can still write
    // its answers back.
    ASSERT_EQ(::shutdown(fd_, SHUT_WR), 0);
    EXPECT_EQ(next_answer(), "ok");
    EXPECT_EQ(next_answer(), "ok false");
    EXPECT_EQ(next_answer(), "<closed>");
}

TEST_F(ControlChannel, AClientThatSendsTooMuchIsDroppedAndOthersAreServed) {
    // No newline is sent, so the line outgrows the limit before it is complete, and the connection
    // is closed without an answer.
    send_raw(std::string(control::max_line + 10, 'x'));
    EXPECT_EQ(next_answer(), "<closed>");
    ::close(fd_);
    fd_ = connect_raw();
    EXPECT_EQ(ask("quit-called"), "ok false");
    EXPECT_FALSE(h_.embedder.quitting());
}

TEST_F(ControlChannel, TheClientAsksFromAnotherThreadWhileTheLoopRuns) {
    std::vector<tl::expected<control::Answer, std::string>> answers;
    // The client waits for each answer, so it needs a thread of its own while this one runs the
    // loop that serves it.
    std::thread user([&] {
        auto client = control::Client::connect(path_);
        ASSERT_TRUE(client) << client.error();
        answers.push_back(client->request({"open", "path", "/x y"}));
        answers.push_back(client->request({"close", "7"}));
        answers.push_back(client->request({"quit"}));
    });
    ASSERT_TRUE(h_.embedder.run_until([&] { return h_.embedder.quitting(); }));
    // Joining comes before the first look at `answers`: the vector has no lock, and the last
    // answer may still be on its way when the loop stops.
    user.join();
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_TRUE(answers[0] && answers[0]->ok && answers[0]->words.empty());
    EXPECT_TRUE(answers[1] && !answers[1]->ok);
    EXPECT_EQ(answers[1]->words, std::vector<std::string>{"no view 7"});
    EXPECT_EQ(opened_.size(), 1u);
}

TEST(ControlChannelPath, SomethingElseAtThePathIsRefusedAndALeftOverSocketReplaced) {
    char pattern[] = "/tmp/vessa-control-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::string folder = pattern;
    {
        Headless h;
        std::ofstream(folder + "/file") << "mine";
        EXPECT_FALSE(h.embedder.serve_control(folder + "/file"));
        EXPECT_TRUE(std::filesystem::is_regular_file(folder + "/file"));
        // A socket address holds a path of roughly a hundred bytes, so 200 characters cannot fit
        // and must be refused.
        EXPECT_FALSE(h.embedder.serve_control(std::string(200, 'x')));
    }
    {
        // Binding creates the socket file and closing the descriptor does not remove it, which is
        // just what a desktop that ended abruptly leaves behind.
        int left = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, (folder + "/control").c_str());
        ASSERT_EQ(::bind(left, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(left);
        Headless h;
        EXPECT_TRUE(h.embedder.serve_control(folder + "/control"));
        // One that is served is nobody else's to take.
        Headless other;
        // The same path is refused now because somebody answers there; a file with no listener
        // behind it was replaced a moment ago.
        auto taken = other.embedder.serve_control(folder + "/control");
        ASSERT_FALSE(taken);
        EXPECT_EQ(taken.error(), "another desktop serves the control channel at " + folder + "/control");
    }
    // The embedder removes its socket when it goes.
    EXPECT_FALSE(std::filesystem::exists(folder + "/control"));
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace headless
