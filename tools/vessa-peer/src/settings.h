#pragma once

// The service's settings: the command line first, then its own bundle's Info.plist (when it runs
// as an app bundle), then the environment (when it runs as a plain executable). A window process
// that starts it hidden passes only "--launcher-closed", so the rest comes from the bundle or the
// environment.
//
//   data folder   --data-folder PATH   VessaDataFolder     VESSA_DATA_FOLDER
//   play          --scenario NAME      VessaPeerScenario   VESSA_PEER_SCENARIO   ("serve")
//   log file      --log FILE           VessaPeerLog        VESSA_PEER_LOG        (standard error)

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "foundation/bundle.h"
#include "plays.h"

namespace vessa_peer {

struct Settings {
    std::string data_folder;
    std::string play = "serve";
    PlaySettings play_settings;
    std::optional<std::string> log_file;
    bool launcher_closed = false;  // started hidden by a window process
    bool list = false;             // list the plays and stop
    bool help = false;
};

using Environment = std::function<std::optional<std::string>(const char* name)>;

// `arguments` without the program's own path.
tl::expected<Settings, std::string> read_settings(const std::vector<std::string>& arguments,
                                                  const foundation::Bundle& own, const Environment& environment);

std::string usage();
// The usage and what each option does, for --help.
std::string help();
// Each scenario's name and what it plays, one a line, for --list.
std::string play_list();

}  // namespace vessa_peer
