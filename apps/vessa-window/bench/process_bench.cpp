// The window process as a whole, started as a user's system starts it: the real loader of an app
// bundle loading the real window library, on the headless desktop, with this process playing
// Vessa over the real transport in a private bootstrap namespace.
//
// Memory: the window process's resident size once welcomed with no window, beside the same once
// it shows 50 program windows (each opened by Vessa and answered WindowOpened); the growth per
// window is the difference over 50. The floor is the process with none, measured in the same run.
//
// Start-up: from starting the bundle's executable to the hello that arrives at Vessa's port (the
// loader reads Info.plist and loads the library, the library finds the desktop, makes its port,
// finds Vessa and says hello). Beside it, the floor: a trivial process (bench_hello_floor) that
// looks Vessa up and sends it one hello over the same transport, started the same way.
//
// Build in Release and run by hand: build/bin/vessa_process_bench.

#include <benchmark/benchmark.h>
#include <servers/bootstrap.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app_bundles.h"
#include "bootstrap_name.h"
#include "finding_vessa.h"
#include "from_window.h"
#include "os/macos/ports.h"
#include "processes.h"
#include "to_window.h"

namespace vessa_window {
namespace {

namespace messages = vessa_window_messages;
using Clock = std::chrono::steady_clock;

// Only a hang reaches it: the benchmark then ends rather than waits for ever.
constexpr unsigned watchdog_seconds = 120;

[[noreturn]] void fail(const std::string& why) { throw std::runtime_error(why); }

// A private bootstrap namespace and data folder, Notes.app, and Vessa's registered port.
struct World {
    vessa_testing::TemporaryFolder folder;
    std::string data_folder = (folder.path() / "data").string();
    std::filesystem::path notes;
    messages::ReceiveRight vessa_port = messages::ReceiveRight::create().value();

    World() {
        // The namespace is private to this user: the transport refuses a folder that others may enter.
        std::filesystem::create_directories(folder.path() / "bootstrap");
        std::filesystem::permissions(folder.path() / "bootstrap", std::filesystem::perms::owner_all);
        ::setenv("VESSA_BOOTSTRAP_DIR", (folder.path() / "bootstrap").c_str(), 1);
        notes = vessa_testing::make_app_bundle(
            folder.path(), "Notes", vessa_testing::build_path("bin/vessa-program-loader"),
            {{"VessaWindowLibrary", vessa_testing::build_path("lib/libvessa_window.so")},
             {"VessaProgramId", "dev.vessa.notes"},
             {"VessaDataFolder", data_folder},
             {"VessaApp", "/nonexistent/Vessa.app"}},
            vessa_testing::PlistFormat::binary, "notes");
        auto right = vessa_port.make_send().value();
        if (bootstrap_register(bootstrap_port, messages::bootstrap_name(data_folder).c_str(), right.name()) !=
            KERN_SUCCESS) {
            fail("Vessa's port cannot be registered");
        }
    }

    [[nodiscard]] std::map<std::string, std::string> environment() const {
        return {{"VESSA_BOOTSTRAP_DIR", (folder.path() / "bootstrap").string()},
                {"VESSA_EMBEDDER", "headless"},
                {"VESSA_HEADLESS_CONTROL", ""},
                {"VESSA_HEADLESS_SETTINGS", ""},
                {"VESSA_LOG", "error"}};
    }

    // Starts Notes.app as Vessa launches it.
    [[nodiscard]] std::unique_ptr<vessa_testing::Running> start_notes() const {
        return vessa_testing::Running::start((notes / "Contents" / "MacOS" / "notes").string(), {"--launched-by-vessa"},
                                             environment());
    }

    // The next message at Vessa's registered port, with the window protocol's id.
    messages::Received::Message next_hello() const {
        auto received = vessa_port.receive(protocol_version).value();
        auto* message = std::get_if<messages::Received::Message>(&received.kind);
        if (message == nullptr) fail("Vessa's port heard no hello");
        return std::move(*message);
    }
};

void send(const messages::SendRight& to, const messages::ToWindow& message, std::vector<messages::SendRight> ports = {}) {
    auto bytes = messages::encode(message);
    if (!bytes || !to.send(protocol_version, *bytes, std::move(ports))) fail("Vessa could not send");
}

// The window process's resident size in KiB, from /proc.
double resident_kib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6));
    }
    fail("no VmRSS for the window process");
}

// A welcomed window process: Vessa's side of its connection.
struct Welcomed {
    std::unique_ptr<vessa_testing::Running> process;
    messages::SendRight app = messages::SendRight::adopt(MACH_PORT_NULL);
    messages::ReceiveRight connection = messages::ReceiveRight::create().value();

    explicit Welcomed(const World& world) : process(world.start_notes()) {
        auto hello = world.next_hello();
        if (hello.ports.size() != 1) fail("the hello brought no port");
        app = std::move(hello.ports[0]);
        std::vector<messages::SendRight> ports;
        ports.push_back(connection.make_send().value());
        send(app, messages::Welcome{"Notes"}, std::move(ports));
    }

    // Opens program windows numbered from `first`, and waits until the window process has
    // answered every one of them. At most `ahead` requests are unanswered at a time, so that
    // neither port's queue fills: what Vessa sends beyond that waits for the answers.
    void open_windows(std::uint64_t first, std::uint64_t count, std::uint64_t ahead = 256) {
        std::uint64_t sent = 0;
        std::uint64_t opened = 0;
        while (opened < count) {
            while (sent < count && sent - opened < ahead) {
                std::uint64_t window = first + sent++;
                messages::WindowConfig config;
                config.size = messages::Size{400, 300};
                send(app, messages::to_window::OpenWindow{window, config, {static_cast<std::uint32_t>(window)}});
            }
            auto received = connection.receive(protocol_version).value();
            auto* message = std::get_if<messages::Received::Message>(&received.kind);
            if (message == nullptr) fail("the window process is gone");
            auto decoded = messages::decode_from_window(message->bytes);
            if (!decoded) fail("the window process sent what cannot be read");
            if (std::holds_alternative<messages::from_window::WindowRefused>(*decoded)) fail("a window was refused");
            if (std::holds_alternative<messages::from_window::WindowOpened>(*decoded)) ++opened;
        }
    }

    // Waits for everything that the window process has queued on its loop to settle: its
    // resident size then stays put.
    double settled_resident_kib() const {
        double last = resident_kib(process->pid());
        for (int round = 0; round < 20; ++round) {
            ::usleep(100'000);
            double now = resident_kib(process->pid());
            if (now == last) return now;
            last = now;
        }
        return last;
    }

    void end() {
        send(app, messages::to_window::ProgramEnded{});
        auto finished = process->wait(std::chrono::seconds(30));
        if (!finished || finished->status != 0) fail("the window process did not end well: " + process->err());
    }
};

void BM_WindowProcessMemory(benchmark::State& state) {
    auto windows = static_cast<std::uint64_t>(state.range(0));
    World world;
    double welcomed_kib = 0;
    double open_kib = 0;
    for (auto _ : state) {
        ::alarm(watchdog_seconds);
        Welcomed process(world);
        // A first window and its closing would warm up what every window shares; the floor is
        // the process as Vessa leaves it after the welcome.
        welcomed_kib = process.settled_resident_kib();
        if (windows > 0) process.open_windows(1, windows);
        open_kib = process.settled_resident_kib();
        process.end();
        ::alarm(0);
    }
    state.counters["resident_KiB"] = open_kib;
    state.counters["welcomed_KiB"] = welcomed_kib;
    if (windows > 0) state.counters["growth_per_window_KiB"] = (open_kib - welcomed_kib) / static_cast<double>(windows);
}
BENCHMARK(BM_WindowProcessMemory)->Arg(0)->Arg(50)->Iterations(3)->Unit(benchmark::kMillisecond);

// Opening many windows, one after another as fast as the window process answers: the time per
// window stays the same whatever the number already open (compare the two arguments).
void BM_OpenWindows(benchmark::State& state) {
    auto windows = static_cast<std::uint64_t>(state.range(0));
    World world;
    double seconds = 0;
    for (auto _ : state) {
        ::alarm(watchdog_seconds);
        Welcomed process(world);
        auto started = Clock::now();
        process.open_windows(1, windows);
        seconds = std::chrono::duration<double>(Clock::now() - started).count();
        state.SetIterationTime(seconds);
        process.end();
        ::alarm(0);
    }
    state.counters["per_window_us"] = seconds * 1e6 / static_cast<double>(windows);
}
BENCHMARK(BM_OpenWindows)->Arg(1000)->Arg(10000)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// From the start of the bundle's executable to its hello at Vessa's port.
void BM_StartUpToHello(benchmark::State& state) {
    World world;
    for (auto _ : state) {
        ::alarm(watchdog_seconds);
        auto started = Clock::now();
        auto process = world.start_notes();
        auto hello = world.next_hello();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - started).count());
        if (hello.ports.size() != 1) fail("the hello brought no port");
        send(hello.ports[0], messages::to_window::Refused{"measured"});
        auto finished = process->wait(std::chrono::seconds(30));
        if (!finished) fail("the window process did not end");
        ::alarm(0);
    }
}
BENCHMARK(BM_StartUpToHello)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

// The floor: a trivial process that looks Vessa up and sends it one hello.
void BM_StartUpFloorOneMessage(benchmark::State& state) {
    World world;
    std::string floor = vessa_testing::build_path("bin/bench_hello_floor");
    for (auto _ : state) {
        ::alarm(watchdog_seconds);
        auto started = Clock::now();
        auto process = vessa_testing::Running::start(floor, {world.data_folder, std::to_string(protocol_version)}, world.environment());
        auto hello = world.next_hello();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - started).count());
        auto finished = process->wait(std::chrono::seconds(30));
        if (!finished || finished->status != 0) fail("the floor's process did not end well");
        ::alarm(0);
    }
}
BENCHMARK(BM_StartUpFloorOneMessage)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vessa_window

BENCHMARK_MAIN();
