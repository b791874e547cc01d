#pragma once

// The plays about the program's services: file dialogs, quitting, notifications and menus, for the
// end-to-end tests (which act as the user meanwhile) and as steps of the tour.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "plays.h"
#include "script.h"
#include "tour.h"

namespace vessa_peer {

// A file dialog as the user sees it on the desktop (the control channel's `file-dialogs`).
struct DialogOnScreen {
    std::uint64_t number = 0;  // the desktop's own number
    std::string kind;          // open-file, open-files, open-folder or save-file
    std::optional<std::uint64_t> parent;
};

// The file dialogs that show, read from the words of `file-dialogs`.
tl::expected<std::vector<DialogOnScreen>, std::string> dialogs_on_screen(const std::vector<std::string>& words);

// The service plays, each welcoming the first program app.
std::vector<Play> service_plays();

// Tour steps.
tl::expected<std::string, std::string> tour_file_dialog(TourStage& stage);
tl::expected<std::string, std::string> tour_quit(TourStage& stage);
tl::expected<std::string, std::string> tour_notification(TourStage& stage);
tl::expected<std::string, std::string> tour_menu(TourStage& stage);

}  // namespace vessa_peer
