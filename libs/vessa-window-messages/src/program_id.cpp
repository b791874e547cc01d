/*
 * Validates program ids and words the reasons for refusing one. parse first checks the characters,
 * then walks the segments between dots once and gathers what is wrong, and only then picks one
 * error, so the order of its checks decides which fault is reported. Each error carries the
 * refused text, which display turns into a sentence for people and debug_form into a structured
 * form.
 */
#include "program_id.h"

#include <fmt/format.h>

#include "debug_text.h"

namespace vessa_window_messages {
namespace {

// The sample that the "too few segments" text shows.
constexpr std::string_view sample_id = "dev.vessa.notes";

bool allowed(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.'; }

}  // namespace

tl::expected<ProgramId, IdError> ProgramId::parse(std::string text) {
    for (size_t at = 0; at < text.size();) {
        char32_t c;
        // Malformed UTF-8 is reported as the replacement character. That is never allowed, so the
        // next line returns and the loop does not go on from a bad position.
        if (!vessa::next_utf8(text, at, c)) c = U'\uFFFD';
        // Decoding whole characters rather than bytes lets the error name a non-ASCII character as
        // it was written.
        if (!allowed(c)) return tl::unexpected(IdError{IdError::BadCharacter{std::move(text), c}});
    }

    std::string_view rest = text;
    size_t segments = 1;
    bool empty_segment = false;
    // The first segment that starts with a digit, as a view into `text`; empty while none has been
    // found.
    std::string_view digit_first;
    while (true) {
        size_t dot = rest.find('.');
        // Without a further dot the count is npos, and substr yields the whole rest as the last
        // segment. A trailing dot leaves an empty rest, which the next turn sees as an empty
        // segment.
        std::string_view segment = rest.substr(0, dot);
        if (segment.empty()) empty_segment = true;
        if (digit_first.empty() && !segment.empty() && segment[0] >= '0' && segment[0] <= '9') {
            digit_first = segment;
        }
        if (dot == std::string_view::npos) break;
        rest.remove_prefix(dot + 1);
        ++segments;
    }

    // The segment count is tested first: an empty text is one empty segment and is reported as too
    // few. "a..1b" has three segments and both other faults, and is reported for the empty one.
    if (segments < 2) return tl::unexpected(IdError{IdError::TooFewSegments{std::move(text)}});
    if (empty_segment) return tl::unexpected(IdError{IdError::EmptySegment{std::move(text)}});
    if (!digit_first.empty()) {
        // The view must be copied before `text` is moved into the error, since the move may leave
        // it pointing at changed or released characters.
        std::string segment(digit_first);
        return tl::unexpected(IdError{IdError::DigitFirst{std::move(text), std::move(segment)}});
    }
    return ProgramId(std::move(text));
}

std::string IdError::display() const {
    struct Texts {
        std::string operator()(const BadCharacter& e) const {
            return fmt::format("the id {} has {}; an id holds lowercase ASCII letters, digits and dots",
                               vessa::quoted(e.id), vessa::quoted_char(e.character));
        }
        std::string operator()(const TooFewSegments& e) const {
            return fmt::format("the id {} has fewer than two segments; an id is reverse-DNS, like {}",
                               vessa::quoted(e.id), vessa::quoted(sample_id));
        }
        std::string operator()(const EmptySegment& e) const {
            return fmt::format(
                "the id {} has an empty segment; an id neither starts nor ends with a dot, nor has two together",
                vessa::quoted(e.id));
        }
        std::string operator()(const DigitFirst& e) const {
            return fmt::format("the id {} has the segment {}, which starts with a digit; each segment starts "
                               "with a letter",
                               vessa::quoted(e.id), vessa::quoted(e.segment));
        }
    };
    // The visitor has one overload for each kind of error, so a new kind needs its text here and
    // its form in debug_form.
    return std::visit(Texts{}, reason);
}

std::string debug_form(const IdError& error) {
    struct Forms {
        std::string operator()(const IdError::BadCharacter& e) const {
            // Doubled braces are fmt's escape for a single literal one, so the output reads
            // BadCharacter { id: ..., character: ... }.
            return fmt::format("BadCharacter {{ id: {}, character: {} }}", vessa::quoted(e.id),
                               vessa::quoted_char(e.character));
        }
        std::string operator()(const IdError::TooFewSegments& e) const {
            return fmt::format("TooFewSegments {{ id: {} }}", vessa::quoted(e.id));
        }
        std::string operator()(const IdError::EmptySegment& e) const {
            return fmt::format("EmptySegment {{ id: {} }}", vessa::quoted(e.id));
        }
        std::string operator()(const IdError::DigitFirst& e) const {
            return fmt::format("DigitFirst {{ id: {}, segment: {} }}", vessa::quoted(e.id),
                               vessa::quoted(e.segment));
        }
    };
    return std::visit(Forms{}, error.reason);
}

}  // namespace vessa_window_messages
