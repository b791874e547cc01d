// The message words that Outgoing builds, and what ReceiveBuffer::read makes of a received message.

#include "os/macos/mach_messages.h"

#include <gtest/gtest.h>

#include <cstring>

namespace vessa_window_messages {
namespace {

constexpr std::uint32_t remote = 0x1303;
constexpr std::uint32_t port_word = 0x00110000;    // disposition 17, type 0
// A region descriptor is four words: the address in two, this one, then the byte count. Deallocate
// is the lowest byte here, copy the next, type the top one.
constexpr std::uint32_t region_word = 0x01000100;  // deallocate 0, copy 1, type 1

// Counts from 1 so that the first bytes differ from zero padding: five bytes become the words
// 0x04030201 and 0x00000005.
std::vector<std::uint8_t> counting(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i + 1);
    return bytes;
}

// `payload` is a count, from which the test makes the bytes. For an out-of-line row `head` is the
// whole message, with zeros where the test fills in the address.
struct Layout {
    const char* name;
    std::vector<mach_port_t> ports;
    std::size_t payload;
    // The words up to the inline length, inclusive; the payload words follow it.
    std::vector<std::uint32_t> head;
    std::size_t size;  // msgh_size
};

void PrintTo(const Layout& layout, std::ostream* out) { *out << layout.name; }

class OutgoingLayouts : public testing::TestWithParam<Layout> {};

TEST_P(OutgoingLayouts, WriteTheWordsOfTheHeaderDescriptorsAndPayload) {
    const Layout& layout = GetParam();
    std::vector<SendRight> ports;
    for (mach_port_t name : layout.ports) ports.push_back(SendRight::adopt(name));
    std::vector<std::uint8_t> payload = counting(layout.payload);
    Outgoing message(remote, 9, ports, payload, layout.payload <= max_inline_payload);
    // Has to run before `ports` is destroyed, or each SendRight would give up a right this process
    // never got. The words are compared afterwards, so they must already hold the names.
    for (SendRight& port : ports) (void)port.release();  // names made up for the layout

    std::vector<std::uint32_t> expected = layout.head;
    bool out_of_line = layout.payload > max_inline_payload;
    if (out_of_line) {
        // The descriptor points at the caller's bytes.
        auto address = reinterpret_cast<std::uint64_t>(payload.data());
        // Six header words and the descriptor count make 7, and each port descriptor takes 3 more:
        // with one port the address lands in words 10 and 11, low half first.
        std::size_t at = 7 + 3 * layout.ports.size();
        expected[at] = static_cast<std::uint32_t>(address);
        expected[at + 1] = static_cast<std::uint32_t>(address >> 32);
    } else {
        // Rounds up to whole words, so 5 bytes take 2 words and 0 take none; the zeros left over
        // require the message's padding to be zero.
        std::vector<std::uint32_t> words((layout.payload + 3) / 4, 0);
        if (!payload.empty()) std::memcpy(words.data(), payload.data(), payload.size());
        expected.insert(expected.end(), words.begin(), words.end());
    }
    EXPECT_EQ(std::vector<std::uint32_t>(message.words().begin(), message.words().end()), expected);
    EXPECT_EQ(message.size(), layout.size);
}

// The sizes follow from the words: 28 + 65,536 = 65,564 inline, but one byte more leaves 12 words,
// 48 bytes. Those two rows rely on max_inline_payload being 65,536 and must change with it.
INSTANTIATE_TEST_SUITE_P(
    Messages, OutgoingLayouts,
    testing::Values(
        Layout{"empty", {}, 0, {19, 28, remote, 0, 0, 9, 0}, 28},
        Layout{"simple", {}, 8, {19, 36, remote, 0, 0, 9, 8}, 36},
        Layout{"odd length padded", {}, 5, {19, 36, remote, 0, 0, 9, 5}, 36},
        Layout{"one byte short of a word", {}, 7, {19, 36, remote, 0, 0, 9, 7}, 36},
        Layout{"complex with ports",
               {0x1403, 0x1503},
               3,
               {0x80000013, 60, remote, 0, 0, 9, 2, 0x1403, 0, port_word, 0x1503, 0, port_word, 3},
               60},
        Layout{"64 KiB inline", {}, 65'536, {19, 65'564, remote, 0, 0, 9, 65'536}, 65'564},
        Layout{"one byte more out of line",
               {},
               65'537,
               {0x80000013, 48, remote, 0, 0, 9, 1, 0, 0, region_word, 65'537, 0},
               48},
        Layout{"ports and out of line",
               {0x1403},
               100'000,
               {0x80000013, 60, remote, 0, 0, 9, 2, 0x1403, 0, port_word, 0, 0, region_word, 100'000, 0},
               60}),
    [](const testing::TestParamInfo<Layout>& info) {
        std::string name = info.param.name;
        for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

// A received message written into a buffer by hand, as the kernel would.
class Reading : public testing::Test {
protected:
    // Writes `words` at the start and an audit trailer after them.
    void receive(std::vector<std::uint32_t> words, std::size_t buffer_size = 256) {
        buffer = ReceiveBuffer(buffer_size);
        std::memset(buffer.bytes().data(), 0, buffer.bytes().size());
        std::memcpy(buffer.bytes().data(), words.data(), words.size() * 4);
        // The trailer follows the words actually written, whatever size the header claims. When it
        // does not fit, the rest of the buffer stays zero.
        std::size_t trailer = words.size() * 4;
        if (trailer + 52 <= buffer.bytes().size()) {
            // Thirteen words of 4 bytes make the 52 in the second word. The last eight are the
            // audit token that the reader should return.
            std::uint32_t audit[13] = {0, 52, 0, 501, 20, 501, 501, 20, 501, 20, 4242, 0, 0};
            std::memcpy(buffer.bytes().data() + trailer, audit, sizeof audit);
        }
    }
    ReceiveBuffer buffer{256};
};

TEST_F(Reading, MessageCarriesItsBytesAndAuditToken) {
    // The length 5 takes all of 0x64636261, "abcd" in little-endian order, and one byte of the
    // next word; its three padding bytes must not reach `bytes`.
    receive({19, 36, 0, 0x303, 0, 9, 5, 0x64636261, 0x65});
    auto received = buffer.read(9);
    ASSERT_TRUE(received.has_value()) << received.error().text;
    auto& message = std::get<Received::Message>(received->kind);
    EXPECT_EQ(message.bytes, (std::vector<std::uint8_t>{'a', 'b', 'c', 'd', 'e'}));
    EXPECT_TRUE(message.ports.empty());
    EXPECT_EQ(message.audit_token, (AuditToken{501, 501, 20, 501, 20, 4242, 0, 0}));
}

TEST_F(Reading, OtherIdsAndNoSenders) {
    receive({19, 28, 0, 0x303, 0, 8, 0});
    auto other = buffer.read(9);
    ASSERT_TRUE(other.has_value());
    EXPECT_EQ(std::get<Received::OtherId>(other->kind).id, 8);

    // Id 70 is the kernel's no-senders notification. It differs from 9 as well, so `read` must
    // tell it apart from an ordinary message with another id.
    receive({0x1200, 36, 0, 0x303, 0, 70, 0, 0x00000001, 1});
    auto gone = buffer.read(9);
    ASSERT_TRUE(gone.has_value());
    EXPECT_TRUE(std::holds_alternative<Received::NoSenders>(gone->kind));
}

TEST_F(Reading, WhatRunsPastItsSizeIsUnreadable) {
    struct Case {
        const char* what;
        std::vector<std::uint32_t> words;
        std::size_t buffer_size = 256;
    };
    // Each case needs more bytes than it has: an inline length of 100 needs 28 + 100 = 128 of 32,
    // three port descriptors 28 + 36 = 64 of 40, a region descriptor 28 + 16 = 44 of 40, and the
    // trailer 28 + 52 = 80 of 40.
    for (const Case& c : {
             Case{"size past the buffer", {19, 4096, 0, 0x303, 0, 9, 0}},
             Case{"size smaller than a header", {19, 20, 0, 0x303, 0, 9, 0}},
             Case{"inline length past the size", {19, 32, 0, 0x303, 0, 9, 100, 0}},
             Case{"no inline length", {19, 24, 0, 0x303, 0, 9}},
             Case{"descriptor count past the size", {0x80000013, 40, 0, 0x303, 0, 9, 3, 0, 0, port_word}},
             Case{"region descriptor cut short", {0x80000013, 40, 0, 0x303, 0, 9, 1, 0, 0, region_word}},
             Case{"trailer past the buffer", {19, 28, 0, 0x303, 0, 9, 0}, 40},
         }) {
        receive(c.words, c.buffer_size);
        auto received = buffer.read(9);
        EXPECT_FALSE(received.has_value()) << c.what;
        if (!received) {
            EXPECT_NE(received.error().text.find("runs past its"), std::string::npos) << c.what;
        }
    }
}

}  // namespace
}  // namespace vessa_window_messages
