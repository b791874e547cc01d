// vessa-desktop: runs a command on a virtual desktop of its own (Xvfb, openbox, a session bus and
// dunst, all ended with it), for the demo's pictures of the tour in real windows. With --play-user
// LOG it is the person at that desktop during the tour that Vessa's log LOG tells (tour_user.h);
// with --gallery DIR it saves the tour's moments there, and with --scale 2 the desktop's programs
// run at GDK_SCALE=2.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tour_user.h"
#include "virtual_desktop.h"

namespace {

using namespace std::chrono_literals;
using vessa_testing::VirtualDesktop;

constexpr const char* usage =
    "usage: vessa-desktop [--size WIDTHxHEIGHT] [--scale 1|2] [--play-user LOG] [--gallery DIR] -- COMMAND [ARGUMENT...]\n"
    "Runs COMMAND on a virtual desktop of its own and ends the desktop with it; exits with COMMAND's status.\n"
    "  --play-user LOG    be the person at the desktop for the tour that Vessa's log LOG tells\n"
    "  --scale 1|2        the desktop's scale for its programs (GDK_SCALE)\n"
    "  --gallery DIR      save PNGs of the tour's moments in DIR (needs --play-user)\n";


// What the log has said so far, read as it grows; a log made anew is read from its start.
class Log {
public:
    // A log that is there already is an earlier run's: it goes.
    explicit Log(std::string path) : path_(std::move(path)) { std::filesystem::remove(path_); }
    // Lines that came since the last call.
    std::vector<std::string> new_lines() {
        struct stat status {};
        if (::stat(path_.c_str(), &status) != 0) return {};
        if (status.st_ino != inode_) {
            inode_ = status.st_ino;
            read_ = 0;
        }
        std::ifstream in(path_);
        if (!in) return {};
        in.seekg(static_cast<std::streamoff>(read_));
        std::string chunk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<std::string> lines;
        std::size_t start = 0;
        for (std::size_t end; (end = chunk.find('\n', start)) != std::string::npos; start = end + 1) {
            lines.push_back(chunk.substr(start, end - start));
        }
        read_ += start;  // a line still being written is read again whole
        return lines;
    }

private:
    std::string path_;
    ino_t inode_ = 0;
    std::size_t read_ = 0;
};



}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    vessa_testing::DesktopOptions options;
    std::optional<std::string> log;
    std::optional<std::filesystem::path> gallery;
    int scale = 1;
    std::vector<std::string> command;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const auto& argument = arguments[i];
        bool has_value = i + 1 < arguments.size();
        if (argument == "--") {
            command.assign(arguments.begin() + static_cast<std::ptrdiff_t>(i) + 1, arguments.end());
            break;
        } else if (argument == "--size" && has_value) {
            if (std::sscanf(arguments[++i].c_str(), "%dx%d", &options.width, &options.height) != 2) {
                std::cerr << usage;
                return 2;
            }
        } else if (argument == "--play-user" && has_value) {
            log = arguments[++i];
        } else if (argument == "--gallery" && has_value) {
            gallery = arguments[++i];
        } else if (argument == "--scale" && has_value && (arguments[i + 1] == "1" || arguments[i + 1] == "2")) {
            scale = std::stoi(arguments[++i]);
        } else {
            std::cerr << usage;
            return argument == "--help" ? 0 : 2;
        }
    }
    if (command.empty() || (gallery && !log)) {
        std::cerr << usage;
        return 2;
    }

    try {
        if (gallery) std::filesystem::create_directories(*gallery);
        auto desktop = VirtualDesktop::start(options);
        std::cerr << "vessa-desktop: a virtual desktop on " << desktop->display_name() << "\n";
        // The command's output goes where ours goes, as it comes.
        std::map<std::string, std::string> more;
        if (scale != 1) more["GDK_SCALE"] = std::to_string(scale);
        std::optional<Log> reading;
        if (log) reading.emplace(*log);
        auto running = desktop->start_program(command.front(), std::vector<std::string>(command.begin() + 1, command.end()), more);
        vessa_desktop::TourUser user(*desktop, gallery, scale);
        std::size_t out_shown = 0;
        std::optional<vessa_testing::Finished> finished;
        while (!finished) {
            finished = running->wait_for_end(100ms);
            if (reading) {
                for (const auto& line : reading->new_lines()) user.heard(line);
            }
            auto out = running->out();
            if (out.size() > out_shown) {
                std::cout << out.substr(out_shown) << std::flush;
                out_shown = out.size();
            }
        }
        std::cerr << finished->err;
        if (auto missing = user.missing(); !missing.empty()) {
            std::cerr << "vessa-desktop: the gallery lacks";
            for (const auto& name : missing) std::cerr << " " << name;
            std::cerr << ": the tour did not show those moments\n";
            return finished->status == 0 ? 1 : finished->status;
        }
        return finished->status;
    } catch (const std::exception& failure) {
        std::cerr << "vessa-desktop: " << failure.what() << "\n";
        return 1;
    }
}
