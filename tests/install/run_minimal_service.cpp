// Runs examples/minimal-service, as built against an install, with that install's program loader
// and window library on the headless desktop, playing the user through the desktop's control
// channel; twice. First the service runs as a user started it: a program app opened by the user
// says hello and is welcomed, its window opens, a key is answered, a live resize waits for the
// service's picture, the user's click on the close button closes the window, the program ends and
// both processes end with status 0. Then no service runs: the app starts the service hidden, is
// welcomed, its window opens and is closed, the app ends with status 0 and the service ends too.
// Arguments: the install's prefix and the built service. Says what failed, with the logs, and
// exits 1; exits 0 when all of it happened.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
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

// A private world for one run: a bootstrap namespace, a data folder, the desktop's control
// channel, and the program app Sketch.app, as README's table lays it out, its executable a copy
// of the installed loader.
struct World {
    World(const fs::path& prefix, const std::string& vessa_app) {
        fs::create_directory(bootstrap);
        fs::permissions(bootstrap, fs::perms::owner_all, fs::perm_options::replace);
        app = vessa_testing::make_app_bundle(folder.path(), "Sketch", prefix / "bin" / "vessa-program-loader",
                                             {{"VessaWindowLibrary", (prefix / "lib" / "libvessa_window.so").string()},
                                              {"VessaProgramId", "dev.example.sketch"},
                                              {"VessaDataFolder", data_folder},
                                              {"VessaApp", vessa_app}},
                                             vessa_testing::PlistFormat::xml, "sketch");
    }

    vessa_testing::TemporaryFolder folder;
    fs::path bootstrap = folder.path() / "bootstrap";
    std::string data_folder = (folder.path() / "Sketch data").string();
    std::string control = (folder.path() / "control").string();
    fs::path app;
    std::map<std::string, std::string> environment{
        {"VESSA_BOOTSTRAP_DIR", bootstrap.string()},
        {"VESSA_HEADLESS_CONTROL", control},
        {"VESSA_EMBEDDER", "headless"},
        {"VESSA_LOG", "warn,vessa_window=debug"},
        {"VESSA_DATA_FOLDER", ""},
        {"DISPLAY", ""},
        {"WAYLAND_DISPLAY", ""},
    };
};

struct Run {
    std::unique_ptr<Running> service;  // none when the app started it hidden
    std::unique_ptr<Running> app;
    std::optional<headless::control::Client> user;

    // Says what failed, with the logs; false, for the caller to return.
    bool failed(const std::string& what) const {
        std::fprintf(stderr, "run_minimal_service: %s\n--- the service's log:\n%s\n--- the app's log:\n%s\n", what.c_str(),
                     service ? service->err().c_str() : "(none)", app ? app->err().c_str() : "");
        return false;
    }

    // Connects as the user, once the app's desktop serves its control channel.
    bool connect(const std::string& control) {
        auto give_up = std::chrono::steady_clock::now() + limit;
        auto connected = headless::control::Client::connect(control);
        while (!connected && std::chrono::steady_clock::now() < give_up) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            connected = headless::control::Client::connect(control);
        }
        if (!connected) return failed("no control channel: " + connected.error());
        user.emplace(*std::move(connected));
        return true;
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

    // The user clicks the window's close button: the service closes the window and ends the
    // program, and the app ends with status 0.
    std::optional<vessa_testing::Finished> close(const std::string& view) {
        if (!ask({"close", view})) return std::nullopt;
        auto end = app->wait(limit);
        if (!end) return failed("the app did not end"), std::nullopt;
        if (end->status != 0) return failed("the app ended with " + std::to_string(end->status)), std::nullopt;
        if (end->err.find("the program's app ends reason=\"the program ended\"") == std::string::npos) {
            return failed("the app did not end with the program"), std::nullopt;
        }
        return end;
    }
};

// The service runs first, as a user starts it; the user opens the app, which finds it.
bool play_served(const fs::path& prefix, const fs::path& service_executable) {
    World world(prefix, "/nonexistent/Vessa.app");
    Run run;
    run.service = Running::start(service_executable.string(), {world.data_folder}, world.environment);
    if (!run.service->wait_for_err("minimal-service: serves ", limit)) return run.failed("the service does not serve");
    run.app = Running::start((world.app / "Contents" / "MacOS" / "sketch").string(), {}, world.environment);

    if (!run.service->wait_for_err("minimal-service: heard Hello { program: ProgramId(\"dev.example.sketch\"), "
                                   "launched_for: UserOpened",
                                   limit)) {
        return run.failed("no hello");
    }
    if (!run.service->wait_for_err("minimal-service: heard WindowOpened { window: 1", limit) ||
        !run.service->wait_for_err("minimal-service: sends PictureShown { window: 1", limit)) {
        return run.failed("the window did not open");
    }
    if (!run.connect(world.control)) return false;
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

    if (!run.close(view)) return false;
    auto service_end = run.service->wait(limit);
    if (!service_end) return run.failed("the service did not end");
    if (service_end->status != 0) return run.failed("the service ended with " + std::to_string(service_end->status));
    for (const char* line : {"minimal-service: heard View { window: 1, report: CloseRequested",
                             "minimal-service: heard WindowClosed { window: 1 }", "minimal-service: sends ProgramEnded",
                             "minimal-service: the app is gone"}) {
        if (service_end->err.find(line) == std::string::npos) return run.failed(std::string("the service never said ") + line);
    }
    return true;
}

// No service runs: the user opens the app, whose VessaApp is the service's executable, and the
// window process starts it hidden (with "--launcher-closed"; the data folder comes from the
// environment). The service's log goes nowhere: what it did shows in the app's log and on the
// desktop, and its end in the namespace, whose name goes with the service's port.
bool play_started_hidden(const fs::path& prefix, const fs::path& service_executable) {
    World world(prefix, service_executable.string());
    world.environment["VESSA_DATA_FOLDER"] = world.data_folder;
    Run run;
    run.app = Running::start((world.app / "Contents" / "MacOS" / "sketch").string(), {}, world.environment);
    if (!run.app->wait_for_err("no Vessa answers: starting one, hidden", limit) ||
        !run.app->wait_for_err("Vessa welcomed the program's app name=Sketch", limit)) {
        return run.failed("the app did not start its service, or was not welcomed");
    }
    // The window comes after the welcome: the user waits until it shows.
    if (!run.connect(world.control)) return false;
    auto give_up = std::chrono::steady_clock::now() + limit;
    std::optional<Words> views;
    while ((views = run.ask({"views"})) && views->empty() && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!views) return false;
    if (views->size() != 1) return run.failed("not one view");
    if (!run.close(views->front())) return false;

    auto namespace_empty = [&] { return fs::is_empty(world.bootstrap); };
    give_up = std::chrono::steady_clock::now() + limit;
    while (!namespace_empty() && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!namespace_empty()) return run.failed("the service that the app started did not end");
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: run_minimal_service PREFIX SERVICE\n");
        return 2;
    }
    if (!play_served(argv[1], argv[2]) || !play_started_hidden(argv[1], argv[2])) return 1;
    std::printf("minimal-service served a program app from hello to end, started by the user and started hidden\n");
    return 0;
}
