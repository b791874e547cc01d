// What encoding and decoding cost, each beside a baseline measured in the same run:
// - representative messages beside a memcpy of their bytes, each decode with the copy of the
//   payload out of the received message that a receive makes;
// - the pointer report beside hand-written code over the same 26 fields (the encoder a floor:
//   straight writes through a local pointer into a buffer that is not zero-filled; the decoder
//   after the same copy of the payload that decode/ makes);
// - varints beside a plain LEB128 loop over the same values.
// The run ends with a table of the ratios, of medians when run with repetitions. Build in
// Release; for example:
//   vessa_window_messages_bench --benchmark_repetitions=7 --benchmark_min_time=0.2
//   (add --benchmark_enable_random_interleaving=true on a busy machine)

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>

#include "from_window.h"
#include "to_window.h"

namespace vessa_window_messages {
namespace {

// Messages ------------------------------------------------------------------------------------

FromWindow pointer_report() {
    // Fields not set here keep the defaults of PointerEvent. The timestamp needs 61 bits, so it
    // takes nine bytes as a varint, and the larger modifier number takes five, which puts long
    // varints into the report as well as short ones.
    PointerEvent event;
    event.timestamp = 1'715'000'123'456'789'000;
    event.change = PointerChange::Move;
    event.kind = PointerDeviceKind::Mouse;
    event.device = 1;
    event.x = 812.5;
    event.y = 433.25;
    event.buttons = 1;
    event.pressure = 1;
    event.pressure_max = 1;
    event.size = 0.5;
    event.radius_major = 2;
    event.radius_minor = 2;
    event.scale = 1;
    return from_window::View{3, view_report::Pointer{event, {{0x700e1, 0x200000102}}}};
}

ToWindow open_window() {
    WindowConfig config;
    // The three escaped bytes are the UTF-8 form of one em dash, so the title is not plain ASCII.
    config.title = "Notes \xe2\x80\x94 Untitled";
    config.size = Size{900, 600};
    config.position = Point{120, 80};
    config.macos_title_bar = macos_title_bar::Hidden{28};
    return to_window::OpenWindow{12, config, {0x5a17}};
}

ToWindow menu_bar() {
    to_window::SetMenuBar bar;
    for (std::uint32_t id = 1; id <= 200; ++id) {
        MenuEntry entry{id, id % 20 == 1 ? std::nullopt : std::optional<std::uint32_t>(id - id % 20 + 1), {}};
        if (id % 20 == 1) {
            // Integer division numbers the submenus from zero: id 1 gives "Menu 0" and id 181
            // gives "Menu 9".
            entry.kind = menu_entry_kind::Submenu{"Menu " + std::to_string(id / 20), true};
        } else if (id % 7 == 0) {
            // The tests run in order and the first match wins, so id 35 is a separator although 5
            // divides it too.
            entry.kind = menu_entry_kind::Separator{};
        } else if (id % 5 == 0) {
            entry.kind = menu_entry_kind::Provided{ProvidedItem::Copy, true};
        } else {
            MenuItem item{"Item number " + std::to_string(id), true, item_check::Plain{}, std::nullopt, std::nullopt};
            // The key wraps round the alphabet: id 3 gives 'd', and id 27 gives 'b' because 27 %
            // 26 is 1.
            if (id % 3 == 0) item.shortcut = Shortcut{'a' + id % 26, {ShortcutModifiers::meta}};
            entry.kind = menu_entry_kind::Item{item};
        }
        bar.entries.push_back(entry);
    }
    return bar;
}

ToWindow notification_with_image() {
    Image image{256, 256, Bytes(256 * 256 * 4), false};
    // A row is 256 * 4 = 1024 bytes, so i >> 10 is the row number. 1024 * 31 is a multiple of 256,
    // so without that term all rows would be identical; with it, row 1 starts at 1 where row 0
    // starts at 0.
    for (std::size_t i = 0; i < image.rgba.size(); ++i) image.rgba[i] = static_cast<std::uint8_t>(i * 31 + (i >> 10));
    Notification notification{"n-42", "Build finished", "All 312 tests passed", image,
                              {{"open", "Open", std::nullopt}, {"reply", "Reply", "Message"}}, false};
    return to_window::PostNotification{42, notification, std::nullopt};
}

FromWindow file_dialog_closed() {
    std::vector<std::filesystem::path> paths;
    for (int i = 0; i < 50; ++i) paths.emplace_back("/Users/someone/Documents/Projects/report-" + std::to_string(i) + ".txt");
    return from_window::FileDialogClosed{7, paths};
}

// Encodes the message once, then registers a memcpy, an encode and a decode benchmark under the
// same name. Nothing is measured here: the lambdas run later, from RunSpecifiedBenchmarks, so
// whatever they use has to outlive this call.
template <typename Message, typename Decode>
void register_message(const std::string& name, const Message& message, Decode decode) {
    static std::deque<Bytes> kept;  // stays where it is as more are added
    const Bytes& bytes = kept.emplace_back(*encode(message));
    // Capturing bytes by reference binds the element in the static deque, not the local name, so
    // it stays valid after the return.
    benchmark::RegisterBenchmark(("memcpy/" + name).c_str(), [&bytes](benchmark::State& state) {
        // Allocated outside the loop, so that the baseline times the copy alone.
        Bytes copy(bytes.size());
        for (auto _ : state) {
            std::memcpy(copy.data(), bytes.data(), bytes.size());
            // Without this and the clobber after it, the compiler could drop the memcpy, as
            // nothing reads the copy.
            benchmark::DoNotOptimize(copy.data());
            benchmark::ClobberMemory();
        }
        state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    });
    // The message is captured by value because the parameter may refer to a temporary, as it does
    // in main, which is gone when the benchmark runs.
    benchmark::RegisterBenchmark(("encode/" + name).c_str(), [message](benchmark::State& state) {
        for (auto _ : state) {
            auto encoded = encode(message);
            benchmark::DoNotOptimize(encoded);
        }
    });
    // As a receive does: the payload is copied out of the received message, then decoded.
    benchmark::RegisterBenchmark(("decode/" + name).c_str(), [&bytes, decode](benchmark::State& state) {
        for (auto _ : state) {
            // Built inside the loop, so its allocation and release are part of the time.
            std::vector<std::uint8_t> payload(bytes.begin(), bytes.end());
            auto decoded = decode(payload);
            if (!decoded) state.SkipWithError("does not decode");
            benchmark::DoNotOptimize(decoded);
        }
    });
}

// The pointer report by hand ------------------------------------------------------------------

struct HandReport {
    std::uint64_t window = 0;
    PointerEvent event;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> modifiers;
};

// A floor: straight writes through a local pointer into a buffer that is not zero-filled first.
struct HandBytes {
    std::unique_ptr<std::uint8_t[]> bytes;
    // Counts the bytes written, not the room allocated; what lies beyond it is uninitialised.
    std::size_t size = 0;
};

// Writes seven bits at a time, lowest first, with the top bit set on each byte but the last: 300
// becomes 0xac 0x02. Returns the position after the last byte. It checks no bounds, so the caller
// must leave room for up to ten bytes.
inline std::uint8_t* put_varint(std::uint8_t* p, std::uint64_t v) {
    while (v >= 0x80) {
        *p++ = static_cast<std::uint8_t>(v) | 0x80;
        v >>= 7;
    }
    *p++ = static_cast<std::uint8_t>(v);
    return p;
}

inline std::uint8_t* put_f64(std::uint8_t* p, double v) {
    // memcpy because p may have any alignment; the bytes go out in the machine's own order.
    std::memcpy(p, &v, 8);
    return p + 8;
}

// The order of the writes is the wire format: register_pointer_by_hand aborts unless the result
// equals what encode gives, and decode_by_hand reads in the same order.
HandBytes encode_by_hand(std::uint64_t window, const PointerEvent& e,
                         const std::vector<std::pair<std::uint64_t, std::uint64_t>>& modifiers) {
    // The fixed part needs at most 206 bytes: four varints of up to ten bytes, twenty doubles and
    // six single bytes. Each modifier adds two varints, hence 20. A new field has to fit in what
    // is left of the 256.
    HandBytes out{std::unique_ptr<std::uint8_t[]>(new std::uint8_t[256 + modifiers.size() * 20]), 0};
    std::uint8_t* p = out.bytes.get();
    *p++ = 3;  // View
    p = put_varint(p, window);
    *p++ = 0;  // Pointer
    p = put_varint(p, e.timestamp);
    *p++ = static_cast<std::uint8_t>(e.change);
    *p++ = static_cast<std::uint8_t>(e.kind);
    *p++ = static_cast<std::uint8_t>(e.signal_kind);
    // Zigzag, which keeps small negative numbers short: 1 becomes 2 and -1 becomes 1. The left
    // shift is done unsigned, while the right shift is signed, so that it gives all ones for a
    // negative number.
    p = put_varint(p, (static_cast<std::uint64_t>(e.device) << 1) ^ static_cast<std::uint64_t>(e.device >> 63));
    p = put_f64(p, e.x);
    p = put_f64(p, e.y);
    *p++ = e.buttons;
    p = put_f64(p, e.pressure);
    p = put_f64(p, e.pressure_min);
    p = put_f64(p, e.pressure_max);
    p = put_f64(p, e.distance);
    p = put_f64(p, e.distance_max);
    p = put_f64(p, e.size);
    p = put_f64(p, e.radius_major);
    p = put_f64(p, e.radius_minor);
    p = put_f64(p, e.radius_min);
    p = put_f64(p, e.radius_max);
    p = put_f64(p, e.orientation);
    p = put_f64(p, e.tilt);
    p = put_f64(p, e.scroll_delta_x);
    p = put_f64(p, e.scroll_delta_y);
    p = put_f64(p, e.pan_x);
    p = put_f64(p, e.pan_y);
    p = put_f64(p, e.scale);
    p = put_f64(p, e.rotation);
    p = put_varint(p, modifiers.size());
    for (auto [physical, logical] : modifiers) {
        p = put_varint(p, physical);
        p = put_varint(p, logical);
    }
    out.size = static_cast<std::size_t>(p - out.bytes.get());
    return out;
}

// Bounds-checked, as any decoder of a peer's bytes must be.
bool decode_by_hand(std::span<const std::uint8_t> bytes, HandReport& out) {
    const std::uint8_t* p = bytes.data();
    const std::uint8_t* end = p + bytes.size();
    // Once false it stays false. Most reads carry on with zeros after a failure and the verdict
    // comes at the end, so out may be partly filled when the result is false.
    bool ok = true;
    auto byte = [&]() -> std::uint8_t {
        if (p == end) return ok = false, 0;
        return *p++;
    };
    auto varint = [&]() -> std::uint64_t {
        std::uint64_t v = 0;
        // Ten rounds at most, with shifts from 0 to 63. If the input ends midway, byte() returns
        // 0, which ends the loop with ok already false; a tenth byte that still has its top bit
        // set fails below.
        for (int shift = 0; shift < 64; shift += 7) {
            std::uint8_t b = byte();
            v |= static_cast<std::uint64_t>(b & 0x7f) << shift;
            if (b < 0x80) return v;
        }
        return ok = false, 0;
    };
    auto f64 = [&]() -> double {
        // Compares what is left instead of p + 8 with end, as a pointer that far past the buffer
        // may not even be formed.
        if (end - p < 8) return ok = false, 0;
        double v;
        std::memcpy(&v, p, 8);
        p += 8;
        return v;
    };
    if (byte() != 3) return false;
    out.window = varint();
    if (byte() != 0) return false;
    PointerEvent& e = out.event;
    e.timestamp = varint();
    // Declarators are initialised from left to right, so the three bytes are read in wire order.
    std::uint8_t change = byte(), kind = byte(), signal = byte();
    // Checked before the casts, which would accept any byte value.
    if (change > 9 || kind > 4 || signal > 3) return false;
    e.change = static_cast<PointerChange>(change);
    e.kind = static_cast<PointerDeviceKind>(kind);
    e.signal_kind = static_cast<PointerSignalKind>(signal);
    std::uint64_t device = varint();
    // Undoes the zigzag: 2 gives 1, and 1 gives 0 ^ all ones, which is -1.
    e.device = static_cast<std::int64_t>((device >> 1) ^ (0 - (device & 1)));
    e.x = f64();
    e.y = f64();
    e.buttons = byte();
    // The order of this list is the wire order of the eighteen doubles after the buttons; it must
    // match encode_by_hand.
    for (double* field : {&e.pressure, &e.pressure_min, &e.pressure_max, &e.distance, &e.distance_max, &e.size,
                          &e.radius_major, &e.radius_minor, &e.radius_min, &e.radius_max, &e.orientation, &e.tilt,
                          &e.scroll_delta_x, &e.scroll_delta_y, &e.pan_x, &e.pan_y, &e.scale, &e.rotation}) {
        *field = f64();
    }
    std::uint64_t count = varint();
    out.modifiers.clear();
    // The count comes from the input, so nothing is reserved from it, and ok ends the loop soon
    // after the bytes run out, however large the count is.
    for (std::uint64_t i = 0; i < count && ok; ++i) {
        // Read in a statement of its own, because the order in which two calls in one argument
        // list run is unspecified.
        std::uint64_t physical = varint();
        out.modifiers.emplace_back(physical, varint());
    }
    return ok;
}

void register_pointer_by_hand() {
    // Static because the benchmarks run after this function has returned; view and report refer
    // into this message.
    static const FromWindow message = pointer_report();
    static const Bytes bytes = *encode(message);
    const auto& view = std::get<from_window::View>(message);
    const auto& report = std::get<view_report::Pointer>(view.report);
    HandBytes by_hand = encode_by_hand(view.window, report.event, report.modifiers);
    // The ratios mean something only if both encoders write the same bytes. This form of
    // std::equal compares the lengths too.
    if (!std::equal(bytes.begin(), bytes.end(), by_hand.bytes.get(), by_hand.bytes.get() + by_hand.size)) std::abort();

    benchmark::RegisterBenchmark("hand_encode/pointer_report", [&view, &report](benchmark::State& state) {
        for (auto _ : state) {
            auto encoded = encode_by_hand(view.window, report.event, report.modifiers);
            benchmark::DoNotOptimize(encoded.bytes.get());
            benchmark::ClobberMemory();
        }
    });
    // With the same copy of the payload out of the received message that decode/ makes.
    benchmark::RegisterBenchmark("hand_decode/pointer_report", [](benchmark::State& state) {
        for (auto _ : state) {
            std::vector<std::uint8_t> payload(bytes.begin(), bytes.end());
            // New in each round, so the growth of the modifier list is timed as well.
            HandReport decoded;
            if (!decode_by_hand(payload, decoded)) state.SkipWithError("does not decode");
            benchmark::DoNotOptimize(decoded);
        }
    });
}

// Varints -------------------------------------------------------------------------------------

// Numbers of every length, as the protocol's ids, counts and timestamps give them.
const std::vector<std::uint64_t>& varint_values() {
    // Built once, on the first call, from a fixed seed, so each run measures the same numbers.
    static const std::vector<std::uint64_t> values = [] {
        std::mt19937_64 random(9);
        std::vector<std::uint64_t> values(4096);
        // The random shift of 0 to 63 spreads the lengths: a shift of 63 leaves 0 or 1, in one
        // byte. Unshifted, nearly all values would take nine or ten bytes.
        for (auto& v : values) v = random() >> (random() % 64);
        return values;
    }();
    return values;
}

void register_varints() {
    static const Bytes encoded = *encode(varint_values());
    // One more than the number of values, for the count in front.
    std::size_t capacity = (varint_values().size() + 1) * max_varint_size;

    // A list of numbers: its count, then each number.
    benchmark::RegisterBenchmark("varint_encode/plain", [capacity](benchmark::State& state) {
        for (auto _ : state) {
            HandBytes out{std::unique_ptr<std::uint8_t[]>(new std::uint8_t[capacity]), 0};
            std::uint8_t* p = put_varint(out.bytes.get(), varint_values().size());
            for (std::uint64_t v : varint_values()) p = put_varint(p, v);
            out.size = static_cast<std::size_t>(p - out.bytes.get());
            benchmark::DoNotOptimize(out.bytes.get());
            benchmark::ClobberMemory();
        }
    });
    benchmark::RegisterBenchmark("varint_encode/wire", [](benchmark::State& state) {
        for (auto _ : state) {
            auto out = encode(varint_values());
            benchmark::DoNotOptimize(out);
        }
    });
    benchmark::RegisterBenchmark("varint_decode/plain", [](benchmark::State& state) {
        std::size_t count = varint_values().size();
        for (auto _ : state) {
            // The offset holds for counts from 128 to 16383; another number of values may need a
            // change here and in varint_decode/wire.
            const std::uint8_t* p = encoded.data() + 2;  // after the count, 4096 in two bytes
            // Adding the values up keeps the compiler from discarding the decoding.
            std::uint64_t sum = 0;
            for (std::size_t i = 0; i < count; ++i) {
                std::uint64_t v = 0;
                int shift = 0;
                std::uint8_t b;
                do {
                    b = *p++;
                    v |= static_cast<std::uint64_t>(b & 0x7f) << shift;
                    shift += 7;
                } while (b & 0x80);
                sum += v;
            }
            benchmark::DoNotOptimize(sum);
        }
    });
    benchmark::RegisterBenchmark("varint_decode/wire", [](benchmark::State& state) {
        std::size_t count = varint_values().size();
        for (auto _ : state) {
            // A new reader for each round, so that each starts again at the first number.
            Reader reader(std::span<const std::uint8_t>(encoded).subspan(2));
            std::uint64_t sum = 0;
            for (std::size_t i = 0; i < count; ++i) sum += reader.u64();
            if (reader.failed()) state.SkipWithError("does not decode");
            benchmark::DoNotOptimize(sum);
        }
    });
}

// The ratios, from the times of this one run ---------------------------------------------------

class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Keeps one time for each benchmark, then lets the base class print as usual. A plain run
    // overwrites the time before it until the median arrives; the median replaces it and stays.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // The bare name, without suffixes such as "_median", so that plain runs and aggregates
            // share one key, the one ratio() looks up.
            const std::string& name = run.run_name.function_name;
            if (run.run_type == Run::RT_Iteration && !medians_.contains(name)) {
                times_[name] = run.GetAdjustedCPUTime();
            } else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                times_[name] = run.GetAdjustedCPUTime();
                medians_.insert(name);
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-32s %-28s %8s\n", "measured", "beside", "ratio");
        // These names must match those given to register_message in main; a name that does not
        // match just leaves its lines out of the table.
        for (const char* message : {"pointer_report", "open_window", "menu_bar_200", "notification_image_256",
                                    "file_dialog_closed_50"}) {
            ratio(std::string("encode/") + message, std::string("memcpy/") + message);
            ratio(std::string("decode/") + message, std::string("memcpy/") + message);
        }
        ratio("encode/pointer_report", "hand_encode/pointer_report");
        ratio("decode/pointer_report", "hand_decode/pointer_report");
        ratio("varint_encode/wire", "varint_encode/plain");
        ratio("varint_decode/wire", "varint_decode/plain");
    }

private:
    void ratio(const std::string& measured, const std::string& beside) {
        auto a = times_.find(measured);
        auto b = times_.find(beside);
        // A benchmark left out by a filter has no time, so its line is skipped.
        if (a == times_.end() || b == times_.end()) return;
        // Above 1 the measured code is slower: 2.00 means that it takes twice as long as its
        // baseline.
        std::printf("%-32s %-28s %8.2f\n", measured.c_str(), beside.c_str(), a->second / b->second);
    }

    std::map<std::string, double> times_;
    std::set<std::string> medians_;
};

}  // namespace
}  // namespace vessa_window_messages

// Registers everything first, as RunSpecifiedBenchmarks runs only what is registered by then, and
// passes it the reporter that collects times and prints the ratios.
int main(int argc, char** argv) {
    using namespace vessa_window_messages;
    // The bytes are borrowed, as the transport lends them.
    auto from = [](std::span<const std::uint8_t> bytes) { return decode_from_window(bytes); };
    auto to = [](std::span<const std::uint8_t> bytes) { return decode_to_window(bytes); };
    register_message("pointer_report", pointer_report(), from);
    register_message("open_window", open_window(), to);
    register_message("menu_bar_200", menu_bar(), to);
    register_message("notification_image_256", notification_with_image(), to);
    register_message("file_dialog_closed_50", file_dialog_closed(), from);
    register_pointer_by_hand();
    register_varints();

    // Takes the flags it knows out of argv, so that the next check sees only what is left.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
