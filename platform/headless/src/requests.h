#pragma once

// The control channel's one table of requests (headless/control.h): each act and read request
// mirrors one call of `Desktop`, each configure entry one setting of a run. The channel serves the
// act and read requests; the configure entries are read from the environment at start.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "headless/control.h"
#include "headless/desktop.h"
#include "headless/embedder.h"

namespace headless::requests {

using Words = std::vector<std::string>;
using Reply = tl::expected<Words, std::string>;
// What answers a request once the application has heard of what it did.
using Answerer = std::function<Reply()>;

struct Entry {
    control::RequestInfo info;
    // Act and read: checks the words after the name, does at once what the user does, and returns
    // what answers (a read reads the desktop only then, after what earlier requests made happen).
    std::function<Answerer(Desktop&, const Words& args)> serve;
    // Configure: how many words follow the name, and the change they make.
    std::size_t arity = 0;
    std::function<tl::expected<void, std::string>(Settings&, const Words& args)> configure;
};

const std::vector<Entry>& table();

// Serves one request line's words (the name first); a malformed one gets its error as the answer.
Answerer serve(Desktop& desktop, const Words& words);

// Serves one request line as the channel reads it, without its end: a line that is not words, or
// no request, gets why as the answer. This is the one way from a client's bytes to the desktop.
Answerer serve_line(Desktop& desktop, std::string_view line);

// Applies configure entries (each a name and its words) to `settings`.
tl::expected<Settings, std::string> configure(Settings settings, const Words& words);

// Applies the configure entries of one line of words (as VESSA_HEADLESS_SETTINGS holds them).
tl::expected<Settings, std::string> configure_line(Settings settings, std::string_view line);

}  // namespace headless::requests
