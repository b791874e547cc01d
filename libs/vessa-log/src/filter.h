#pragma once

// The level filter of the log: directives such as "warn,vessa_window=info".
//
// A directive is a level ("info"), a target ("vessa_window", all levels) or both
// ("vessa_window::connection=debug"). A target directive matches every target of which it is a
// `::`-prefix, and the longest matching one decides; a bare level is the default for the rest.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vessa::log {

// Severities, most severe first; "off" disables a target.
enum class Level { off, error, warn, info, debug, trace };

std::string_view level_name(Level level);

class Filter {
public:
    // The filter of the directives, or nothing if any of them does not parse.
    static std::optional<Filter> parse(std::string_view directives);

    // VESSA_LOG's directives, or "warn,vessa_window=info" when it is unset or does not parse.
    static Filter from_environment();

    [[nodiscard]] bool enabled(Level level, std::string_view target) const;

    // The most verbose level that any directive lets through; a quick test before the real one.
    [[nodiscard]] Level most_verbose() const { return most_verbose_; }

private:
    struct Directive {
        std::string target;
        Level level;
    };

    Level default_level_ = Level::error;
    Level most_verbose_ = Level::error;
    std::vector<Directive> directives_;  // longest target first
};

inline constexpr std::string_view default_directives = "warn,vessa_window=info";
inline constexpr const char* filter_variable = "VESSA_LOG";

}  // namespace vessa::log
