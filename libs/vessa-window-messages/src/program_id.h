#pragma once

// The identifier of the program that a window process serves: reverse-DNS text of lower-case
// letters, digits and dots, checked when it is read. On the wire it is exactly a text.

#include <tl/expected.hpp>

#include <string>
#include <string_view>
#include <variant>

namespace vessa_window_messages {

template <typename T>
struct Wire;

// Why a text is not a ProgramId. Only ever made locally; it never travels.
struct IdError {
    struct BadCharacter {
        std::string id;
        char32_t character;  // the first character that is not allowed
        bool operator==(const BadCharacter&) const = default;
    };
    struct TooFewSegments {
        std::string id;
        bool operator==(const TooFewSegments&) const = default;
    };
    struct EmptySegment {
        std::string id;
        bool operator==(const EmptySegment&) const = default;
    };
    struct DigitFirst {
        std::string id;
        std::string segment;  // the first segment that starts with a digit
        bool operator==(const DigitFirst&) const = default;
    };

    std::variant<BadCharacter, TooFewSegments, EmptySegment, DigitFirst> reason;

    // The sentence that tells a person what is wrong.
    [[nodiscard]] std::string display() const;

    friend bool operator==(const IdError&, const IdError&) = default;
};

class ProgramId {
public:
    static tl::expected<ProgramId, IdError> parse(std::string text);

    [[nodiscard]] const std::string& text() const { return text_; }

    friend bool operator==(const ProgramId&, const ProgramId&) = default;

private:
    // The decoder's stand-in for an id that failed to read, never handed out.
    friend struct Wire<ProgramId>;

    explicit ProgramId(std::string text) : text_(std::move(text)) {}

    std::string text_;
};

// BadCharacter { id: "Ab.c", character: 'A' } and the like.
std::string debug_form(const IdError& error);

}  // namespace vessa_window_messages
