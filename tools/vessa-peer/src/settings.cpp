/*
 * Settings are built in one pass over the arguments, followed by a fallback for the data folder,
 * the play and the log file, which are the values that can also come from the bundle or the
 * environment. An argument that is unknown or lacks its value ends the reading with an error text.
 * Asking for help or the list returns early, before a data folder is demanded. The rest makes the
 * texts for those two requests, the list straight from the same plays that the scenario name is
 * checked against.
 */
#include "settings.h"

namespace vessa_peer {
namespace {

// A setting of the bundle when it is a string there, else of the environment.
std::optional<std::string> setting(const foundation::Bundle& own, const char* key, const Environment& environment,
                                   const char* variable) {
    // An entry of another type counts as absent, and the environment is asked instead.
    if (auto value = own.object_for_info_dictionary_key(key); value && value->is_string()) return value->string();
    auto value = environment(variable);
    // A variable set to nothing counts as unset, so an empty data folder variable ends in the "no
    // data folder" error and not in an empty path.
    if (value && value->empty()) return std::nullopt;
    return value;
}

}  // namespace

tl::expected<Settings, std::string> read_settings(const std::vector<std::string>& arguments,
                                                  const foundation::Bundle& own, const Environment& environment) {
    Settings settings;
    // Held apart from `settings` so that "not given" stays distinguishable: `settings.play`
    // already has a default, which would hide whether the fallbacks are still to be asked.
    std::optional<std::string> data_folder, play, log_file;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Moves the loop's own index on, so the value is not read as an option in the next round.
        // With `--scenario` as the last argument it fails with "--scenario needs a value".
        auto value = [&](std::optional<std::string>& into) -> tl::expected<void, std::string> {
            if (i + 1 >= arguments.size()) return tl::unexpected(argument + " needs a value");
            into = arguments[++i];
            return {};
        };
        // Starts out as success, so options that take no value pass the check after the chain.
        tl::expected<void, std::string> taken;
        if (argument == "--data-folder") {
            taken = value(data_folder);
        } else if (argument == "--scenario") {
            taken = value(play);
        } else if (argument == "--log") {
            taken = value(log_file);
        } else if (argument == "--refuse") {
            taken = value(settings.play_settings.refuse);
        } else if (argument == "--launch") {
            std::optional<std::string> bundle;
            taken = value(bundle);
            // The option may be repeated: each one adds a bundle, in the order given, while for
            // the other options with a value the last one wins.
            if (bundle) settings.play_settings.launch.push_back(*bundle);
        } else if (argument == "--exit-when-idle") {
            settings.play_settings.exit_when_idle = true;
        } else if (argument == "--launcher-closed") {
            // Started on demand by a program's app: serve while program apps are there.
            settings.launcher_closed = true;
            settings.play_settings.exit_when_idle = true;
        } else if (argument == "--list") {
            settings.list = true;
        } else if (argument == "--help" || argument == "-h") {
            settings.help = true;
        } else {
            return tl::unexpected("an unknown argument: " + argument);
        }
        if (!taken) return tl::unexpected(taken.error());
    }
    // Comes before the data folder is required, so `--help` works where nothing is configured.
    if (settings.help || settings.list) return settings;

    if (!data_folder) data_folder = setting(own, "VessaDataFolder", environment, "VESSA_DATA_FOLDER");
    if (!data_folder) {
        return tl::unexpected(std::string(
            "no data folder: give --data-folder, VessaDataFolder in the bundle, or VESSA_DATA_FOLDER"));
    }
    settings.data_folder = *data_folder;
    if (!play) play = setting(own, "VessaPeerScenario", environment, "VESSA_PEER_SCENARIO");
    if (play) settings.play = *play;
    // Checked once the name is final, so a name from the bundle or the environment is held to the
    // same rule as one from the command line.
    if (find_play(settings.play) == nullptr) return tl::unexpected("no such scenario: " + settings.play);
    settings.log_file = log_file ? log_file : setting(own, "VessaPeerLog", environment, "VESSA_PEER_LOG");
    return settings;
}

std::string usage() {
    return "usage: vessa-peer [--data-folder PATH] [--scenario NAME] [--launch APP.app]... [--refuse REASON]\n"
           "                  [--exit-when-idle] [--log FILE] [--list] [--help]\n";
}

std::string help() {
    return usage() +
           "The reference Vessa: it serves program apps whose bundles name the same data folder.\n"
           "  --data-folder PATH  the data folder whose bootstrap name it registers under\n"
           "  --scenario NAME     the tour or a scenario of the end-to-end tests (--list names them)\n"
           "  --launch APP.app    starts a program app as Vessa does\n"
           "  --refuse REASON     refuses every program app that says hello, with this reason\n"
           "  --exit-when-idle    ends once no program app is served\n"
           "  --log FILE          appends the log to FILE instead of standard error\n"
           "  --list              prints the scenarios, one a line\n";
}

std::string play_list() {
    std::string text;
    for (const auto& play : plays()) text += play.name + ": " + play.about + "\n";
    return text;
}

}  // namespace vessa_peer
