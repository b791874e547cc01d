// One synchronised resize step across two processes: the window's metrics report goes to a
// service process with a layer fence, and the main thread is held in the resize waits until the
// service's PictureShown of that size has come through the connection thread. Beside it, a bare
// round trip of the same two messages over the transport: the report sent, the picture received
// on the same thread, nothing else. The service draws for `draw` microseconds (spinning, so that
// the time is exact) and both results leave that time out. Prints the medians and their ratio.

#include <benchmark/benchmark.h>
#include <sched.h>
#include <servers/bootstrap.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "connection.h"
#include "finding_vessa.h"
#include "from_window.h"
#include "os/layer_host.h"
#include "os/macos/ports.h"
#include "program_link.h"
#include "resize_waits.h"
#include "to_window.h"

namespace vessa_window {
namespace {

using vessa_bench::pin;
using vessa_bench::PrivateNamespace;

namespace messages = vessa_window_messages;
using Clock = std::chrono::steady_clock;

constexpr mach_msg_id_t hello_id = 1;
constexpr mach_msg_id_t stop_id = 2;
constexpr std::uint64_t window = 1;

void spin(std::chrono::microseconds span) {
    auto until = Clock::now() + span;
    while (Clock::now() < until) {
    }
}

// The service: answers each metrics report with the picture of its size after drawing for
// `draw`; the fence that came with it is let go when the report is dropped.
pid_t start_service(int cpu, std::chrono::microseconds draw, int ready) {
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
    while (true) {
        auto received = port.receive(protocol_version);
        if (!received) ::_exit(3);
        auto* message = std::get_if<messages::Received::Message>(&received->kind);
        if (message == nullptr) ::_exit(0);  // told to stop
        auto decoded = messages::decode_from_window(message->bytes);
        if (!decoded) ::_exit(4);
        auto* view = std::get_if<messages::from_window::View>(&*decoded);
        auto* metrics = view ? std::get_if<messages::view_report::MetricsChanged>(&view->report) : nullptr;
        if (metrics == nullptr) continue;
        spin(draw);
        auto picture = messages::encode(messages::ToWindow(
            messages::to_window::PictureShown{view->window, {metrics->metrics.width, metrics->metrics.height}}));
        if (!app.send(protocol_version, *picture, {})) ::_exit(5);
    }
}

// The layer context of the window: each fence is a real port, the one before destroyed.
class Fences final : public ui::LayerContext {
public:
    ~Fences() override { drop(); }
    std::uint32_t id() const override { return 1; }
    std::uint32_t create_fence_port() override {
        drop();
        mach_port_options_t options{};
        options.flags = MPO_INSERT_SEND_RIGHT;
        if (mach_port_construct(mach_task_self(), &options, 0, &last_) != KERN_SUCCESS) return 0;
        return last_;
    }

private:
    void drop() {
        if (last_ != MACH_PORT_NULL) mach_port_mod_refs(mach_task_self(), last_, MACH_PORT_RIGHT_RECEIVE, -1);
        last_ = MACH_PORT_NULL;
    }
    mach_port_t last_ = MACH_PORT_NULL;
};

struct ServicePair {
    PrivateNamespace space;
    messages::ReceiveRight replies = messages::ReceiveRight::create().value();
    messages::SendRight to_service = messages::SendRight::adopt(MACH_PORT_NULL);
    pid_t child = -1;

    ServicePair(int cpu, std::chrono::microseconds draw) {
        int ready[2];
        (void)!::pipe(ready);
        child = start_service(cpu, draw, ready[1]);
        char byte;
        (void)!::read(ready[0], &byte, 1);
        ::close(ready[0]);
        ::close(ready[1]);
        to_service = messages::SendRight::look_up("service").value();
        std::vector<messages::SendRight> ports;
        ports.push_back(replies.make_send().value());
        (void)to_service.send(hello_id, {}, std::move(ports));
    }
    ~ServicePair() {
        (void)to_service.send(stop_id, {}, {});
        ::waitpid(child, nullptr, 0);
    }
};

int service_cpu(const benchmark::State& state) { return state.range(1) == 1 ? 0 : 1; }
std::chrono::microseconds draw_of(const benchmark::State& state) { return std::chrono::microseconds(state.range(0)); }

messages::Metrics metrics_of(std::uint64_t step) {
    return {.width = static_cast<std::uint32_t>(1280 + step % 64), .height = 800, .device_pixel_ratio = 2};
}

// The window process's side as it runs: the connection with its resize waits, a connection
// thread that records each picture, and the window's view link with a hosted layer.
void synchronised_step(benchmark::State& state) {
    pin(0);
    auto draw = draw_of(state);
    ServicePair pair(service_cpu(state), draw);
    auto waits = std::make_shared<ResizeWaits>();
    auto stop = pair.replies.make_send().value();
    std::thread connection_thread([&pair, waits] {
        pin(0);
        while (true) {
            auto received = pair.replies.receive(protocol_version);
            if (!received) return;
            auto* message = std::get_if<messages::Received::Message>(&received->kind);
            if (message == nullptr) return;
            auto decoded = messages::decode_to_window(message->bytes);
            if (!decoded) return;
            if (auto* shown = std::get_if<messages::to_window::PictureShown>(&*decoded)) {
                waits->shown(shown->window, {shown->size[0], shown->size[1]});
            }
        }
    });

    auto connection = Connection::welcomed("bench", messages::SendRight::look_up("service").value(), waits);
    auto layer = std::make_shared<ui::CompositionLayer>(true, std::make_shared<Fences>());
    auto host = std::make_shared<LayerHost>(7, std::nullopt);
    layer->add_system_layer(host->layer());
    auto standing = std::make_shared<ReportedStanding>(ReportedStanding{1, true});
    VessaView view(connection, standing, window, host);
    waits->shown(window, {1, 1});

    std::uint64_t step = 0;
    for (auto _ : state) {
        auto started = Clock::now();
        view.metrics_changed(metrics_of(++step));
        auto blocked = std::chrono::duration<double>(Clock::now() - started - draw);
        state.SetIterationTime(blocked.count());
    }
    (void)stop.send(stop_id, {}, {});
    connection_thread.join();
}

// The same two messages, sent and received on one thread: the report with a fence port, then the
// picture.
void bare_round_trip(benchmark::State& state) {
    pin(0);
    auto draw = draw_of(state);
    ServicePair pair(service_cpu(state), draw);
    Fences fences;
    std::uint64_t step = 0;
    for (auto _ : state) {
        auto started = Clock::now();
        auto report = messages::encode(messages::FromWindow(
            messages::from_window::View{window, messages::view_report::MetricsChanged{metrics_of(++step)}}));
        std::vector<messages::SendRight> ports;
        ports.push_back(messages::SendRight::adopt(fences.create_fence_port()));
        if (!pair.to_service.send(protocol_version, *report, std::move(ports))) state.SkipWithError("send failed");
        auto picture = pair.replies.receive(protocol_version);
        auto* message = picture ? std::get_if<messages::Received::Message>(&picture->kind) : nullptr;
        if (message == nullptr) {
            state.SkipWithError("no picture");
            break;
        }
        auto decoded = messages::decode_to_window(message->bytes);
        benchmark::DoNotOptimize(decoded);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - started - draw).count());
    }
}

void shared_settings(benchmark::internal::Benchmark* b) {
    b->ArgNames({"draw_us", "cores"})
        ->Args({0, 2})
        ->Args({2000, 2})
        ->Args({0, 1})
        ->Repetitions(9)
        ->ReportAggregatesOnly(true)
        ->Unit(benchmark::kMicrosecond)
        ->UseManualTime();
}

BENCHMARK(synchronised_step)->Apply(shared_settings);
BENCHMARK(bare_round_trip)->Apply(shared_settings);

}  // namespace
}  // namespace vessa_window

int main(int argc, char** argv) {
    using vessa_bench::MedianReporter;
    benchmark::Initialize(&argc, argv);
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    constexpr double frame_120hz_us = 1e6 / 120;
    std::printf("\nmedians of 9 repetitions, the service's draw time left out\n");
    for (const char* args : {"draw_us:0/cores:2", "draw_us:2000/cores:2", "draw_us:0/cores:1"}) {
        std::string ours = std::string("synchronised_step/") + args, bare = std::string("bare_round_trip/") + args;
        if (!reporter.medians.contains(ours) || !reporter.medians.contains(bare)) continue;
        double a = reporter.medians[ours], b = reporter.medians[bare];
        std::printf("%-22s step %8.2f us  bare %8.2f us  ratio %.3f  step beyond bare %.2f%% of a 120 Hz frame\n", args,
                    a, b, a / b, 100 * (a - b) / frame_120hz_us);
    }
    benchmark::Shutdown();
    return 0;
}
