// The transport beside bare sockets, between two processes: a 64-byte request and reply (both
// processes on one core, then on two), and a 1 MiB payload out of line beside the same bytes sent
// as 64 KiB datagrams. Prints the medians and their ratios at the end.

#include <benchmark/benchmark.h>
#include <sched.h>
#include <servers/bootstrap.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "os/macos/ports.h"

namespace vessa_window_messages {
namespace {

constexpr mach_msg_id_t request_id = 9;
constexpr mach_msg_id_t stop_id = 2;
constexpr std::size_t small = 64;
constexpr std::size_t large = 1 << 20;
constexpr std::size_t datagram = 64 * 1024;

void pin(int cpu) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    sched_setaffinity(0, sizeof set, &set);
}

// The child's cpu: the parent's own (0) or the other one (1).
int child_cpu(const benchmark::State& state) { return state.range(0) == 1 ? 0 : 1; }

// A namespace of this run's own, for the echo child to register in.
struct PrivateNamespace {
    PrivateNamespace() {
        char folder[] = "/tmp/vessa-bench-XXXXXX";
        path = ::mkdtemp(folder);
        ::setenv("VESSA_BOOTSTRAP_DIR", path.c_str(), 1);
    }
    ~PrivateNamespace() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string path;
};

// Echoes over the transport: answers each request with `reply_size` bytes until told to stop.
pid_t start_transport_echo(int cpu, std::size_t reply_size, int ready) {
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
    std::vector<std::uint8_t> answer(reply_size, 7);
    while (true) {
        auto received = port.receive(request_id);
        if (!received || !std::holds_alternative<Received::Message>(received->kind)) ::_exit(0);
        if (!reply.send(request_id, answer, {})) ::_exit(3);
    }
}

struct TransportPair {
    PrivateNamespace space;
    ReceiveRight replies = ReceiveRight::create().value();
    SendRight to_child = SendRight::adopt(MACH_PORT_NULL);
    pid_t child = -1;

    TransportPair(int cpu, std::size_t reply_size) {
        int ready[2];
        (void)!::pipe(ready);
        child = start_transport_echo(cpu, reply_size, ready[1]);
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

void transport_round_trip(benchmark::State& state) {
    pin(0);
    TransportPair pair(child_cpu(state), small);
    std::vector<std::uint8_t> request(small, 1);
    for (auto _ : state) {
        if (!pair.to_child.send(request_id, request, {})) state.SkipWithError("send failed");
        auto reply = pair.replies.receive(request_id);
        benchmark::DoNotOptimize(reply);
    }
}

void transport_out_of_line(benchmark::State& state) {
    pin(0);
    TransportPair pair(child_cpu(state), 8);
    std::vector<std::uint8_t> payload(large, 1);
    for (auto _ : state) {
        if (!pair.to_child.send(request_id, payload, {})) state.SkipWithError("send failed");
        auto reply = pair.replies.receive(request_id);
        benchmark::DoNotOptimize(reply);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * large));
}

// The same exchanges over a bare socketpair: `count` datagrams of `size` bytes each way or one
// byte back.
struct BarePair {
    int ends[2] = {-1, -1};
    pid_t child = -1;

    BarePair(int cpu, std::size_t size, int count, std::size_t reply_size) {
        ::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, ends);
        int buffer = 4 << 20;
        ::setsockopt(ends[0], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
        child = ::fork();
        if (child != 0) return;
        pin(cpu);
        std::vector<std::uint8_t> in(std::max<std::size_t>(size * count, 66'560)), out(reply_size, 7);
        while (true) {
            for (int i = 0; i < count; ++i) {
                if (::recv(ends[1], in.data() + i * size, in.size() - i * size, 0) <= 0) ::_exit(0);
            }
            ::send(ends[1], out.data(), out.size(), 0);
        }
    }
    ~BarePair() {
        ::shutdown(ends[0], SHUT_RDWR);
        ::waitpid(child, nullptr, 0);
        ::close(ends[0]);
        ::close(ends[1]);
    }
};

void bare_round_trip(benchmark::State& state) {
    pin(0);
    BarePair pair(child_cpu(state), small, 1, small);
    std::vector<std::uint8_t> request(small, 1), reply(66'560);
    for (auto _ : state) {
        ::send(pair.ends[0], request.data(), request.size(), MSG_DONTWAIT);
        benchmark::DoNotOptimize(::recv(pair.ends[0], reply.data(), reply.size(), 0));
    }
}

void bare_datagrams(benchmark::State& state) {
    pin(0);
    constexpr int count = large / datagram;
    BarePair pair(child_cpu(state), datagram, count, 8);
    std::vector<std::uint8_t> payload(large, 1), reply(66'560);
    for (auto _ : state) {
        for (int i = 0; i < count; ++i) ::send(pair.ends[0], payload.data() + i * datagram, datagram, 0);
        benchmark::DoNotOptimize(::recv(pair.ends[0], reply.data(), reply.size(), 0));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * large));
}

void shared_settings(benchmark::internal::Benchmark* b) {
    b->Repetitions(9)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond)->UseRealTime();
}

BENCHMARK(transport_round_trip)->ArgName("cores")->Arg(1)->Arg(2)->Apply(shared_settings);
BENCHMARK(bare_round_trip)->ArgName("cores")->Arg(1)->Arg(2)->Apply(shared_settings);
BENCHMARK(transport_out_of_line)->ArgName("cores")->Arg(2)->Apply(shared_settings);
BENCHMARK(bare_datagrams)->ArgName("cores")->Arg(2)->Apply(shared_settings);

// Keeps the medians for the ratios.
class MedianReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.aggregate_name == "median") {
                medians[run.run_name.function_name + "/" + run.run_name.args] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> medians;
};

}  // namespace
}  // namespace vessa_window_messages

int main(int argc, char** argv) {
    using vessa_window_messages::MedianReporter;
    benchmark::Initialize(&argc, argv);
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ratio = [&](const char* what, const std::string& ours, const std::string& bare) {
        if (!reporter.medians.contains(ours) || !reporter.medians.contains(bare)) return;
        double a = reporter.medians[ours], b = reporter.medians[bare];
        std::printf("%-40s transport %9.2f us  bare %9.2f us  ratio %.3f\n", what, a, b, a / b);
    };
    std::printf("\nmedians of 9 repetitions\n");
    ratio("64-byte round trip, one core", "transport_round_trip/cores:1", "bare_round_trip/cores:1");
    ratio("64-byte round trip, two cores", "transport_round_trip/cores:2", "bare_round_trip/cores:2");
    ratio("1 MiB out of line vs 16 x 64 KiB", "transport_out_of_line/cores:2", "bare_datagrams/cores:2");
    benchmark::Shutdown();
    return 0;
}
