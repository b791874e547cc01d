#include "os/starting_vessa.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cstring>
#include <string_view>

#include "foundation/workspace.h"

extern char** environ;

namespace vessa_window::starting_vessa {
namespace {

constexpr const char* launcher_closed = "--launcher-closed";

bool names_an_app(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    std::string_view name = path.substr(path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1);
    size_t dot = name.rfind('.');
    return dot != std::string_view::npos && dot != 0 && name.substr(dot + 1) == "app";
}

tl::expected<void, std::string> start_child(const std::string& executable) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        posix_spawn_file_actions_addopen(&actions, stream, "/dev/null", stream == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
    }
    std::string first = executable;
    std::string argument = launcher_closed;
    char* argv[] = {first.data(), argument.data(), nullptr};
    pid_t child;
    int error = posix_spawn(&child, executable.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // Vessa outlives this process: it is neither waited for nor ended here.
    if (error != 0) return tl::unexpected("could not start " + executable + ": " + std::strerror(error));
    return {};
}

}  // namespace

tl::expected<void, std::string> start_vessa_hidden(const std::string& app) {
    if (!names_an_app(app)) return start_child(app);
    foundation::OpenConfiguration configuration{
        .activates = false, .hides = true, .adds_to_recent_items = false, .arguments = {launcher_closed}};
    foundation::Workspace::shared().open_application_at_url(foundation::Url::file_url_with_path(app), configuration);
    return {};
}

}  // namespace vessa_window::starting_vessa
