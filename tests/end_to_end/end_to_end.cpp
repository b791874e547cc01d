/*
 * Sets up the two processes of an end-to-end test, the program's app and Vessa, and gathers what
 * they write. The EndToEnd constructor names the bootstrap, data and control paths within one
 * folder; the bundles and the environment carry those paths to the processes, which is how the two
 * sides agree on them. Tests build the app's bundle first, start processes from it, and wait for
 * their end through finish, which bounds each wait by `limit`. Served does this in a fixed order
 * for a Vessa that is already serving, then connects as the user. The helpers at the end count log
 * lines and read a process's descriptors, threads and group from the system.
 */
#include "end_to_end.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "log.h"

namespace end_to_end {

FifoLog::FifoLog(std::filesystem::path path) : path_(std::move(path)) {
    // An existing name makes mkfifo fail, and the destructor only closes the descriptor, so a path
    // serves one FifoLog.
    if (mkfifo(path_.c_str(), 0600) != 0) throw std::runtime_error("mkfifo " + path_.string());
    // Opened without waiting for a writer; it reads as closed only once a writer came and went.
    fd_ = open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) throw std::runtime_error("open " + path_.string());
}

FifoLog::~FifoLog() { close(fd_); }

// Gathers text until the writers have closed the FIFO or `limit` has passed; either way it returns
// what came, so a caller can't tell a timeout from the result alone.
std::string FifoLog::read_until_closed() {
    auto give_up = std::chrono::steady_clock::now() + limit;
    while (true) {
        // Rounded up: with 0.4 ms left, truncation would give 0 and end the wait early.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(give_up - std::chrono::steady_clock::now()).count();
        if (left <= 0) break;
        pollfd wait{fd_, POLLIN, 0};
        // A timeout or an interrupted poll goes back to the deadline check, which alone decides
        // when to give up.
        if (poll(&wait, 1, static_cast<int>(left)) <= 0) continue;
        char chunk[4096];
        ssize_t n = read(fd_, chunk, sizeof chunk);
        if (n > 0) {
            text_.append(chunk, static_cast<size_t>(n));
        } else if (n == 0) {
            break;
        }
    }
    return text_;
}

// Looks without waiting and takes no bytes. It is also true once a writer has come and gone, since
// poll reports a hang-up unasked.
bool FifoLog::written() {
    pollfd wait{fd_, POLLIN, 0};
    return poll(&wait, 1, 0) > 0;
}

EndToEnd::EndToEnd()
    : bootstrap_((folder_.path() / "bootstrap").string()),
      data_folder_((folder_.path() / "Vessa data").string()),
      control_((folder_.path() / "control").string()) {
    std::filesystem::create_directory(bootstrap_);
    std::filesystem::permissions(bootstrap_, std::filesystem::perms::owner_all);
}

// Remembers the bundle in notes_, from which start_app runs the executable; call this before
// start_app.
std::filesystem::path EndToEnd::program_app(const std::string& vessa_app) {
    notes_ = vessa_testing::make_app_bundle(folder_.path(), "Notes", vessa_testing::build_path("bin/vessa-program-loader"),
                                            {{"VessaWindowLibrary", vessa_testing::build_path("lib/libvessa_window.so")},
                                             {"VessaProgramId", "dev.vessa.notes"},
                                             {"VessaDataFolder", data_folder_},
                                             {"VessaApp", vessa_app}},
                                            vessa_testing::PlistFormat::xml, "notes");
    return notes_;
}

std::filesystem::path EndToEnd::vessa_app(const std::string& scenario) {
    return vessa_testing::make_app_bundle(folder_.path(), "Vessa", vessa_testing::build_path("bin/vessa-peer"),
                                          {{"VessaDataFolder", data_folder_}, {"VessaPeerScenario", scenario}},
                                          vessa_testing::PlistFormat::binary, "vessa");
}

std::map<std::string, std::string> EndToEnd::environment(const std::map<std::string, std::string>& more) const {
    std::map<std::string, std::string> all{
        {"VESSA_BOOTSTRAP_DIR", bootstrap_},
        {"VESSA_HEADLESS_CONTROL", control_},
        {"VESSA_LOG", "warn,vessa_window=debug,vessa_peer=info"},
        {"VESSA_EMBEDDER", ""},
        // No display: the default embedder is the headless desktop, whatever session runs the
        // tests; those on a desktop give theirs.
        {"DISPLAY", ""},
        {"WAYLAND_DISPLAY", ""},
        {"VESSA_DATA_FOLDER", ""},
        {"VESSA_PEER_SCENARIO", ""},
        {"VESSA_PEER_LOG", ""},
    };
    // Assignment, not insert, so that a caller's value replaces the default of the same name.
    for (const auto& [name, value] : more) all[name] = value;
    return all;
}

std::unique_ptr<vessa_testing::Running> EndToEnd::start_app(const std::vector<std::string>& arguments,
                                                           const std::map<std::string, std::string>& more) {
    return vessa_testing::Running::start((notes_ / "Contents" / "MacOS" / "notes").string(), arguments,
                                         environment(more));
}

std::unique_ptr<vessa_testing::Running> EndToEnd::start_vessa(const std::vector<std::string>& arguments,
                                                             bool wait_until_serving) {
    std::vector<std::string> all{"--data-folder", data_folder_};
    all.insert(all.end(), arguments.begin(), arguments.end());
    auto vessa = vessa_testing::Running::start(vessa_testing::build_path("bin/vessa-peer"), all, environment());
    if (wait_until_serving) {
        // A failed wait is recorded but doesn't stop here: the caller still gets the process.
        EXPECT_TRUE(vessa->wait_for_err("Vessa serves", limit)) << vessa->err();
    }
    return vessa;
}

EndToEnd::UserLaunch EndToEnd::launch_as_user(const std::string& vessa, const std::map<std::string, std::string>& more) {
    program_app(vessa);
    // The reading end must exist before the app starts, as opening a FIFO for writing otherwise
    // blocks or fails.
    FifoLog vessa_log(folder_.path() / "vessa.log");
    auto with = more;
    with["VESSA_PEER_LOG"] = vessa_log.path().string();
    auto app = start_app({}, with);
    UserLaunch launch{finish(*app), {}};
    // Vessa is no child started here, so the closing of its log is what shows that it is done.
    launch.vessa_log = vessa_log.read_until_closed();
    return launch;
}

vessa_testing::Finished EndToEnd::finish(vessa_testing::Running& process) {
    auto finished = process.wait(limit);
    EXPECT_TRUE(finished) << "a process did not end within the limit:\n" << process.err();
    // Status -1 stands for a process that didn't end, so a caller's check for 0 fails too; its
    // error output so far is kept.
    return finished.value_or(vessa_testing::Finished{-1, {}, process.err()});
}

// The closing newline makes a search match only when the reason ends the line.
std::string end_line(const std::string& reason) {
    return "the program's app ends reason=" + vessa::log::quote_if_needed(reason) + "\n";
}

// Counts matches that don't overlap: "aa" is found twice in "aaaa", at 0 and 2. `text` must not be
// empty, or the search would never advance.
int count(const std::string& log, const std::string& text) {
    int found = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size())) ++found;
    return found;
}

void Served::start_served(const std::string& scenario, const std::string& ready,
                          const std::map<std::string, std::string>& more) {
    // A path with no Vessa behind it: the app has to meet the one started on the next line.
    program_app("/nonexistent/Vessa.app");
    vessa_ = start_vessa({"--scenario", scenario});
    app_ = start_app({"--launched-by-vessa"}, more);
    // A failed ASSERT leaves only this function, with user_ still empty; request turns that into
    // an error instead of reading an empty optional.
    ASSERT_TRUE(vessa_->wait_for_err(ready, limit)) << vessa_->err() << app_->err();
    auto user = headless::control::Client::connect(control_);
    ASSERT_TRUE(user) << user.error();
    user_.emplace(*std::move(user));
}

tl::expected<headless::control::Answer, std::string> request(std::optional<headless::control::Client>& user,
                                                             const std::vector<std::string>& words) {
    if (!user) return tl::unexpected(std::string("no user: the fixture never reached the desktop's control channel"));
    return user->request(words);
}

// A refused request fails the test but still returns its words; without an answer the list is
// empty, so check its size before indexing.
std::vector<std::string> Served::ask(const std::vector<std::string>& words) {
    auto answer = request(user_, words);
    EXPECT_TRUE(answer) << answer.error();
    EXPECT_TRUE(answer && answer->ok) << headless::control::line_of(words) << ": "
                                      << (answer && !answer->words.empty() ? answer->words[0] : "");
    return answer ? answer->words : std::vector<std::string>{};
}

void Served::both_end() {
    // Both ends are collected before either status is checked, and stay in the members for the
    // test's own checks.
    app_end_ = finish(*app_);
    vessa_end_ = finish(*vessa_);
    EXPECT_EQ(app_end_.status, 0) << app_end_.err;
    EXPECT_EQ(vessa_end_.status, 0) << vessa_end_.err << app_end_.err;
}

// --- Faults ---

namespace {
// Gives -1 when the folder can't be read to its end, for instance because the process is gone, so
// that a partial count never passes for a real one.
int entries_in(const std::filesystem::path& folder) {
    std::error_code error;
    int count = 0;
    for (std::filesystem::directory_iterator at(folder, error), end; !error && at != end; at.increment(error)) ++count;
    return error ? -1 : count;
}
}  // namespace

// Linux lists one entry per open descriptor in fd and one per thread in task. The two are read in
// turn, not as one snapshot.
Holdings holdings_of(pid_t pid) {
    auto process = std::filesystem::path("/proc") / std::to_string(pid);
    return {entries_in(process / "fd"), entries_in(process / "task")};
}

// GoogleTest finds this by its name and argument type and uses it to print Holdings in failure
// messages.
void PrintTo(const Holdings& holdings, std::ostream* out) {
    *out << holdings.descriptors << " descriptors and " << holdings.threads << " threads";
}

// Signal 0 delivers nothing and only tests for existence; the negative number addresses the whole
// group. Only ESRCH means no member is left: EPERM would mean that some remain.
bool group_gone(pid_t leader) { return ::kill(-leader, 0) != 0 && errno == ESRCH; }

}  // namespace end_to_end
