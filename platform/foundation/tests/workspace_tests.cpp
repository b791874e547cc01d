/*
 * Starts real processes through the workspace and through spawn_detached, and checks what they
 * received or why they did not start. A successful start is observed from inside the started
 * script, which writes to a FIFO the test then reads; failures are observed through the error
 * text. The completion handler runs before open_application_at_url returns, so the tests can
 * capture locals by reference and check them on the next line.
 */
#include "foundation/workspace.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "app_bundles.h"
#include "spawning.h"

namespace foundation {
namespace {

// A bundle whose executable reports, through a FIFO, its arguments, its standard streams and its
// parent; reading the FIFO blocks until the app has really run.
class ReportingApp : public ::testing::Test {
protected:
    void SetUp() override {
        fifo_ = folder_.path() / "report";
        ASSERT_EQ(mkfifo(fifo_.c_str(), 0600), 0);
        auto script = folder_.path() / "report.sh";
        // The script looks at its streams through $$, the shell's own process number, because
        // inside $(...) readlink's own output is a pipe. Opening the FIFO on descriptor 3 leaves
        // the three standard streams as they were and waits until report() opens the other end.
        std::ofstream(script) << "#!/bin/sh\n"
                                 "streams=\"$(readlink /proc/$$/fd/0) $(readlink /proc/$$/fd/1) $(readlink /proc/$$/fd/2)\"\n"
                                 "exec 3>'" << fifo_.string() << "'\n"
                                 "printf '%s\\n' \"$#\" \"$@\" \"$streams\" \"parent $PPID\" >&3\n";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        bundle_ = vessa_testing::make_app_bundle(folder_.path(), "Reporting App", script, {}, vessa_testing::PlistFormat::xml,
                                           "report");
    }

    // Reads until the writing end closes, which happens when the script exits, so the text is
    // complete.
    std::string report() {
        std::ifstream in(fifo_);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    vessa_testing::TemporaryFolder folder_;
    std::filesystem::path fifo_;
    std::filesystem::path bundle_;
};

TEST_F(ReportingApp, OpensHiddenAndDetachedWithTheGivenArguments) {
    // A starting value that is neither success nor a real reason: if the handler were not called,
    // the check for nullopt would fail.
    std::optional<std::string> error = "not called";
    OpenConfiguration configuration{.activates = false, .hides = true, .adds_to_recent_items = false,
                                    .arguments = {"--launcher-closed", "two words"}};
    Workspace::shared().open_application_at_url(Url::file_url_with_path(bundle_.string()), configuration,
                                                [&](std::optional<std::string> e) { error = std::move(e); });
    EXPECT_EQ(error, std::nullopt);
    std::string text = report();
    // The leading 2 is the argument count; "two words" on one line shows that the argument was not
    // split at its space.
    EXPECT_EQ(text.substr(0, text.find("parent")),
              "2\n--launcher-closed\ntwo words\n/dev/null /dev/null /dev/null\n");
    // The script's parent was the intermediate child, which has already exited and been waited
    // for. The newline in the pattern keeps process 12 from matching "parent 123".
    EXPECT_EQ(text.find("parent " + std::to_string(getpid()) + "\n"), std::string::npos);
}

// The two failures arise at different points: None.app has no Info.plist, so no process is forked,
// while Plain.app names a file that execv then rejects. That second reason travels back through
// the pipe.
TEST(Workspace, ReportsAnAppThatCannotStart) {
    vessa_testing::TemporaryFolder folder;
    std::optional<std::string> error;
    Workspace::shared().open_application_at_url(Url::file_url_with_path((folder.path() / "None.app").string()), {},
                                                [&](std::optional<std::string> e) { error = std::move(e); });
    ASSERT_TRUE(error.has_value());
    EXPECT_NE(error->find("names no executable"), std::string::npos) << *error;

    auto garbage = folder.path() / "garbage";
    std::ofstream(garbage) << "not a program";
    std::filesystem::permissions(garbage, std::filesystem::perms::owner_all);
    auto bundle = vessa_testing::make_app_bundle(folder.path(), "Plain", garbage, {});
    Workspace::shared().open_application_at_url(Url::file_url_with_path(bundle.string()), {},
                                                [&](std::optional<std::string> e) { error = std::move(e); });
    ASSERT_TRUE(error.has_value());
    // execv does not hand an unrecognised file to a shell, as execvp would, so the format error
    // reaches the caller.
    EXPECT_NE(error->find("Plain.app/Contents/MacOS/program: Exec format error"), std::string::npos) << *error;
}

// Forks for real the first time; every later fork (the child's, of the grandchild) fails.
int forks = 0;
// The counter rises before the real fork, so the child's copy already reads 1 and its own call
// fails. errno is set by hand because spawn_detached sends it to the parent as the reason.
pid_t fork_only_once() {
    if (forks++ == 0) return ::fork();
    errno = EAGAIN;
    return -1;
}

TEST(SpawnDetached, ASecondForkThatFailsIsReportedAndNothingStarts) {
    vessa_testing::TemporaryFolder folder;
    auto marker = folder.path() / "started";
    forks = 0;
    // Had the grandchild run, the shell would have created the marker; its absence shows that the
    // failed fork stopped the start before exec.
    auto error = detail::spawn_detached("/bin/sh", {"-c", "touch '" + marker.string() + "'"}, true, fork_only_once);
    ASSERT_TRUE(error.has_value()) << "a start that never happened was reported as one";
    EXPECT_EQ(*error, std::string("fork: ") + std::strerror(EAGAIN));
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(Url, ReplacesBytesThatAreNotUtf8) {
    // The lone byte FF becomes the three-byte replacement character U+FFFD, while the valid
    // two-byte letter after it is kept.
    EXPECT_EQ(Url::file_url_with_path("/a/\xff/caf\xc3\xa9.app").path(), "/a/\xef\xbf\xbd/caf\xc3\xa9.app");
}

}  // namespace
}  // namespace foundation
