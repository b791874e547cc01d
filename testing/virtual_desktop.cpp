/*
 * Builds a throwaway X desktop out of child processes and lets a test drive and inspect it.
 * start() makes a folder, then launches Xvfb and, as the options ask, openbox, dbus-daemon and
 * dunst, waiting until each is ready because later pieces use the display or the bus address that
 * earlier ones reported. launch() records these processes in processes_, and the destructor ends
 * them in reverse order. Programs run later get the same environment(), which points them at this
 * display, bus and folder. Questions about windows go over the single connection x_, with a Trap
 * around requests on windows that may vanish.
 */
#include "virtual_desktop.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace vessa_testing {
namespace {

using namespace std::chrono_literals;

// How long a piece of the desktop may take to be ready on a loaded machine.
constexpr auto ready_limit = 15s;

// The full path of a program found in PATH; the name itself when none is found (exec then fails).
std::string which(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        // An empty entry in PATH means the current directory: "/a::/b" is searched as /a, then
        // ".", then /b.
        auto candidate = std::filesystem::path(folder.empty() ? "." : folder) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    return name;
}

std::string tail_of(const std::filesystem::path& log) {
    std::ifstream in(log);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Keeps the last 2000 bytes, where the reason for a failure usually stands, so that the
    // exception's message stays readable.
    if (text.size() > 2000) text = text.substr(text.size() - 2000);
    return text;
}

// Reads a line from `fd` until `limit`; nothing when none came (the writer died, say).
std::optional<std::string> read_line(int fd, std::chrono::milliseconds limit) {
    auto give_up = std::chrono::steady_clock::now() + limit;
    std::string line;
    while (true) {
        // The time left is worked out anew in each round, so neither slow bytes nor interrupted
        // polls stretch the limit. Rounding up matters at the end: 0.4 ms left becomes a poll of 1
        // ms, not 0, which would count as given up.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(give_up - std::chrono::steady_clock::now()).count();
        if (left <= 0) return std::nullopt;
        pollfd ready{fd, POLLIN, 0};
        int polled = ::poll(&ready, 1, static_cast<int>(left));
        if (polled < 0 && errno == EINTR) continue;
        if (polled <= 0) return std::nullopt;
        char c;
        // One byte at a time, so that nothing after the newline is taken from the descriptor.
        ssize_t n = ::read(fd, &c, 1);
        // When the writer closes its end, a last line without a newline still counts; with nothing
        // read there is no line.
        if (n <= 0) return line.empty() ? std::nullopt : std::optional(line);
        if (c == '\n') return line;
        line += c;
    }
}

void write_file(const std::filesystem::path& file, const std::string& text, std::filesystem::perms mode = {}) {
    std::ofstream(file) << text;
    // The default `mode` has no bits set and leaves the permissions as the file was created; a
    // script needs its execute bit given here.
    if (mode != std::filesystem::perms{}) std::filesystem::permissions(file, mode);
}

// A session bus that activates nothing: only what the desktop or a test starts is on it.
std::string bus_configuration(const std::filesystem::path& socket) {
    // It names no service directories, which is why nothing can be activated. The policy lets any
    // client own any name, as dunst must to become the notification server, and the socket lies in
    // the desktop's own folder, so desktops running side by side do not meet.
    return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n"
           "  <type>session</type>\n"
           "  <listen>unix:path=" +
           socket.string() +
           "</listen>\n"
           "  <auth>EXTERNAL</auth>\n"
           "  <policy context=\"default\">\n"
           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
           "    <allow eavesdrop=\"true\"/>\n"
           "    <allow own=\"*\"/>\n"
           "  </policy>\n"
           "</busconfig>\n";
}

// dunst as tests want it: notifications stay until acted on, and the context menu ("dmenu")
// is a script that picks the line naming the wanted action.
std::string dunst_configuration(const std::filesystem::path& hook) {
    // A timeout of 0 keeps a notification up until it is closed, and it is set for each of the
    // three urgencies because each has its own. With /bin/false as the browser, following a link
    // opens nothing.
    return "[global]\n"
           "    font = DejaVu Sans 10\n"
           "    width = 320\n"
           "    origin = top-right\n"
           "    offset = 10x40\n"
           "    dmenu = " +
           hook.string() +
           "\n"
           "    browser = /bin/false\n"
           "    show_indicators = no\n"
           "    mouse_left_click = do_action, close_current\n"
           "[urgency_low]\n"
           "    timeout = 0\n"
           "[urgency_normal]\n"
           "    timeout = 0\n"
           "[urgency_critical]\n"
           "    timeout = 0\n";
}

// Errors of the desktop's own requests about windows that may be gone are expected; they are
// trapped around each such request and the previous handler put back afterwards (a toolkit in the
// same process may have its own).
int trapped_error = 0;
// Xlib calls this with no pointer of ours, so the code has to go through a global. Its default
// handler would end the process instead.
int trap_error(Display*, XErrorEvent* event) {
    trapped_error = event->error_code;
    return 0;
}
class Trap {
public:
    // Errors of requests sent earlier are still on their way; the sync delivers them to the
    // handler they belong to before ours takes over and the code is cleared.
    explicit Trap(Display* display) : display_(display) {
        XSync(display_, False);
        trapped_error = 0;
        previous_ = XSetErrorHandler(trap_error);
    }
    // The sync comes first again: an error of a trapped request that arrived after the old handler
    // was back would go to that one.
    ~Trap() {
        XSync(display_, False);
        XSetErrorHandler(previous_);
    }
    Trap(const Trap&) = delete;
    Trap& operator=(const Trap&) = delete;
    // Errors arrive asynchronously, so the answer is only sure after a round trip to the server.
    // It covers every request since the trap was set, not just the last.
    [[nodiscard]] bool failed() {
        XSync(display_, False);
        return trapped_error != 0;
    }

private:
    Display* display_;
    XErrorHandler previous_;
};

// A window property of 32-bit items (CARDINAL or WINDOW), read whole.
std::vector<unsigned long> long_property(Display* display, Window window, const char* name) {
    Atom property = XInternAtom(display, name, False);
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> values;
    // The length is counted in 32-bit units, so up to 65536 items are read. A missing property, a
    // window that is gone and a property of another format all give an empty list, and callers do
    // not tell them apart.
    if (XGetWindowProperty(display, window, property, 0, 1 << 16, False, AnyPropertyType, &type, &format, &items, &after,
                           &data) == Success &&
        data != nullptr && format == 32) {
        // Xlib hands out items of format 32 as longs, also where a long has 64 bits; reading them
        // as 32-bit integers would give wrong values there.
        auto* longs = reinterpret_cast<unsigned long*>(data);
        values.assign(longs, longs + items);
    }
    if (data != nullptr) XFree(data);
    return values;
}

std::optional<std::string> name_of(Display* display, Window window) {
    Atom property = XInternAtom(display, "_NET_WM_NAME", False);
    Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    std::optional<std::string> name;
    // Prefers the UTF-8 title that toolkits set and falls back to the older WM_NAME below. A UTF-8
    // title that is present but empty is still the answer; nothing comes back only when neither
    // property can be read.
    if (XGetWindowProperty(display, window, property, 0, 1 << 16, False, utf8, &type, &format, &items, &after, &data) ==
            Success &&
        data != nullptr && type == utf8 && format == 8) {
        name = std::string(reinterpret_cast<char*>(data), items);
    }
    if (data != nullptr) XFree(data);
    if (name) return name;
    char* old = nullptr;
    if (XFetchName(display, window, &old) != 0 && old != nullptr) {
        name = old;
        XFree(old);
    }
    return name;
}

// Visits all descendants of `window`, each parent before its children, but not `window` itself. A
// window that vanishes during the walk makes XQueryTree fail and its branch is skipped; the error
// still reaches the handler, so call this under a Trap.
void each_window(Display* display, Window window, const std::function<void(Window)>& visit) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count) == 0) return;
    // Copied so that Xlib's list can be freed before the recursion, whatever `visit` does.
    std::vector<Window> all(children, children + count);
    if (children != nullptr) XFree(children);
    for (Window child : all) {
        visit(child);
        each_window(display, child, visit);
    }
}

}  // namespace

// The condition is checked at least once, even with a limit of zero, and once more after the last
// sleep, so the call can overrun the limit by one interval. With a limit of 10 ms, an interval of
// 4 ms and instant checks, it looks at 0, 4, 8 and 12 ms and then gives up.
bool wait_until(const std::function<bool()>& holds, std::chrono::milliseconds limit, std::chrono::milliseconds every) {
    auto give_up = std::chrono::steady_clock::now() + limit;
    while (true) {
        if (holds()) return true;
        if (std::chrono::steady_clock::now() >= give_up) return false;
        std::this_thread::sleep_for(every);
    }
}

std::unique_ptr<VirtualDesktop> VirtualDesktop::start(DesktopOptions options) {
    std::unique_ptr<VirtualDesktop> desktop(new VirtualDesktop());
    desktop->folder_ = std::make_unique<TemporaryFolder>();
    const auto& folder = desktop->folder();
    for (const char* sub : {"runtime", "config", "data", "cache"}) {
        std::filesystem::create_directory(folder / sub);
        // Private to the user, as an XDG runtime directory has to be.
        std::filesystem::permissions(folder / sub, std::filesystem::perms::owner_all);
    }
    // A failure ends what started so far: the desktop's destructor runs as the exception leaves.
    desktop->start_x(options);
    // The order matters: openbox needs the display, and dunst needs both the display and the bus
    // address that start_bus() reads. Without a session bus the notifications option has no
    // effect.
    if (options.window_manager) desktop->start_window_manager();
    if (options.session_bus) {
        desktop->start_bus();
        if (options.notifications) desktop->start_notifications();
    }
    return desktop;
}

// The X clients go before their server: first xclip, then this process's own connection, because
// Xlib ends a process whose connection breaks. Walking the list backwards ends dunst before the
// bus and Xvfb last. The folder is a member, so it outlives this body and the processes that write
// their logs there.
VirtualDesktop::~VirtualDesktop() {
    clipboard_.reset();
    if (x_ != nullptr) XCloseDisplay(x_);
    for (auto process = processes_.rbegin(); process != processes_.rend(); ++process) end(*process);
}

std::map<std::string, std::string> VirtualDesktop::environment(const std::map<std::string, std::string>& more) const {
    const auto& folder = this->folder();
    // display_name_ and bus_address_ are taken as they are at the moment of the call, so a process
    // launched before the bus is up does not learn of it. An empty value stands for a variable to
    // be removed; launch() leaves such names out.
    std::map<std::string, std::string> all{
        {"DISPLAY", display_name_},
        {"DBUS_SESSION_BUS_ADDRESS", bus_address_},
        {"NO_AT_BRIDGE", "1"},
        {"GDK_BACKEND", "x11"},
        {"GSETTINGS_BACKEND", "memory"},
        {"XDG_RUNTIME_DIR", (folder / "runtime").string()},
        {"XDG_CONFIG_HOME", (folder / "config").string()},
        {"XDG_DATA_HOME", (folder / "data").string()},
        {"XDG_CACHE_HOME", (folder / "cache").string()},
        // Nothing of another display server or session.
        {"WAYLAND_DISPLAY", ""},
        {"XAUTHORITY", ""},
        {"DBUS_SYSTEM_BUS_ADDRESS", ""},
    };
    // Comes last, so a caller's value wins over the desktop's own.
    for (const auto& [name, value] : more) all[name] = value;
    return all;
}

std::vector<pid_t> VirtualDesktop::pids() const {
    std::vector<pid_t> pids;
    // Gives the processes in the order they were started. One that kill() has ended keeps its
    // place, with -1 as its pid.
    for (const auto& process : processes_) pids.push_back(process.pid);
    return pids;
}

// Ends one piece abruptly, for tests of what happens when it dies. After "Xvfb" there is no
// connection any more, so methods that ask the X server can no longer be used.
void VirtualDesktop::kill(const std::string& name) {
    auto process = std::find_if(processes_.begin(), processes_.end(),
                                [&](const Process& p) { return p.name == name && p.pid > 0; });
    if (process == processes_.end()) throw std::runtime_error("the desktop runs no " + name);
    if (name == "Xvfb" && x_ != nullptr) {
        // Closed while the server is there: Xlib ends a process whose connection breaks.
        clipboard_.reset();
        XCloseDisplay(x_);
        // Keeps the destructor from closing the connection a second time.
        x_ = nullptr;
    }
    ::kill(process->pid, SIGKILL);
    // Reaps the child, so that no zombie remains and the pid is really free when this returns; the
    // -1 below then keeps end() from signalling a stranger that was given the same number.
    while (::waitpid(process->pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    process->pid = -1;
}

// Starts argv[0] with its output in "<name>.log" and, if `fd` is given, a copy of it as descriptor
// 3. The returned pid only says that the fork worked: a program that cannot be executed exits with
// 127 in the child, which the caller notices when its wait for readiness fails.
pid_t VirtualDesktop::launch(const std::string& name, const std::vector<std::string>& argv, int fd) {
    // Everything the child needs is made before the fork: after it, only exec-safe calls.
    std::vector<std::string> env_strings;
    auto variables = environment();
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry = *e;
        // Inherited variables that environment() also names are dropped here, even those it leaves
        // empty. So a WAYLAND_DISPLAY of the developer's session reaches no piece of the desktop,
        // and no name appears twice.
        if (!variables.contains(entry.substr(0, entry.find('=')))) env_strings.push_back(entry);
    }
    for (const auto& [variable, value] : variables) {
        if (!value.empty()) env_strings.push_back(variable + "=" + value);
    }
    std::vector<char*> envp;
    // These pointers lead into env_strings, which must not grow or change from here until the
    // exec.
    for (auto& entry : env_strings) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> copies = argv;
    std::string program = which(copies.front());
    std::vector<char*> args;
    for (auto& argument : copies) args.push_back(argument.data());
    args.push_back(nullptr);
    auto log_path = folder() / (name + ".log");
    int log = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (log < 0 || null < 0) throw std::runtime_error("cannot open the log of " + name);
    pid_t parent = ::getpid();

    pid_t pid = ::fork();
    if (pid == 0) {
        // Dies with the thread that started it, should the test end without dropping the desktop.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died between the fork and the prctl call, no death signal will come any
        // more; the changed parent pid shows that case.
        if (::getppid() != parent) ::_exit(127);
        ::dup2(null, STDIN_FILENO);
        ::dup2(log, STDOUT_FILENO);
        ::dup2(log, STDERR_FILENO);
        if (fd >= 0) ::dup2(fd, 3);  // dup2 clears close-on-exec on the copy
        ::execve(program.c_str(), args.data(), envp.data());
        ::_exit(127);
    }
    ::close(log);
    ::close(null);
    if (pid < 0) throw std::runtime_error("cannot fork for " + name);
    // Recorded at once, before anyone waits for readiness, so that a start that fails later still
    // ends this process in the destructor.
    processes_.push_back({name, pid});
    return pid;
}

void VirtualDesktop::end(Process& process) {
    // Already ended, by kill() or by an earlier call.
    if (process.pid <= 0) return;
    ::kill(process.pid, SIGTERM);
    // The process gets 3 seconds to leave by itself after SIGTERM, checked every 5 ms; after that
    // SIGKILL makes sure the destructor cannot hang on it.
    auto give_up = std::chrono::steady_clock::now() + 3s;
    while (true) {
        pid_t ended = ::waitpid(process.pid, nullptr, WNOHANG);
        // An error other than an interruption means there is no such child left to wait for, so
        // there is nothing more to do.
        if (ended == process.pid || (ended < 0 && errno != EINTR)) break;
        if (std::chrono::steady_clock::now() >= give_up) {
            ::kill(process.pid, SIGKILL);
            while (::waitpid(process.pid, nullptr, 0) < 0 && errno == EINTR) {
            }
            break;
        }
        std::this_thread::sleep_for(5ms);
    }
    process.pid = -1;
}

void VirtualDesktop::start_x(const DesktopOptions& options) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    std::string screen = std::to_string(options.width) + "x" + std::to_string(options.height) + "x24";
    // The server picks a free display and writes its number on descriptor 3 once it listens.
    // Without auto-repeat ("-r"): a key that a test holds down is one press however slow the
    // machine, as a person's deliberate press is.
    std::vector<std::string> argv{"Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp",
                                  "-noreset", "-dpi", "96", "-r"};
    for (const auto& extension : options.without_extensions) {
        argv.push_back("-extension");
        argv.push_back(extension);
    }
    // Passes the pipe's write end, which launch() puts on descriptor 3, the number given to
    // -displayfd. The parent then closes its own copy: with it open, a server that died early
    // would not show as the end of the pipe, and read_line() would sit out its 15 seconds.
    launch("Xvfb", argv, ends[1]);
    ::close(ends[1]);
    auto number = read_line(ends[0], ready_limit);
    ::close(ends[0]);
    if (!number || number->empty()) {
        throw std::runtime_error("Xvfb did not start: " + tail_of(folder() / "Xvfb.log"));
    }
    // The server writes the bare number, so "7" becomes ":7".
    display_name_ = ":" + *number;
    x_ = XOpenDisplay(display_name_.c_str());
    if (x_ == nullptr) throw std::runtime_error("cannot open the display " + display_name_);
}

void VirtualDesktop::start_window_manager() {
    launch("openbox", {"openbox", "--sm-disable"});
    // It announces itself on the root window before it manages windows, and a window mapped in
    // between stays unmanaged and unseen: ready once it has framed a window of ours.
    Window root = DefaultRootWindow(x_);
    bool ready = wait_until([&] { return !long_property(x_, root, "_NET_SUPPORTING_WM_CHECK").empty(); }, ready_limit);
    if (ready) {
        XSetWindowAttributes attributes{};
        Window probe = XCreateWindow(x_, root, 0, 0, 1, 1, 0, CopyFromParent, InputOutput, CopyFromParent, 0, &attributes);
        int tries = 0;
        ready = wait_until(
            [&] {
                Window unused_root = 0, parent = 0;
                Window* children = nullptr;
                unsigned int count = 0;
                if (XQueryTree(x_, probe, &unused_root, &parent, &children, &count) != 0 && children != nullptr) {
                    XFree(children);
                }
                // Managing a window means putting it into a frame, so a parent other than the root
                // is the sign that openbox has taken the probe.
                if (parent != root) return true;
                // A map request that came too early is lost: ask again now and then.
                if (tries++ % 10 == 0) {
                    // Mapping a window that is already mapped does nothing, so it is unmapped
                    // first to make the request a new one. It happens on the first check and on
                    // every tenth after it, which leaves openbox time to answer in between.
                    XUnmapWindow(x_, probe);
                    XMapWindow(x_, probe);
                    XSync(x_, False);
                }
                return false;
            },
            ready_limit);
        // Removed also when the wait failed, and before any test looks at the windows on the
        // desktop.
        XDestroyWindow(x_, probe);
        XSync(x_, False);
    }
    if (!ready) throw std::runtime_error("openbox did not start: " + tail_of(folder() / "openbox.log"));
}

void VirtualDesktop::start_bus() {
    auto configuration = folder() / "bus.conf";
    write_file(configuration, bus_configuration(folder() / "runtime" / "bus"));
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    // --nofork keeps the daemon in the process that launch() started, so its recorded pid stays
    // the right one to end. The address comes back through descriptor 3 just as the display's
    // number does.
    launch("dbus-daemon", {"dbus-daemon", "--nofork", "--nopidfile", "--config-file=" + configuration.string(), "--print-address=3"},
           ends[1]);
    ::close(ends[1]);
    auto address = read_line(ends[0], ready_limit);
    ::close(ends[0]);
    if (!address || address->empty()) {
        throw std::runtime_error("dbus-daemon did not start: " + tail_of(folder() / "dbus-daemon.log"));
    }
    bus_address_ = *address;
}

void VirtualDesktop::start_notifications() {
    auto hook = folder() / "pick-action";
    // Created before dunst runs, so that the script finds the file even when no action has been
    // chosen yet.
    write_file(folder() / "wanted-action", "");
    // The menu's lines come on standard input and the chosen one goes to standard output. The name
    // is matched as plain text (-F), may begin with a dash (-e), and the first of several matching
    // lines wins (-m 1).
    write_file(hook,
               "#!/bin/sh\n"
               "# dunst's context menu: a line for each action and link of the notifications shown;\n"
               "# this picks the line that names the wanted action.\n"
               "exec grep -F -m 1 -e \"$(cat '" +
                   (folder() / "wanted-action").string() + "')\"\n",
               std::filesystem::perms::owner_all);
    auto configuration = folder() / "dunstrc";
    write_file(configuration, dunst_configuration(hook));
    launch("dunst", {"dunst", "-config", configuration.string()});
    // dunstctl succeeds only once dunst answers on the bus, which a running process alone would
    // not prove. Each try starts a program, hence the longer interval of 50 ms.
    bool ready = wait_until([&] { return run(which("dunstctl"), {"is-paused"}).status == 0; }, ready_limit, 50ms);
    if (!ready) throw std::runtime_error("dunst did not start: " + tail_of(folder() / "dunst.log"));
}

Finished VirtualDesktop::run(const std::string& program, const std::vector<std::string>& arguments) const {
    return run_process(which(program), arguments, environment());
}

std::unique_ptr<Running> VirtualDesktop::start_program(const std::string& program, const std::vector<std::string>& arguments,
                                                       const std::map<std::string, std::string>& more) const {
    return Running::start(which(program), arguments, environment(more));
}

std::string VirtualDesktop::xdotool(const std::vector<std::string>& arguments) const {
    auto finished = run("xdotool", arguments);
    if (finished.status != 0) {
        std::string line;
        for (const auto& argument : arguments) line += " " + argument;
        throw std::runtime_error("xdotool" + line + " failed: " + finished.err);
    }
    return finished.out;
}

std::string VirtualDesktop::dunstctl(const std::vector<std::string>& arguments) const {
    auto finished = run("dunstctl", arguments);
    if (finished.status != 0) {
        std::string line;
        for (const auto& argument : arguments) line += " " + argument;
        throw std::runtime_error("dunstctl" + line + " failed: " + finished.err);
    }
    return finished.out;
}

void VirtualDesktop::set_clipboard(const std::string& text) {
    Atom clipboard = XInternAtom(x_, "CLIPBOARD", False);
    // The server sees the last xclip go in its own time: until it has, the clipboard is still
    // that one's, and a paste would give the last text.
    clipboard_.reset();
    // This wait also gives the second one its meaning: as the clipboard has had no owner, an owner
    // seen after the start is the new xclip and not the last one.
    if (!wait_until([&] { return XGetSelectionOwner(x_, clipboard) == None; }, ready_limit)) {
        throw std::runtime_error("the clipboard kept its last text");
    }
    auto file = folder() / "clipboard";
    write_file(file, text);
    // In the foreground, so that it stays the desktop's own process, ended by pid.
    clipboard_ = start_program("xclip", {"-quiet", "-selection", "clipboard", "-i", file.string()});
    if (!wait_until([&] { return XGetSelectionOwner(x_, clipboard) != None; }, ready_limit)) {
        throw std::runtime_error("xclip did not take the clipboard: " + clipboard_->err());
    }
}

void VirtualDesktop::choose_notification_action(const std::string& action) {
    // Only stores the label; dunst's menu script reads it when the context menu opens, so call
    // this before that. It stays in force until the next call.
    write_file(folder() / "wanted-action", action);
}

int VirtualDesktop::notifications_displayed() const {
    // The output ends in a newline, at which atoi stops: "1\n" gives 1.
    return std::atoi(dunstctl({"count", "displayed"}).c_str());
}

// Gives the keycode that now types `keysym`, or 0 when no key is free; 0 cannot be a real keycode,
// since X numbers them from 8. The key stays taken until unmap_key().
int VirtualDesktop::map_spare_key(const std::string& keysym) const {
    int first = 0, last = 0, per = 0;
    XDisplayKeycodes(x_, &first, &last);
    KeySym* map = XGetKeyboardMapping(x_, static_cast<KeyCode>(first), last - first + 1, &per);
    int spare = 0;
    for (int keycode = last; keycode >= first && spare == 0; --keycode) {
        bool empty = true;
        // The map is one flat array with `per` entries for each keycode from `first` on. With
        // first = 8 and per = 7, keycode 10 has the entries 14 to 20. A key is spare only if all
        // of its entries are empty.
        for (int i = 0; i < per; ++i) empty = empty && map[(keycode - first) * per + i] == 0;
        if (empty) spare = keycode;
    }
    XFree(map);
    if (spare == 0) return 0;
    KeySym key = XStringToKeysym(keysym.c_str());
    XChangeKeyboardMapping(x_, spare, 1, &key, 1);
    // The new map must be at the server before another client, such as xdotool, presses the key.
    XSync(x_, False);
    return spare;
}

void VirtualDesktop::unmap_key(int keycode) const {
    KeySym nothing = 0;
    // A single empty entry leaves the key with no symbol at all, which is what map_spare_key()
    // looks for.
    XChangeKeyboardMapping(x_, keycode, 1, &nothing, 1);
    XSync(x_, False);
}

Screenshot VirtualDesktop::screenshot() const {
    Window root = DefaultRootWindow(x_);
    XWindowAttributes attributes;
    XGetWindowAttributes(x_, root, &attributes);
    return Screenshot::take(x_, root, {0, 0, attributes.width, attributes.height});
}

// Cuts the window's place out of the picture of the whole screen, so whatever covers the window
// shows in the result. A window that is gone throws, while one that lies wholly off the screen
// gives an empty picture.
Screenshot VirtualDesktop::screenshot(std::uint64_t window) const {
    auto rect = window_rect(window);
    if (!rect) throw std::runtime_error("no window " + std::to_string(window));
    Window root = DefaultRootWindow(x_);
    XWindowAttributes screen;
    XGetWindowAttributes(x_, root, &screen);
    // Only the part on the screen can be read.
    int left = std::max(rect->x, 0), top = std::max(rect->y, 0);
    // A window 100 wide at x = -10 gives left = 0 and right = 90, so the picture is 90 wide and
    // begins with the window's eleventh column.
    int right = std::min(rect->x + rect->width, screen.width), bottom = std::min(rect->y + rect->height, screen.height);
    if (right <= left || bottom <= top) return Screenshot(0, 0);
    return Screenshot::take(x_, root, {left, top, right - left, bottom - top});
}

std::optional<ScreenRect> VirtualDesktop::window_rect(std::uint64_t window) const {
    Trap trap(x_);
    XWindowAttributes attributes;
    if (XGetWindowAttributes(x_, static_cast<Window>(window), &attributes) == 0 || trap.failed()) return std::nullopt;
    int x = 0, y = 0;
    Window child = 0;
    // The attributes give a position relative to the parent, which is the frame when a window
    // manager runs, so the window's own corner is translated to the root's coordinates. The window
    // may also go between the two requests, hence the second check.
    if (!XTranslateCoordinates(x_, static_cast<Window>(window), DefaultRootWindow(x_), 0, 0, &x, &y, &child) || trap.failed()) {
        return std::nullopt;
    }
    return ScreenRect{x, y, attributes.width, attributes.height};
}

std::map<std::uint64_t, ScreenRect> VirtualDesktop::popups() const {
    Trap trap(x_);
    std::map<std::uint64_t, ScreenRect> found;
    Window root = DefaultRootWindow(x_), parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(x_, root, &root, &parent, &children, &count) == 0) return found;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        // Menus and tooltips set override_redirect to keep the window manager away, so they stay
        // direct children of the root, and their x and y are already places on the screen. A child
        // that has vanished since the query is skipped.
        if (XGetWindowAttributes(x_, children[i], &attributes) != 0 && attributes.map_state == IsViewable &&
            attributes.override_redirect) {
            found[children[i]] = {attributes.x, attributes.y, attributes.width, attributes.height};
        }
    }
    if (children != nullptr) XFree(children);
    return found;
}

std::vector<std::uint64_t> VirtualDesktop::windows_of(pid_t pid) const {
    Trap trap(x_);
    Window root = DefaultRootWindow(x_);
    std::vector<unsigned long> candidates = long_property(x_, root, "_NET_CLIENT_LIST");
    // The list is also empty when a window manager runs but has no windows yet; then the root's
    // children are looked at as well.
    if (candidates.empty()) {
        // No window manager: the mapped children of the root.
        Window unused_root = 0, unused_parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(x_, root, &unused_root, &unused_parent, &children, &count) != 0) {
            for (unsigned int i = 0; i < count; ++i) {
                XWindowAttributes attributes;
                if (XGetWindowAttributes(x_, children[i], &attributes) != 0 && attributes.map_state == IsViewable) {
                    candidates.push_back(children[i]);
                }
            }
            if (children != nullptr) XFree(children);
        }
    }
    std::vector<std::uint64_t> found;
    for (unsigned long window : candidates) {
        auto owner = long_property(x_, static_cast<Window>(window), "_NET_WM_PID");
        // A window that does not state its pid is left out, as its owner is unknown.
        if (!owner.empty() && static_cast<pid_t>(owner.front()) == pid) found.push_back(window);
    }
    return found;
}

// Asks the window to close and does not destroy it: true means that the request was sent, not that
// the window has gone. A window that is gone or does not list WM_DELETE_WINDOW gets no message and
// gives false.
bool VirtualDesktop::close_window(std::uint64_t window) const {
    Trap trap(x_);
    Atom protocols = XInternAtom(x_, "WM_PROTOCOLS", False);
    Atom delete_window = XInternAtom(x_, "WM_DELETE_WINDOW", False);
    Atom* taken = nullptr;
    int count = 0;
    bool takes_it = false;
    if (XGetWMProtocols(x_, static_cast<Window>(window), &taken, &count) != 0) {
        takes_it = std::find(taken, taken + count, delete_window) != taken + count;
        XFree(taken);
    }
    if (!takes_it || trap.failed()) return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = static_cast<Window>(window);
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(delete_window);
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window, whatever events it has selected.
    XSendEvent(x_, static_cast<Window>(window), False, NoEventMask, &event);
    // The sync inside failed() also pushes the message out, and it catches a window that vanished
    // after the list was read.
    return !trap.failed();
}

std::vector<std::uint64_t> VirtualDesktop::windows_named(const std::string& title) const {
    Trap trap(x_);
    std::vector<std::uint64_t> found;
    // Searches the whole tree, since a window manager moves a program's window into a frame, where
    // it is no longer a child of the root. Windows not on show are passed over, the title has to
    // match exactly, and a window without one matches nothing.
    each_window(x_, DefaultRootWindow(x_), [&](Window window) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(x_, window, &attributes) == 0 || attributes.map_state != IsViewable) return;
        if (name_of(x_, window) == title) found.push_back(window);
    });
    return found;
}

}  // namespace vessa_testing
