/*
 * Parses a comma-separated list of directives into a Filter and answers whether an event of some
 * level and target passes it. Parsing does the costly work once: it checks names, sorts the target
 * directives and records the most verbose level. A query then needs one comparison to refuse most
 * verbose events, and otherwise a scan that stops at the first match. Comparisons of levels rely
 * on the enum running from off up to trace.
 */
#include "filter.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <utility>

namespace vessa::log {
namespace {

constexpr std::array<std::pair<std::string_view, Level>, 6> level_names{{
    {"off", Level::off},
    {"error", Level::error},
    {"warn", Level::warn},
    {"info", Level::info},
    {"debug", Level::debug},
    {"trace", Level::trace},
}};

std::optional<Level> parse_level(std::string_view text) {
    for (auto [name, level] : level_names) {
        // std::equal reads as many characters of name as text has, so the lengths must agree
        // first.
        if (text.size() != name.size()) continue;
        // Only the input is folded to lower case, so the names in the table have to be lower case.
        bool same = std::equal(text.begin(), text.end(), name.begin(), [](char a, char b) {
            return (a >= 'A' && a <= 'Z' ? char(a - 'A' + 'a') : a) == b;
        });
        if (same) return level;
    }
    return std::nullopt;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

// A target is one or more names of letters, digits and underscores joined by "::".
bool valid_target(std::string_view target) {
    if (target.empty()) return false;
    size_t at = 0;
    while (true) {
        size_t end = target.find("::", at);
        std::string_view name = target.substr(at, end == std::string_view::npos ? end : end - at);
        // A separator at either end or a doubled one leaves an empty name: "a::" fails on its
        // second round.
        if (name.empty()) return false;
        for (char c : name) {
            bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '_' || c == '-';
            if (!ok) return false;
        }
        if (end == std::string_view::npos) return true;
        at = end + 2;
    }
}

bool matches(std::string_view directive, std::string_view target) {
    if (target.size() < directive.size() || target.substr(0, directive.size()) != directive) {
        return false;
    }
    // The prefix must end at a name boundary: vessa_window matches vessa_window::state, but in
    // vessa_windows the rest is "s" and fails.
    return target.size() == directive.size() || target.substr(directive.size(), 2) == "::";
}

}  // namespace

std::string_view level_name(Level level) {
    for (auto [name, value] : level_names) {
        if (value == level) return name;
    }
    return "?";
}

std::optional<Filter> Filter::parse(std::string_view directives) {
    Filter filter;
    bool any = false;
    while (!directives.empty()) {
        size_t comma = directives.find(',');
        std::string_view item = trim(directives.substr(0, comma));
        directives = comma == std::string_view::npos ? std::string_view{} : directives.substr(comma + 1);
        if (item.empty()) continue;
        any = true;

        size_t equals = item.find('=');
        if (equals == std::string_view::npos) {
            // Level names are tried first, so a bare "debug" is never a target, while "debug=info"
            // does name one.
            if (auto level = parse_level(item)) {
                filter.default_level_ = *level;
            } else if (valid_target(item)) {
                filter.directives_.push_back({std::string(item), Level::trace});
            } else {
                return std::nullopt;
            }
            continue;
        }
        std::string_view target = trim(item.substr(0, equals));
        // The split is at the first '=', so "a=b=c" leaves "b=c" as the level and the whole list
        // is refused.
        auto level = parse_level(trim(item.substr(equals + 1)));
        if (!valid_target(target) || !level) return std::nullopt;
        filter.directives_.push_back({std::string(target), *level});
    }
    // Empty items are skipped, but a list of nothing else, such as ",", is no filter.
    if (!any) return std::nullopt;

    // Longest first, so the first match is the most specific; a later duplicate wins.
    std::reverse(filter.directives_.begin(), filter.directives_.end());
    // The sort must be stable: for "a=info,a=debug" the reversal puts debug first, and equal
    // lengths keep that order.
    std::stable_sort(filter.directives_.begin(), filter.directives_.end(),
                     [](const Directive& a, const Directive& b) { return a.target.size() > b.target.size(); });
    filter.most_verbose_ = filter.default_level_;
    for (const auto& directive : filter.directives_) {
        filter.most_verbose_ = std::max(filter.most_verbose_, directive.level);
    }
    return filter;
}

Filter Filter::from_environment() {
    if (const char* value = std::getenv(filter_variable)) {
        if (auto filter = parse(value)) return *std::move(filter);
    }
    // Dereferenced without a check, so default_directives must itself parse.
    return *parse(default_directives);
}

bool Filter::enabled(Level level, std::string_view target) const {
    if (level == Level::off || level > most_verbose_) return false;
    for (const auto& directive : directives_) {
        // The first match is final even when it refuses: with "info,vessa_window=off" an error
        // from vessa_window does not fall back to info.
        if (matches(directive.target, target)) return level <= directive.level;
    }
    return level <= default_level_;
}

}  // namespace vessa::log
