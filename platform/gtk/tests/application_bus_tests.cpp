// How the application is named on the session bus and what Open's URIs ask to open, by tables.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "application_bus.h"

namespace gtk_desktop {
namespace {

TEST(ApplicationBus, AnIdsObjectPathHasSlashesForDotsAndUnderscoresForDashes) {
    struct Case {
        std::string id;
        std::string path;
    };
    for (const auto& c : std::vector<Case>{
             {"dev.vessa.notes", "/dev/vessa/notes"},
             {"org.example.my-app", "/org/example/my_app"},
             {"a.b", "/a/b"},
         }) {
        EXPECT_EQ(application_object_path(c.id), c.path) << c.id;
    }
}

TEST(ApplicationBus, FileUrisOpenAsPathsAndOtherUrisAsLinks) {
    struct Case {
        std::vector<std::string> uris;
        std::vector<std::string> files;
        std::vector<std::string> links;
    };
    for (const auto& c : std::vector<Case>{
             {{"file:///home/me/Tour%20notes.txt"}, {"/home/me/Tour notes.txt"}, {}},
             {{"file:///tmp/caf%C3%A9.md", "https://vessa.dev/a?b=1"}, {"/tmp/café.md"}, {"https://vessa.dev/a?b=1"}},
             // A file URI of another host names no file here.
             {{"file://elsewhere/tmp/a.txt"}, {}, {"file://elsewhere/tmp/a.txt"}},
             {{}, {}, {}},
         }) {
        auto request = open_request_of_uris(c.uris);
        std::vector<std::string> files;
        for (const auto& pick : request.files) files.push_back(pick.path.value_or("(no path)"));
        EXPECT_EQ(files, c.files) << c.uris.size();
        EXPECT_EQ(request.links, c.links) << c.uris.size();
    }
}

}  // namespace
}  // namespace gtk_desktop
