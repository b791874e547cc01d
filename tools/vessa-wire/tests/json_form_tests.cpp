// vessa-wire's walks of the protocol's declarations, over the fuzz seeds of both directions: the
// JSON form reads back as the same message, the located failure is the codec's own, the complete
// debug form differs from the log's only where the log hides content, and docs/protocol.md is the
// catalogue as the declarations make it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "catalogue.h"
#include "full_form.h"
#include "json_form.h"
#include "locate.h"

namespace {

using namespace vessa_wire;

// Gives the file name and raw bytes of each seed of one direction, "to_window" or "from_window".
// The name serves to say which seed a failure came from. The order is whatever the directory
// iterator yields, so no test may lean on it. A missing folder throws and so fails the test.
std::vector<std::pair<std::string, Bytes>> seeds(std::string_view direction) {
    std::vector<std::pair<std::string, Bytes>> found;
    auto folder = std::filesystem::path(VESSA_SOURCE_DIR) / "libs/vessa-window-messages/fuzz/seeds" / direction;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::ifstream file(entry.path(), std::ios::binary);
        found.emplace_back(entry.path().filename().string(),
                           Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()));
    }
    return found;
}

template <typename Message>
void json_round_trips(std::string_view direction) {
    // Counts the seeds that decoded. Without the check at the end, a codec that refused them all
    // would skip every comparison and the test would still pass.
    std::size_t read = 0;
    for (const auto& [name, bytes] : seeds(direction)) {
        SCOPED_TRACE(name);
        auto message = decode<Message>(bytes);
        if (!message) continue;  // a seed of a fault
        ++read;
        // Through the text, as a person hands it to `vessa-wire encode`.
        Json json = Json::parse(to_json(*message).dump());
        Message again = from_json<Message>(json);
        EXPECT_TRUE(wire_equal(*message, again)) << json.dump();
        // Compares with a fresh encoding, not with the seed's own bytes, because decoding ignores
        // bytes after the message and a seed may hold some.
        EXPECT_EQ(encode(again), encode(*message));
    }
    EXPECT_GE(read, 10u);
}

TEST(JsonForm, ReadsBackAsTheSameMessageForEverySeed) {
    json_round_trips<ToWindow>("to_window");
    json_round_trips<FromWindow>("from_window");
}

TEST(JsonForm, KeepsTheBitsOfEveryNumber) {
    using Point = vessa_window_messages::Point;
    // Values that a decimal text or a plain comparison easily loses: JSON numbers have no NaN or
    // infinity, NaN is unequal to itself under ==, and -0.0 equals 0.0. The bit_cast makes a NaN
    // with payload 1, and 5e-324 is the smallest subnormal double.
    for (double x : {-0.0, 0.1, 1e308, std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::infinity(),
                     std::bit_cast<double>(std::uint64_t{0x7ff0000000000001}), 5e-324}) {
        Point point{x, 3};
        Json json = Json::parse(to_json(point).dump());
        EXPECT_TRUE(wire_equal(from_json<Point>(json), point)) << json.dump();
    }
    // The ends of the 64-bit ranges. A double has 53 bits of precision, so a reader that went
    // through one would round 18446744073709551615 up to 2^64.
    EXPECT_EQ(from_json<std::uint64_t>(Json::parse("18446744073709551615")), UINT64_MAX);
    EXPECT_EQ(from_json<std::int64_t>(Json::parse("-9223372036854775808")), INT64_MIN);
}

TEST(JsonForm, NamesWhereADocumentIsWrong) {
    struct Case {
        std::string json;
        std::string error;
    };
    // The expected texts are the path to the wrong value, a colon, and the reason. A list index
    // goes in brackets, and a fault at the root is placed at "the message". 4294967296 is 2^32,
    // one more than a u32 holds, so it is refused and not wrapped to 0.
    for (const Case& c : std::vector<Case>{
             {R"({"KeyReplied": {"key": 3}})", "KeyReplied: KeyReplied lacks its field handled"},
             {R"({"KeyReplied": {"key": 3, "handled": true, "extra": 1}})", "KeyReplied: KeyReplied has no field extra"},
             {R"({"KeyReplied": {"key": -3, "handled": true}})", "KeyReplied.key: expected u64, found -3"},
             {R"("Shrug")", "the message: ToWindow has no case Shrug"},
             {R"({"PictureShown": {"window": 1, "size": [800]}})", "PictureShown.size: expected a list of 2, found [800]"},
             {R"({"PictureShown": {"window": 1, "size": [800, 4294967296]}})",
              "PictureShown.size[1]: expected u32, found 4294967296"},
             {R"({"View": {"window": 1, "call": {"SetCursor": "Sideways"}}})",
              "View.call.SetCursor: Cursor has no case Sideways"},
         }) {
        try {
            // Reaching the next line means that no error was thrown, which is itself the failure.
            from_json<ToWindow>(Json::parse(c.json));
            ADD_FAILURE() << c.json << " was read";
        } catch (const JsonError& error) {
            EXPECT_EQ(std::string(error.what()), c.error) << c.json;
        }
    }
}

// Every prefix of every seed, and every seed with one byte replaced: the walk fails exactly when
// the codec does, with the codec's failure.
template <typename Message>
void locates_as_the_codec_fails(std::string_view direction) {
    std::size_t failures = 0;
    for (const auto& [name, seed] : seeds(direction)) {
        std::vector<Bytes> variants;
        // Sizes run from 0 to one less than the seed, so these are the cut-off messages, the empty
        // one among them.
        for (std::size_t size = 0; size < seed.size(); ++size) variants.emplace_back(seed.begin(), seed.begin() + size);
        for (std::size_t i = 0; i < seed.size(); ++i) {
            // 0x02 is neither a bool nor an optional's tag, 0x7f is the largest number in one
            // byte, 0x80 says that another byte follows, and 0xff cannot occur in UTF-8. Where the
            // seed already holds the byte, the variant is the seed itself, which is compared just
            // the same.
            for (std::uint8_t byte : {0x02, 0x7f, 0x80, 0xff}) {
                Bytes changed = seed;
                changed[i] = byte;
                variants.push_back(changed);
            }
        }
        for (const Bytes& bytes : variants) {
            auto decoded = decode<Message>(bytes);
            auto failure = locate_failure<Message>(bytes);
            // Has to be an ASSERT: when the codec fails and the walk does not, going on would
            // dereference an empty failure.
            ASSERT_EQ(decoded.has_value(), !failure.has_value()) << name;
            if (!decoded) {
                ++failures;
                EXPECT_EQ(failure->error, decoded.error()) << name;
                // The offset may equal the size, since a value missing at the very end fails one
                // past the last byte.
                EXPECT_LE(failure->offset, bytes.size()) << name;
            }
        }
    }
    // Guards against a pass in which hardly any variant failed and the errors went uncompared.
    EXPECT_GT(failures, 100u);
}

TEST(Locate, FailsWhereAndAsTheCodecFails) {
    locates_as_the_codec_fails<ToWindow>("to_window");
    locates_as_the_codec_fails<FromWindow>("from_window");
}

TEST(Locate, NamesTheOffsetFieldAndType) {
    // OpenWindow, window 5, a title of 2 bytes of which the second is not UTF-8.
    Bytes bytes{0x02, 0x05, 0x02, 0x61, 0xff};
    auto failure = locate_failure<ToWindow>(bytes);
    ASSERT_TRUE(failure);
    // The offset is where the text starts, at its length byte, and not byte 4, which holds the bad
    // 0xff.
    EXPECT_EQ(failure->offset, 2u);
    EXPECT_EQ(failure->field, "OpenWindow.config.title");
    EXPECT_EQ(failure->type, "text");
    EXPECT_EQ(failure->error, WireError::BadUtf8);
}

// Returns how many seeds had something hidden in the log's form, so that the caller can insist
// that the hiding branch ran at all.
template <typename Message>
std::size_t full_forms_show_what_logs_hide(std::string_view direction) {
    std::size_t hiding = 0;
    for (const auto& [name, bytes] : seeds(direction)) {
        auto message = decode<Message>(bytes);
        if (!message) continue;
        std::string logged = debug_form(*message);
        std::string full = full_form(*message);
        // The log's form ends a struct with ".. }" when it leaves fields out. Without that mark
        // the two forms must be identical.
        if (logged.find(".. }") == std::string::npos) {
            EXPECT_EQ(full, logged) << name;
        } else {
            ++hiding;
            // Looks for two dots anywhere in the form, so a seed that hides content must not have
            // ".." in its own texts.
            EXPECT_EQ(full.find(".."), std::string::npos) << name << ": " << full;
            EXPECT_GT(full.size(), logged.size()) << name;
        }
    }
    return hiding;
}

TEST(FullForm, IsTheLogsFormWithNothingHidden) {
    // The two directions are added up because one hiding seed in either is enough.
    EXPECT_GT(full_forms_show_what_logs_hide<ToWindow>("to_window") + full_forms_show_what_logs_hide<FromWindow>("from_window"), 0u);
    vessa_window_messages::KeyEvent key;
    // A character outside ASCII must appear as itself and not as an escape.
    key.character = "é";
    EXPECT_NE(full_form(key).find("character: Some(\"é\")"), std::string::npos) << full_form(key);
}

TEST(Catalogue, IsWhatDocsProtocolHolds) {
    std::ifstream file(std::filesystem::path(VESSA_SOURCE_DIR) / "docs/protocol.md");
    // The empty braces make the end-of-stream iterator. A file that could not be opened reads as
    // an empty text and so is reported as differing.
    std::string held(std::istreambuf_iterator<char>(file), {});
    EXPECT_TRUE(held == catalogue())
        << "docs/protocol.md differs from what the declarations make: run "
           "build/bin/vessa-wire catalogue > docs/protocol.md";
}

TEST(Catalogue, ListsEveryCaseInWireOrderWithItsFields) {
    std::string text = catalogue();
    // The number before a case is its number on the wire, padded to two columns: Welcome is 0, the
    // first byte of its encoding. The fragments include their indentation, so a change of layout
    // in the catalogue has to be made here too.
    for (std::string_view expected : {
             "    0  Welcome {\n           name: text\n       }\n",
             "    18 CloseFileDialog {\n",
             "    15 NotificationPermissionAnswered {\n           request: u64\n           state: SystemPermissionState\n",
             "    3  SetEditingState {  -- logs hide its content\n",
             "        size: optional<Size>\n",
             "### KeyKind (enum)\n",
             "| MenuTooDeep | a menu nests submenus more than 64 deep |",
         }) {
        EXPECT_NE(text.find(expected), std::string::npos) << expected;
    }
}

}  // namespace
