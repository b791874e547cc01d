// Input across two processes, the window process's side in this process and a service forked
// beside it.
//
// A key's round trip: the canvas's `key` report goes out through the window's view link, the
// service answers KeyReplied at once, the connection thread receives and decodes it and hands it
// to the main thread through the event channel, the main thread's serving task gives it to the
// connection, and the key's reply slot completes, waking the task that awaited it. Beside it, a
// bare round trip of the same two messages over the transport on one thread. The goal is at most
// 1.5 times the bare round trip.
//
// A pointer stream: 1000 pointer moves a second for 10 s, each stamped with the time at which the
// platform made the event (the monotonic clock, shared by both processes), translated as the
// canvas translates them (known devices, pixel ratio, held modifiers) and reported through the
// view link. The service checks that none is lost or reordered and measures the latency from the
// event's time stamp to its receipt; the goal is a 99th percentile within 2 times the median.
// Beside it, the floor: the same report encoded and sent over the transport by the same thread.
//
// Build in Release and run by hand: build/bin/vessa_input_bench.

#include <benchmark/benchmark.h>
#include <sched.h>
#include <servers/bootstrap.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <optional>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "connection.h"
#include "finding_vessa.h"
#include "from_window.h"
#include "logic/pointer.h"
#include "os/macos/ports.h"
#include "program_link.h"
#include "resize_waits.h"
#include "to_window.h"
#include "ui/channel.h"
#include "ui/executor.h"

namespace vessa_window {
namespace {

using vessa_bench::pin;
using vessa_bench::PrivateNamespace;

namespace messages = vessa_window_messages;
using Clock = std::chrono::steady_clock;

constexpr mach_msg_id_t hello_id = 1;
constexpr mach_msg_id_t stop_id = 2;
constexpr std::uint64_t window = 1;

std::uint64_t now_ns() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count());
}

// What the service saw of a pointer stream.
struct StreamSeen {
    std::uint64_t received = 0;
    std::uint64_t reordered = 0;  // an event whose number is below one received before it
    std::uint64_t distinct = 0;   // different numbers received
    double median_us = 0;
    double p99_us = 0;
    double max_us = 0;
};

// The service: answers each key with KeyReplied (handled) at once, and keeps each pointer move's
// number (its x) and latency. At the stop it writes what it saw of the pointers to `results`.
pid_t start_service(int cpu, int ready, int results) {
    pid_t pid = ::fork();
    if (pid != 0) return pid;
    pin(cpu);
    auto port = messages::ReceiveRight::create().value();
    {
        auto registered = port.make_send().value();
        if (bootstrap_register(bootstrap_port, "service", registered.name()) != KERN_SUCCESS) ::_exit(1);
    }
    (void)!::write(ready, "x", 1);
    auto hello = port.receive(protocol_version).value();
    auto* other = std::get_if<messages::Received::OtherId>(&hello.kind);
    if (other == nullptr || other->ports.size() != 1) ::_exit(2);
    auto app = std::move(other->ports[0]);
    std::vector<double> latencies;
    std::vector<bool> numbers;
    StreamSeen seen;
    std::int64_t highest = -1;
    while (true) {
        auto received = port.receive(protocol_version);
        if (!received) ::_exit(3);
        auto* message = std::get_if<messages::Received::Message>(&received->kind);
        if (message == nullptr) break;  // told to stop
        auto at = now_ns();
        auto decoded = messages::decode_from_window(message->bytes);
        if (!decoded) ::_exit(4);
        if (auto* key = std::get_if<messages::from_window::Key>(&*decoded)) {
            auto reply = messages::encode(messages::ToWindow(messages::to_window::KeyReplied{key->key, true}));
            if (!app.send(protocol_version, *reply, {})) ::_exit(5);
            continue;
        }
        auto* view = std::get_if<messages::from_window::View>(&*decoded);
        auto* pointer = view ? std::get_if<messages::view_report::Pointer>(&view->report) : nullptr;
        if (pointer == nullptr || pointer->event.change != messages::PointerChange::Move) continue;
        auto number = static_cast<std::int64_t>(pointer->event.x);
        ++seen.received;
        if (number < highest) ++seen.reordered;
        highest = std::max(highest, number);
        if (number >= 0) {
            if (numbers.size() <= static_cast<std::size_t>(number)) numbers.resize(number + 1);
            numbers[number] = true;
        }
        latencies.push_back(static_cast<double>(at - pointer->event.timestamp) / 1000.0);
    }
    seen.distinct = static_cast<std::uint64_t>(std::count(numbers.begin(), numbers.end(), true));
    if (!latencies.empty()) {
        std::sort(latencies.begin(), latencies.end());
        seen.median_us = latencies[latencies.size() / 2];
        seen.p99_us = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
        seen.max_us = latencies.back();
    }
    (void)!::write(results, &seen, sizeof seen);
    ::_exit(0);
}

struct ServicePair {
    PrivateNamespace space;
    messages::ReceiveRight replies = messages::ReceiveRight::create().value();
    messages::SendRight to_service = messages::SendRight::adopt(MACH_PORT_NULL);
    pid_t child = -1;
    int results[2] = {-1, -1};

    explicit ServicePair(int cpu) {
        int ready[2];
        (void)!::pipe(ready);
        (void)!::pipe(results);
        child = start_service(cpu, ready[1], results[1]);
        char byte;
        (void)!::read(ready[0], &byte, 1);
        ::close(ready[0]);
        ::close(ready[1]);
        to_service = messages::SendRight::look_up("service").value();
        std::vector<messages::SendRight> ports;
        ports.push_back(replies.make_send().value());
        (void)to_service.send(hello_id, {}, std::move(ports));
    }
    // Stops the service and reads what it saw of the pointers.
    StreamSeen stop() {
        StreamSeen seen;
        if (child < 0) return seen;
        (void)to_service.send(stop_id, {}, {});
        (void)!::read(results[0], &seen, sizeof seen);
        ::waitpid(child, nullptr, 0);
        child = -1;
        return seen;
    }
    ~ServicePair() {
        stop();
        ::close(results[0]);
        ::close(results[1]);
    }
};

int service_cpu(const benchmark::State& state) { return state.range(0) == 1 ? 0 : 1; }

// The window process's side as it runs: the connection thread receives and decodes what the
// service sends and passes it to the main thread, whose serving task gives it to the connection.
struct WindowSide {
    std::shared_ptr<ui::Executor> executor = ui::Executor::create();
    std::shared_ptr<Connection> connection;
    std::thread connection_thread;
    messages::SendRight stop_thread = messages::SendRight::adopt(MACH_PORT_NULL);
    std::optional<ui::Task<void>> serving;
    std::unique_ptr<VessaView> view;

    explicit WindowSide(ServicePair& pair) {
        stop_thread = pair.replies.make_send().value();
        auto [to_main, from_thread] = ui::unbounded<messages::ToWindow>();
        connection_thread = std::thread([&pair, sender = std::move(to_main)]() mutable {
            pin(0);
            while (true) {
                auto received = pair.replies.receive(protocol_version);
                if (!received) return;
                auto* message = std::get_if<messages::Received::Message>(&received->kind);
                if (message == nullptr) return;
                auto decoded = messages::decode_to_window(message->bytes);
                if (!decoded || !sender.send(std::move(*decoded))) return;
            }
        });
        connection = Connection::welcomed("bench", messages::SendRight::look_up("service").value(),
                                          std::make_shared<ResizeWaits>());
        serving = executor->spawn(serve(connection, std::move(from_thread)));
        auto standing = std::make_shared<ReportedStanding>(ReportedStanding{1, true});
        view = std::make_unique<VessaView>(connection, standing, window, nullptr);
    }
    ~WindowSide() {
        (void)stop_thread.send(stop_id, {}, {});
        connection_thread.join();
    }

    static ui::Future<void> serve(std::shared_ptr<Connection> connection, ui::Receiver<messages::ToWindow> events) {
        while (auto message = co_await events.next()) (void)connection->received(std::move(*message));
    }

    // Runs the main thread's loop until `done`: it sleeps on the executor's wake-ups.
    void run_until(const bool& done) {
        while (!done) {
            executor->run_ready();
            if (done || executor->has_ready()) continue;
            pollfd wait{executor->wake_fd(), POLLIN, 0};
            ::poll(&wait, 1, 100);
        }
    }
};

ui::Future<void> await_reply(ui::Future<bool> reply, bool* handled, bool* done) {
    *handled = co_await std::move(reply);
    *done = true;
}

messages::KeyEvent key_event(std::uint64_t step) {
    messages::KeyEvent event;
    event.timestamp = step;
    event.kind = step % 2 == 0 ? messages::KeyKind::Down : messages::KeyKind::Up;
    event.physical = 0x70004;
    event.logical = 'a';
    if (event.kind == messages::KeyKind::Down) event.character = "a";
    return event;
}

void key_round_trip(benchmark::State& state) {
    pin(0);
    ServicePair pair(service_cpu(state));
    WindowSide side(pair);
    std::uint64_t step = 0;
    for (auto _ : state) {
        bool handled = false, done = false;
        auto started = Clock::now();
        auto task = side.executor->spawn(await_reply(side.view->key(key_event(++step)), &handled, &done));
        side.run_until(done);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - started).count());
        if (!handled) {
            state.SkipWithError("a key was not handled");
            break;
        }
    }
}

void bare_key_round_trip(benchmark::State& state) {
    pin(0);
    ServicePair pair(service_cpu(state));
    std::uint64_t step = 0;
    for (auto _ : state) {
        auto started = Clock::now();
        ++step;
        auto key = messages::encode(messages::FromWindow(messages::from_window::Key{window, step, key_event(step)}));
        if (!pair.to_service.send(protocol_version, *key, {})) state.SkipWithError("send failed");
        auto reply = pair.replies.receive(protocol_version);
        auto* message = reply ? std::get_if<messages::Received::Message>(&reply->kind) : nullptr;
        if (message == nullptr) {
            state.SkipWithError("no reply");
            break;
        }
        auto decoded = messages::decode_to_window(message->bytes);
        benchmark::DoNotOptimize(decoded);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - started).count());
    }
}

std::map<std::string, StreamSeen> streams;  // by benchmark
std::map<std::string, std::uint64_t> lost;

constexpr int stream_rate = 1000;
constexpr int stream_seconds = 10;

// Paces `make_and_send(i)` at 1000 moves a second for 10 s, then notes what the service saw as `name`.
template <typename MakeAndSend>
void paced_stream(benchmark::State& state, const std::string& name, ServicePair& pair, MakeAndSend make_and_send) {
    auto start = Clock::now();
    for (int i = 0; i < stream_rate * stream_seconds; ++i) {
        std::this_thread::sleep_until(start + std::chrono::microseconds(1'000'000 / stream_rate) * i);
        make_and_send(i);
    }
    StreamSeen seen = pair.stop();
    streams[name] = seen;
    lost[name] = stream_rate * stream_seconds - seen.distinct;
    state.counters["received"] = static_cast<double>(seen.received);
    state.counters["lost"] = static_cast<double>(lost[name]);
    state.counters["reordered"] = static_cast<double>(seen.reordered);
    state.counters["median_us"] = seen.median_us;
    state.counters["p99_us"] = seen.p99_us;
    state.counters["max_us"] = seen.max_us;
}

// Each move made by the platform at its time, translated as the canvas does and reported at once.
void pointer_stream(benchmark::State& state) {
    pin(0);
    for (auto _ : state) {
        ServicePair pair(service_cpu(state));
        WindowSide side(pair);
        vessa_program_window::logic::KnownPointers known;
        vessa_program_window::HeldModifiers held;
        paced_stream(state, "pointer stream", pair, [&](int i) {
            ui::LocalPointerEvent event;
            event.kind = ui::PointerEventKind::Move;
            event.timestamp = Clock::now().time_since_epoch();
            event.device = 1;
            event.buttons = 1;
            event.local_position = {static_cast<double>(i) / 2, 10};  // the move's number, in pixels at ratio 2
            for (auto& translated : known.translate(event, 2.0)) side.view->pointer(std::move(translated), held);
            side.executor->run_ready();
        });
    }
}

// The floor: the same report, encoded and sent over the transport at once by the same thread.
void bare_pointer_stream(benchmark::State& state) {
    pin(0);
    for (auto _ : state) {
        ServicePair pair(service_cpu(state));
        paced_stream(state, "bare pointer stream", pair, [&](int i) {
            messages::PointerEvent event;
            event.timestamp = now_ns();
            event.change = messages::PointerChange::Move;
            event.kind = messages::PointerDeviceKind::Mouse;
            event.device = 1;
            event.x = i;
            event.y = 20;
            event.buttons = 1;
            messages::from_window::View view{window, messages::view_report::Pointer{event, {}}};
            auto bytes = messages::encode(messages::FromWindow(std::move(view)));
            if (!pair.to_service.send(protocol_version, *bytes, {})) state.SkipWithError("send failed");
        });
    }
}

void key_settings(benchmark::internal::Benchmark* b) {
    b->ArgNames({"cores"})->Arg(2)->Arg(1)->Repetitions(9)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond)->UseManualTime();
}

BENCHMARK(key_round_trip)->Apply(key_settings);
BENCHMARK(bare_key_round_trip)->Apply(key_settings);
BENCHMARK(pointer_stream)->ArgNames({"cores"})->Arg(2)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(bare_pointer_stream)->ArgNames({"cores"})->Arg(2)->Iterations(1)->Unit(benchmark::kMillisecond);

std::string load() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

}  // namespace
}  // namespace vessa_window

int main(int argc, char** argv) {
    using vessa_bench::MedianReporter;
    benchmark::Initialize(&argc, argv);
    std::printf("load average before: %s\n", vessa_window::load().c_str());
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nload average after: %s\n", vessa_window::load().c_str());
    std::printf("key round trips, medians of 9 repetitions (goal: at most 1.5 times the bare round trip)\n");
    for (const char* args : {"cores:2", "cores:1"}) {
        std::string ours = std::string("key_round_trip/") + args, bare = std::string("bare_key_round_trip/") + args;
        if (!reporter.medians.contains(ours) || !reporter.medians.contains(bare)) continue;
        double a = reporter.medians[ours], b = reporter.medians[bare];
        std::printf("%-8s key %8.2f us  bare %8.2f us  ratio %.3f\n", args, a, b, a / b);
    }
    for (const auto& [name, s] : vessa_window::streams) {
        std::printf("%s, 1000 moves a second for 10 s: %llu received, %llu lost, %llu reordered; latency median "
                    "%.1f us, p99 %.1f us (%.2f times the median), max %.1f us\n",
                    name.c_str(), static_cast<unsigned long long>(s.received),
                    static_cast<unsigned long long>(vessa_window::lost[name]),
                    static_cast<unsigned long long>(s.reordered), s.median_us, s.p99_us, s.p99_us / s.median_us,
                    s.max_us);
    }
    benchmark::Shutdown();
    return 0;
}
