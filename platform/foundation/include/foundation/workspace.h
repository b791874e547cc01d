#pragma once

// Opening applications as the desktop does: the bundle's executable starts detached from this
// process, so that it outlives it and never becomes its child.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace foundation {

// A file URL. Made from a path as text; bytes that are not UTF-8 become U+FFFD, as a URL of a
// path given as text would carry them.
class Url {
public:
    static Url file_url_with_path(std::string_view path);

    [[nodiscard]] const std::string& path() const { return path_; }

private:
    explicit Url(std::string path) : path_(std::move(path)) {}

    std::string path_;
};

struct OpenConfiguration {
    bool activates = true;
    // A hidden app shows nothing of its own: its standard streams go to the null device.
    bool hides = false;
    bool adds_to_recent_items = true;
    std::vector<std::string> arguments;
};

class Workspace {
public:
    // The error text, or nothing when the app was started.
    using CompletionHandler = std::function<void(std::optional<std::string> error)>;

    static Workspace& shared();

    // Starts the application bundle at `url` with the configuration's arguments. The completion
    // handler, if any, learns whether it started, on the calling thread before this returns.
    void open_application_at_url(const Url& url, const OpenConfiguration& configuration,
                                 const CompletionHandler& completion_handler = nullptr);
};

}  // namespace foundation
