// The transport beside bare sockets, between two processes, each exchange timed one by one so that
// the median and the 99th percentile of the round trips are both reported:
// - a 64-byte request and reply (both processes on one core, then on two), with no right and with
//   one right each way beside bare datagrams that pass one socket each way, and with the window
//   process's tracing hooks off and on beside the same round trip untraced;
// - a 1 MiB payload out of line, to the same destination each time (the warm, pooled path) and to a
//   new destination each time, beside the same bytes sent as 64 KiB datagrams.
// Prints the ratios of the medians and of the 99th percentiles at the end. Build in Release and run
// by hand on a quiet machine.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sched.h>
#include <servers/bootstrap.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench_support.h"
#include "os/macos/ports.h"
#include "trace.h"

namespace vessa_window_messages {
namespace {

using vessa_bench::pin;
using vessa_bench::PrivateNamespace;

constexpr mach_msg_id_t request_id = 9;
constexpr mach_msg_id_t stop_id = 2;
constexpr std::size_t small = 64;
constexpr std::size_t large = 1 << 20;
constexpr std::size_t datagram = 64 * 1024;

// The child's cpu: the parent's own (0) or the other one (1).
int child_cpu(const benchmark::State& state) { return state.range(0) == 1 ? 0 : 1; }

// Times each exchange; the median and the 99th percentile go into the benchmark's counters (in
// microseconds), beside its mean time.
class Exchanges {
public:
    explicit Exchanges(benchmark::State& state) : state_(state) { times_.reserve(1 << 16); }
    ~Exchanges() {
        if (times_.empty()) return;
        std::sort(times_.begin(), times_.end());
        auto at = [&](double q) { return times_[std::min(times_.size() - 1, static_cast<std::size_t>(q * times_.size()))]; };
        state_.counters["p50_us"] = at(0.50);
        state_.counters["p99_us"] = at(0.99);
    }
    void start() { started_ = std::chrono::steady_clock::now(); }
    void stop() {
        times_.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - started_).count());
    }

private:
    benchmark::State& state_;
    std::vector<double> times_;
    std::chrono::steady_clock::time_point started_;
};

// What the echo child sends back with each reply.
enum class Back {
    nothing,
    right,             // a send right to a port of its own, the same port each time
    new_destination,   // a send right to a new port, on which it takes the next request
};

// Echoes over the transport: answers each request with `reply_size` bytes until told to stop.
pid_t start_transport_echo(int cpu, std::size_t reply_size, Back back, int ready) {
    pid_t pid = ::fork();
    if (pid != 0) return pid;
    pin(cpu);
    ReceiveRight port = ReceiveRight::create().value();
    {
        SendRight registered = port.make_send().value();
        if (bootstrap_register(bootstrap_port, "echo", registered.name()) != KERN_SUCCESS) ::_exit(1);
    }
    (void)!::write(ready, "x", 1);
    auto hello = port.receive(request_id).value();  // the hello has id 1
    auto* other = std::get_if<Received::OtherId>(&hello.kind);
    if (other == nullptr || other->ports.size() != 1) ::_exit(2);
    SendRight reply = std::move(other->ports[0]);
    ReceiveRight own = ReceiveRight::create().value();
    SendRight own_right = own.make_send().value();  // kept, so that each right sent is the same port
    // The parent's right that came with the last request, kept as a service keeps an app's port.
    std::vector<SendRight> kept;
    std::vector<std::uint8_t> answer(reply_size, 7);
    while (true) {
        auto received = port.receive(request_id);
        auto* message = received ? std::get_if<Received::Message>(&received->kind) : nullptr;
        if (message == nullptr) ::_exit(0);
        kept = std::move(message->ports);
        std::vector<SendRight> rights;
        if (back == Back::right) rights.push_back(own.make_send().value());
        if (back == Back::new_destination) {
            ReceiveRight next = ReceiveRight::create().value();
            rights.push_back(next.make_send().value());
            port = std::move(next);
        }
        if (!reply.send(request_id, answer, std::move(rights))) ::_exit(3);
    }
}

struct TransportPair {
    PrivateNamespace space;
    ReceiveRight replies = ReceiveRight::create().value();
    ReceiveRight own = ReceiveRight::create().value();
    SendRight own_right = own.make_send().value();  // kept, so that each right sent is the same port
    SendRight to_child = SendRight::adopt(MACH_PORT_NULL);
    pid_t child = -1;

    TransportPair(int cpu, std::size_t reply_size, Back back) {
        int ready[2];
        (void)!::pipe(ready);
        child = start_transport_echo(cpu, reply_size, back, ready[1]);
        char byte;
        (void)!::read(ready[0], &byte, 1);
        ::close(ready[0]);
        ::close(ready[1]);
        to_child = SendRight::look_up("echo").value();
        std::vector<SendRight> ports;
        ports.push_back(replies.make_send().value());
        (void)to_child.send(1, {}, std::move(ports));
    }
    ~TransportPair() {
        (void)to_child.send(stop_id, {}, {});
        ::waitpid(child, nullptr, 0);
    }
};

// One right each way when `rights`: the request carries a send right to a port of the parent's.
void round_trips(benchmark::State& state, bool rights) {
    pin(0);
    TransportPair pair(child_cpu(state), small, rights ? Back::right : Back::nothing);
    std::vector<std::uint8_t> request(small, 1);
    // The child's right that came with the last reply, kept until the next one came (as the child
    // keeps the parent's).
    tl::expected<Received, SystemError> last = tl::unexpected(SystemError{});
    Exchanges exchanges(state);
    for (auto _ : state) {
        exchanges.start();
        std::vector<SendRight> ports;
        if (rights) ports.push_back(pair.own.make_send().value());
        if (!pair.to_child.send(request_id, request, std::move(ports))) state.SkipWithError("send failed");
        auto reply = pair.replies.receive(request_id);
        benchmark::DoNotOptimize(reply);
        last = std::move(reply);
        exchanges.stop();
    }
}

// The window process's tracing around the same round trip (64 bytes each way): off, the hooks ask
// for the process's trace and find none; on, each message is written to a trace file.
void traced_round_trips(benchmark::State& state, bool on) {
    pin(0);
    TransportPair pair(child_cpu(state), small, Back::nothing);
    // A FromWindow and a ToWindow of 64 bytes each, which hide nothing (their bytes are written).
    FromWindow request_message = from_window::WindowRefused{1, view_error::Failed{std::string(60, 'r')}};
    ToWindow reply_message = to_window::Refused{std::string(62, 'r')};
    std::vector<std::uint8_t> request = encode(request_message).value();
    if (request.size() != small || encode(reply_message).value().size() != small) state.SkipWithError("not 64 bytes");
    auto file = std::filesystem::temp_directory_path() / ("vessa-bench-trace-" + std::to_string(::getpid()));
    Trace written(::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_TRUNC | O_CLOEXEC, 0600), false);
    ::unsetenv("VESSA_TRACE");
    const Trace* trace = on ? &written : Trace::of_process();
    tl::expected<Received, SystemError> last = tl::unexpected(SystemError{});
    Exchanges exchanges(state);
    for (auto _ : state) {
        exchanges.start();
        if (!pair.to_child.send(request_id, request, {})) state.SkipWithError("send failed");
        if (on || (trace = Trace::of_process())) trace->sent(request_message, request);
        auto reply = pair.replies.receive(request_id);
        if (on || (trace = Trace::of_process())) {
            trace->received(reply_message, std::get<Received::Message>(reply->kind).bytes);
        }
        benchmark::DoNotOptimize(reply);
        last = std::move(reply);
        exchanges.stop();
    }
    std::filesystem::remove(file);
}

void transport_round_trip_trace_off(benchmark::State& state) { traced_round_trips(state, false); }
void transport_round_trip_traced(benchmark::State& state) { traced_round_trips(state, true); }

void transport_round_trip(benchmark::State& state) { round_trips(state, false); }
void transport_round_trip_rights(benchmark::State& state) { round_trips(state, true); }

void transport_out_of_line(benchmark::State& state) {
    pin(0);
    TransportPair pair(child_cpu(state), 8, Back::nothing);
    std::vector<std::uint8_t> payload(large, 1);
    Exchanges exchanges(state);
    for (auto _ : state) {
        exchanges.start();
        if (!pair.to_child.send(request_id, payload, {})) state.SkipWithError("send failed");
        auto reply = pair.replies.receive(request_id);
        benchmark::DoNotOptimize(reply);
        exchanges.stop();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * large));
}

// Each payload goes to a port that the child made for it: nothing pooled for the destination
// helps, on either side.
void transport_out_of_line_new_destination(benchmark::State& state) {
    pin(0);
    TransportPair pair(child_cpu(state), 8, Back::new_destination);
    std::vector<std::uint8_t> payload(large, 1);
    SendRight destination = std::move(pair.to_child);
    Exchanges exchanges(state);
    for (auto _ : state) {
        exchanges.start();
        if (!destination.send(request_id, payload, {})) state.SkipWithError("send failed");
        auto reply = pair.replies.receive(request_id);
        auto* message = reply ? std::get_if<Received::Message>(&reply->kind) : nullptr;
        if (message == nullptr || message->ports.size() != 1) {
            state.SkipWithError("no new destination");
            break;
        }
        destination = std::move(message->ports[0]);
        exchanges.stop();
    }
    pair.to_child = std::move(destination);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * large));
}

// The same exchanges over a bare socketpair: `count` datagrams of `size` bytes each way or one
// reply back, each passing one socket (the same one each time, closed by its receiver) when
// `pass_socket`.
struct BarePair {
    int ends[2] = {-1, -1};
    pid_t child = -1;

    BarePair(int cpu, std::size_t size, int count, std::size_t reply_size, bool pass_socket) {
        ::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, ends);
        int buffer = 4 << 20;
        ::setsockopt(ends[0], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
        child = ::fork();
        if (child != 0) return;
        pin(cpu);
        int passed[2];
        ::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, passed);
        std::vector<std::uint8_t> in(std::max<std::size_t>(size * count, 66'560)), out(reply_size, 7);
        while (true) {
            for (int i = 0; i < count; ++i) {
                if (receive(ends[1], in.data() + i * size, in.size() - i * size, pass_socket) <= 0) ::_exit(0);
            }
            send(ends[1], out.data(), out.size(), pass_socket ? passed[1] : -1, 0);
        }
    }
    ~BarePair() {
        ::shutdown(ends[0], SHUT_RDWR);
        ::waitpid(child, nullptr, 0);
        ::close(ends[0]);
        ::close(ends[1]);
    }

    static void send(int fd, const void* bytes, std::size_t size, int passed, int flags) {
        iovec part{const_cast<void*>(bytes), size};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        if (passed >= 0) {
            message.msg_control = control;
            message.msg_controllen = sizeof control;
            cmsghdr* right = CMSG_FIRSTHDR(&message);
            right->cmsg_level = SOL_SOCKET;
            right->cmsg_type = SCM_RIGHTS;
            right->cmsg_len = CMSG_LEN(sizeof(int));
            std::memcpy(CMSG_DATA(right), &passed, sizeof passed);
        }
        ::sendmsg(fd, &message, flags);
    }

    static ssize_t receive(int fd, void* bytes, std::size_t size, bool pass_socket) {
        iovec part{bytes, size};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        ssize_t got = ::recvmsg(fd, &message, MSG_CMSG_CLOEXEC);
        if (pass_socket && got >= 0) {
            cmsghdr* right = CMSG_FIRSTHDR(&message);
            int passed = -1;
            if (right != nullptr) std::memcpy(&passed, CMSG_DATA(right), sizeof passed);
            ::close(passed);
        }
        return got;
    }
};

void bare_round_trips(benchmark::State& state, bool pass_socket) {
    pin(0);
    BarePair pair(child_cpu(state), small, 1, small, pass_socket);
    int passed[2];
    ::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, passed);
    std::vector<std::uint8_t> request(small, 1), reply(66'560);
    Exchanges exchanges(state);
    for (auto _ : state) {
        exchanges.start();
        BarePair::send(pair.ends[0], request.data(), request.size(), pass_socket ? passed[1] : -1, MSG_DONTWAIT);
        benchmark::DoNotOptimize(BarePair::receive(pair.ends[0], reply.data(), reply.size(), pass_socket));
        exchanges.stop();
    }
    ::close(passed[0]);
    ::close(passed[1]);
}

void bare_round_trip(benchmark::State& state) { bare_round_trips(state, false); }
void bare_round_trip_sockets(benchmark::State& state) { bare_round_trips(state, true); }

void bare_datagrams(benchmark::State& state) {
    pin(0);
    constexpr int count = large / datagram;
    BarePair pair(child_cpu(state), datagram, count, 8, false);
    std::vector<std::uint8_t> payload(large, 1), reply(66'560);
    Exchanges exchanges(state);
    for (auto _ : state) {
        exchanges.start();
        for (int i = 0; i < count; ++i) ::send(pair.ends[0], payload.data() + i * datagram, datagram, 0);
        benchmark::DoNotOptimize(::recv(pair.ends[0], reply.data(), reply.size(), 0));
        exchanges.stop();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * large));
}

void shared_settings(benchmark::internal::Benchmark* b) {
    b->Repetitions(9)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond)->UseRealTime();
}

BENCHMARK(transport_round_trip)->ArgName("cores")->Arg(1)->Arg(2)->Apply(shared_settings);
BENCHMARK(bare_round_trip)->ArgName("cores")->Arg(1)->Arg(2)->Apply(shared_settings);
BENCHMARK(transport_round_trip_trace_off)->ArgName("cores")->Arg(1)->Arg(2)->Apply(shared_settings);
BENCHMARK(transport_round_trip_traced)->ArgName("cores")->Arg(1)->Arg(2)->Apply(shared_settings);
BENCHMARK(transport_round_trip_rights)->ArgName("cores")->Arg(1)->Arg(2)->Apply(shared_settings);
BENCHMARK(bare_round_trip_sockets)->ArgName("cores")->Arg(1)->Arg(2)->Apply(shared_settings);
BENCHMARK(transport_out_of_line)->ArgName("cores")->Arg(2)->Apply(shared_settings);
BENCHMARK(transport_out_of_line_new_destination)->ArgName("cores")->Arg(2)->Apply(shared_settings);
BENCHMARK(bare_datagrams)->ArgName("cores")->Arg(2)->Apply(shared_settings);

// Keeps the medians (of the 9 repetitions) of each benchmark's per-exchange median and 99th
// percentile, for the ratios.
class PercentileReporter : public benchmark::ConsoleReporter {
public:
    struct Times {
        double p50 = 0;
        double p99 = 0;
    };
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.aggregate_name != "median") continue;
            Times& times = times_[run.run_name.function_name + "/" + run.run_name.args];
            if (auto it = run.counters.find("p50_us"); it != run.counters.end()) times.p50 = it->second.value;
            if (auto it = run.counters.find("p99_us"); it != run.counters.end()) times.p99 = it->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void ratio(const char* what, const std::string& ours, const std::string& floor) {
        if (!times_.contains(ours) || !times_.contains(floor)) return;
        const Times& a = times_[ours];
        const Times& b = times_[floor];
        std::printf("%-46s median %8.2f / %8.2f us = %.3f   p99 %8.2f / %8.2f us = %.3f\n", what, a.p50, b.p50,
                    a.p50 / b.p50, a.p99, b.p99, a.p99 / b.p99);
    }

private:
    std::map<std::string, Times> times_;
};

}  // namespace
}  // namespace vessa_window_messages

int main(int argc, char** argv) {
    using vessa_window_messages::PercentileReporter;
    benchmark::Initialize(&argc, argv);
    PercentileReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\ntransport beside the floor, per exchange (medians of 9 repetitions)\n");
    struct Ratio {
        const char* label;
        const char* measured;
        const char* floor;
    };
    const Ratio ratios[] = {
        {"64 B round trip, one core", "transport_round_trip/cores:1", "bare_round_trip/cores:1"},
        {"64 B round trip, two cores", "transport_round_trip/cores:2", "bare_round_trip/cores:2"},
        {"64 B round trip, trace off, one core", "transport_round_trip_trace_off/cores:1", "transport_round_trip/cores:1"},
        {"64 B round trip, trace off, two cores", "transport_round_trip_trace_off/cores:2", "transport_round_trip/cores:2"},
        {"64 B round trip, traced, one core", "transport_round_trip_traced/cores:1", "transport_round_trip/cores:1"},
        {"64 B round trip, traced, two cores", "transport_round_trip_traced/cores:2", "transport_round_trip/cores:2"},
        {"64 B, one right each way, one core", "transport_round_trip_rights/cores:1", "bare_round_trip_sockets/cores:1"},
        {"64 B, one right each way, two cores", "transport_round_trip_rights/cores:2", "bare_round_trip_sockets/cores:2"},
        {"1 MiB out of line vs 16 x 64 KiB", "transport_out_of_line/cores:2", "bare_datagrams/cores:2"},
        {"1 MiB out of line, new destination", "transport_out_of_line_new_destination/cores:2", "bare_datagrams/cores:2"},
    };
    for (const auto& [label, measured, floor] : ratios) reporter.ratio(label, measured, floor);
    benchmark::Shutdown();
    return 0;
}
