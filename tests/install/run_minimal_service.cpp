// Runs examples/minimal-service, as built against an install, with that install's program loader
// and window library on the headless desktop, and plays the user through the desktop's control
// channel: the service serves, a program app opened by the user says hello and is welcomed, its
// window opens, a key is answered, a live resize waits for the service's picture, the user's
// click on the close button closes the window, the program ends and both processes end with
// status 0. Arguments: the install's prefix and the built service. Says what failed, with both
// logs, and exits 1; exits 0 when all of it happened.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app_bundles.h"
#include "headless/control.h"
#include "processes.h"

namespace {

namespace fs = std::filesystem;
using vessa_testing::Running;
using Words = std::vector<std::string>;

// Long enough for a loaded machine with sanitized processes; only a hang reaches it.
constexpr std::chrono::seconds limit{60};
// The live resizes tried before one must have been kept in step: a resize is fenced only once
// the window process has heard the window's first picture, which it may hear after the first
// resize on a busy machine.
constexpr int resize_tries = 20;

struct Run {
    std::unique_ptr<Running> service;
    std::unique_ptr<Running> app;
    std::optional<headless::control::Client> user;

    // Says what failed, with both logs; false, for the caller to return.
    bool failed(const std::string& what) const {
        std::fprintf(stderr, "run_minimal_service: %s\n--- the service's log:\n%s\n--- the app's log:\n%s\n", what.c_str(),
                     service ? service->err().c_str() : "", app ? app->err().c_str() : "");
        return false;
    }

    // The desktop's answer to a request it took.
    std::optional<Words> ask(const Words& words) {
        auto answer = user->request(words, limit);
        if (!answer || !answer->ok) {
            (void)failed(headless::control::line_of(words) + ": " +
                   (!answer ? answer.error() : answer->words.empty() ? "refused" : answer->words[0]));
            return std::nullopt;
        }
        return answer->words;
    }
};

bool play(const fs::path& prefix, const fs::path& service_executable) {
    vessa_testing::TemporaryFolder folder;
    auto bootstrap = folder.path() / "bootstrap";
    fs::create_directory(bootstrap);
    fs::permissions(bootstrap, fs::perms::owner_all, fs::perm_options::replace);
    std::string data_folder = (folder.path() / "Sketch data").string();
    std::string control = (folder.path() / "control").string();
    std::map<std::string, std::string> environment{
        {"VESSA_BOOTSTRAP_DIR", bootstrap.string()},
        {"VESSA_HEADLESS_CONTROL", control},
        {"VESSA_EMBEDDER", "headless"},
        {"VESSA_LOG", "warn,vessa_window=debug"},
        {"VESSA_DATA_FOLDER", ""},
        {"DISPLAY", ""},
        {"WAYLAND_DISPLAY", ""},
    };

    Run run;
    run.service = Running::start(service_executable.string(), {data_folder}, environment);
    if (!run.service->wait_for_err("minimal-service: serves ", limit)) return run.failed("the service does not serve");

    // The program's app as README's table lays it out, its executable a copy of the installed
    // loader. Its VessaApp names nothing: the service runs already, and is found.
    auto app = vessa_testing::make_app_bundle(folder.path(), "Sketch", prefix / "bin" / "vessa-program-loader",
                                              {{"VessaWindowLibrary", (prefix / "lib" / "libvessa_window.so").string()},
                                               {"VessaProgramId", "dev.example.sketch"},
                                               {"VessaDataFolder", data_folder},
                                               {"VessaApp", "/nonexistent/Vessa.app"}},
                                              vessa_testing::PlistFormat::xml, "sketch");
    run.app = Running::start((app / "Contents" / "MacOS" / "sketch").string(), {}, environment);

    if (!run.service->wait_for_err("minimal-service: heard Hello { program: ProgramId(\"dev.example.sketch\"), "
                                   "launched_for: UserOpened",
                                   limit)) {
        return run.failed("no hello");
    }
    if (!run.service->wait_for_err("minimal-service: heard WindowOpened { window: 1", limit) ||
        !run.service->wait_for_err("minimal-service: sends PictureShown { window: 1", limit)) {
        return run.failed("the window did not open");
    }
    auto user = headless::control::Client::connect(control);
    if (!user) return run.failed("no control channel: " + user.error());
    run.user.emplace(*std::move(user));
    auto views = run.ask({"views"});
    if (!views) return false;
    if (views->size() != 1) return run.failed("not one view");
    std::string view = views->front();

    // "a", pressed and let go: the program handles both.
    if (!run.ask({"key", view, "down", "458756", "97", "character", "a"}) || !run.ask({"key", view, "up", "458756", "97"})) {
        return false;
    }
    if (!run.service->wait_for_err("minimal-service: heard Key { window: 1, key: ", limit) ||
        !run.service->wait_for_err("minimal-service: sends KeyReplied { key: ", limit)) {
        return run.failed("the key was not answered");
    }

    // A live resize: the window process holds each new size until the service's picture of it
    // is shown. A resize request is answered once the app handled it, wait included.
    bool in_step = false;
    for (int step = 1; step <= resize_tries && !in_step; ++step) {
        if (!run.ask({"resize", view, std::to_string(480 + 10 * step), std::to_string(320 + 5 * step)})) return false;
        in_step = run.app->wait_for_err("the resize got the program's picture", std::chrono::seconds(2));
    }
    if (!in_step && !run.app->wait_for_err("the resize got the program's picture", limit)) {
        return run.failed("no resize waited for the service's picture");
    }

    // The user clicks the close button: the service closes the window and ends the program.
    if (!run.ask({"close", view})) return false;
    auto app_end = run.app->wait(limit);
    auto service_end = run.service->wait(limit);
    if (!app_end || !service_end) return run.failed("a process did not end");
    if (app_end->status != 0 || service_end->status != 0) {
        return run.failed("the app ended with " + std::to_string(app_end->status) + ", the service with " +
                          std::to_string(service_end->status));
    }
    for (const char* line : {"minimal-service: heard View { window: 1, report: CloseRequested",
                             "minimal-service: heard WindowClosed { window: 1 }", "minimal-service: sends ProgramEnded",
                             "minimal-service: the app is gone"}) {
        if (service_end->err.find(line) == std::string::npos) return run.failed(std::string("the service never said ") + line);
    }
    if (app_end->err.find("the program's app ends reason=\"the program ended\"") == std::string::npos) {
        return run.failed("the app did not end with the program");
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: run_minimal_service PREFIX SERVICE\n");
        return 2;
    }
    if (!play(argv[1], argv[2])) return 1;
    std::printf("minimal-service served a program app from hello to end\n");
    return 0;
}
