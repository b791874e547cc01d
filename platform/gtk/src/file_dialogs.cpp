/*
 * Turns the toolkit's file dialog requests into GTK native choosers and their results into picks.
 * Each of the four requests builds a dialog with make, sets its filters and folder, and hands it
 * to show, which enters it in a table under a number and returns the receiver of the answer. The
 * table owns the shown dialogs; a response, a withdrawn answer or the destructor takes the entry
 * out, and the dialog goes with it. Callbacks hold the table weakly, so one that runs late finds
 * nothing and does nothing. The portal functions stand apart and decide through an environment
 * variable which chooser GTK uses.
 */
#include "file_dialogs.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <string_view>
#include <utility>

#include "desktop.h"
#include "log.h"
#include "services.h"

namespace gtk_desktop {

// Leading dots and stars are dropped first, so "gz", ".gz" and "*.gz" give the same glob. Inner
// dots stay: ".tar.gz" becomes "*.[tT][aA][rR].[gG][zZ]".
std::string extension_pattern(const std::string& extension) {
    std::string_view bare = extension;
    while (!bare.empty() && (bare.front() == '.' || bare.front() == '*')) bare.remove_prefix(1);
    std::string pattern = "*.";
    for (char c : bare) {
        // The character functions take values of unsigned char; a plain char above 0x7f can be
        // negative, which is undefined for them.
        auto u = static_cast<unsigned char>(c);
        if (std::isalpha(u)) {
            pattern += '[';
            pattern += static_cast<char>(std::tolower(u));
            pattern += static_cast<char>(std::toupper(u));
            pattern += ']';
        } else if (c == '[' || c == ']' || c == '*' || c == '?' || c == '\\') {
            // Glob characters in a name stand for themselves.
            pattern += '[';
            // A closing bracket gives "[]]": right after the opening one it is a member of the set
            // and does not end it.
            pattern += c;
            pattern += ']';
        } else {
            pattern += c;
        }
    }
    return pattern;
}

// Keeps the order of the types, one filter for each, even when none of a type's extensions is
// usable. Images (png) and Text (txt) give three filters: "All supported files" with both globs,
// then Images, then Text.
std::vector<FilterRules> filters_for(const std::vector<ui::FileType>& types) {
    std::vector<FilterRules> filters;
    for (const auto& type : types) {
        FilterRules rules{type.label, {}, type.mime_types};
        for (const auto& extension : type.extensions) {
            // Skips "", "." and "*", which extension_pattern would turn into the bare glob "*.".
            if (extension.find_first_not_of(".*") == std::string::npos) continue;  // nothing to match
            rules.patterns.push_back(extension_pattern(extension));
        }
        if (rules.name.empty()) rules.name = "Files";
        filters.push_back(std::move(rules));
    }
    // A single type needs no combined filter, as it would repeat that type. The combined one is
    // filled before it is inserted, because inserting at the front moves the elements that the
    // loop reads.
    if (filters.size() > 1) {
        FilterRules all{"All supported files", {}, {}};
        for (const auto& rules : filters) {
            all.patterns.insert(all.patterns.end(), rules.patterns.begin(), rules.patterns.end());
            all.mime_types.insert(all.mime_types.end(), rules.mime_types.begin(), rules.mime_types.end());
        }
        filters.insert(filters.begin(), std::move(all));
    }
    return filters;
}

// Asks the bus daemon whether the name has an owner and, if not, whether it can be started. Both
// calls block, each for at most 1000 ms, so a silent bus can hold the caller for about two
// seconds. A call that fails returns null and counts as a no.
bool portal_on(GDBusConnection* bus) {
    constexpr const char* portal = "org.freedesktop.portal.Desktop";
    auto ask = [&](const char* method, GVariant* parameters, const GVariantType* type) {
        return g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                           method, parameters, type, G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
    };
    bool found = false;
    if (GVariant* owned = ask("NameHasOwner", g_variant_new("(s)", portal), G_VARIANT_TYPE("(b)"))) {
        // GVariant writes a gboolean, which is an int, so a C++ bool would be too small to receive
        // it.
        gboolean has = FALSE;
        g_variant_get(owned, "(b)", &has);
        found = has != FALSE;
        g_variant_unref(owned);
    }
    if (found) return true;
    if (GVariant* names = ask("ListActivatableNames", nullptr, G_VARIANT_TYPE("(as)"))) {
        GVariantIter* iter = nullptr;
        g_variant_get(names, "(as)", &iter);
        // "&s" lends a pointer into the reply instead of a copy, so the names are compared before
        // the reply is released.
        const char* name = nullptr;
        while (g_variant_iter_next(iter, "&s", &name)) found = found || std::string_view(name) == portal;
        g_variant_iter_free(iter);
        g_variant_unref(names);
    }
    return found;
}

void prefer_portal(GDBusConnection* bus) {
    // The test is for presence, not value: a variable set to "0" or to nothing also stands.
    if (g_getenv("GTK_USE_PORTAL") != nullptr) return;
    if (portal_on(bus)) g_setenv("GTK_USE_PORTAL", "1", TRUE);
}

// Keeps GTK's order and adds one pick for each file: one with neither path nor URI still yields an
// empty pick, so the count matches the selection.
std::vector<ui::Pick> picks_of(GtkFileChooser* chooser) {
    std::vector<ui::Pick> picks;
    GSList* files = gtk_file_chooser_get_files(chooser);
    for (GSList* at = files; at != nullptr; at = at->next) {
        auto* file = G_FILE(at->data);
        if (char* path = g_file_get_path(file)) {
            picks.push_back(ui::Pick::of_path(path));
            g_free(path);
        } else if (char* uri = g_file_get_uri(file)) {
            picks.push_back(ui::Pick::of_url(uri));
            g_free(uri);
        } else {
            picks.push_back(ui::Pick{});
        }
    }
    // The list and the references in it belong to the caller, so both are released here.
    g_slist_free_full(files, g_object_unref);
    return picks;
}

namespace {
// A label as GTK takes it: underscores mark mnemonics, so the program's own are doubled.
std::string without_mnemonics(const std::string& label) {
    // "my_file" becomes "my__file", which GTK shows as "my_file". Going byte by byte is fine in
    // UTF-8, where an underscore is never part of a longer character.
    std::string text;
    for (char c : label) {
        text += c;
        if (c == '_') text += '_';
    }
    return text;
}

void add_filters(GtkFileChooser* chooser, const std::vector<ui::FileType>& types) {
    for (const auto& rules : filters_for(types)) {
        // A new filter has a floating reference that the chooser takes over when it is added, so
        // there is no unref here.
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, rules.name.c_str());
        for (const auto& pattern : rules.patterns) gtk_file_filter_add_pattern(filter, pattern.c_str());
        for (const auto& mime : rules.mime_types) gtk_file_filter_add_mime_type(filter, mime.c_str());
        gtk_file_chooser_add_filter(chooser, filter);
    }
}

// Why GTK could not show `folder`, or nothing when it can: GTK answers a folder that it cannot
// open with a modal error dialog of its own, which a program's folder must never bring up.
std::optional<std::string> unusable_folder(const std::string& folder) {
    // The C calls below stop at the first NUL and would test a shorter path than the one given.
    if (folder.find('\0') != std::string::npos) return "it holds a NUL";
    if (!g_path_is_absolute(folder.c_str())) return "it is not an absolute path";
    struct stat status{};
    // stat follows symbolic links, so a link to a folder passes as a folder.
    if (::stat(folder.c_str(), &status) != 0) return g_strerror(errno);
    if (!S_ISDIR(status.st_mode)) return "it is not a folder";
    return std::nullopt;
}

// An empty folder counts as none. An unusable one falls back to the home folder whatever or_home
// says; or_home matters only when no folder was given.
void start_in(GtkFileChooser* chooser, const std::optional<std::string>& folder, bool or_home) {
    if (folder && !folder->empty()) {
        if (auto unusable = unusable_folder(*folder)) {
            LOG_WARN("gtk_desktop::file_dialogs", "a file dialog's folder cannot be shown: it starts in the user's home",
                     vessa::log::display("folder", *folder), vessa::log::display("reason", *unusable));
            gtk_file_chooser_set_current_folder(chooser, g_get_home_dir());
        } else {
            gtk_file_chooser_set_current_folder(chooser, folder->c_str());
        }
    } else if (or_home) {
        // Without a folder GTK's chooser starts in the recent files, which hold no folders.
        gtk_file_chooser_set_current_folder(chooser, g_get_home_dir());
    }
}

// A cancelled dialog arrives as an empty list and becomes nothing. The requests for a single pick
// pass this to show as their conversion.
std::optional<ui::Pick> first(std::vector<ui::Pick> picks) {
    if (picks.empty()) return std::nullopt;
    return std::move(picks.front());
}
}  // namespace

// One dialog on the screen with the function that answers it. It owns the reference that make
// returned, so dropping the last pointer to it closes the dialog.
struct DesktopFileDialogs::Showing {
    GtkFileChooserNative* dialog = nullptr;
    std::function<void(std::optional<std::vector<ui::Pick>>)> answer;  // nothing: withdrawn

    ~Showing() {
        if (dialog) {
            gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(dialog));
            // Destroying a native dialog does not release the caller's reference; this does.
            g_object_unref(dialog);
        }
    }
};

DesktopFileDialogs::DesktopFileDialogs(std::function<GtkWindow*(ui::ViewId)> parent_window)
    : parent_window_(std::move(parent_window)),
      showing_(std::make_shared<std::map<std::uint64_t, std::shared_ptr<Showing>>>()) {}

DesktopFileDialogs::~DesktopFileDialogs() {
    // The answers go unanswered: their receivers hear that nothing will come.
    auto showing = std::move(*showing_);
    // The entries are moved out first and die when the body ends. If dropping an answer leads back
    // to the table, it finds an empty map rather than one in the middle of destruction.
    showing_->clear();
}

// Numbers only grow and the map sorts by them, hence the order of opening. The pointers are
// borrowed and last as long as their entries.
std::vector<GtkFileChooserNative*> DesktopFileDialogs::showing() const {
    std::vector<GtkFileChooserNative*> dialogs;
    for (const auto& [number, shown] : *showing_) dialogs.push_back(shown->dialog);
    return dialogs;
}

GtkFileChooserNative* DesktopFileDialogs::make(const char* title, bool has_parent, ui::ViewId parent,
                                               GtkFileChooserAction action,
                                               const std::optional<std::string>& confirm_label) {
    // No parent asked for, no lookup function and a window that is gone all end the same way: a
    // dialog without a parent, which is then not modal.
    GtkWindow* window = has_parent && parent_window_ ? parent_window_(parent) : nullptr;
    if (window != nullptr && !gtk_window_has_group(window)) {
        // A dialog is modal to its own window only: a group of the window's own keeps the
        // dialog's grab from the application's other windows and dialogs, which GTK's default
        // group would block as well.
        GtkWindowGroup* group = gtk_window_group_new();
        gtk_window_group_add_window(group, window);
        // The window holds its own reference to the group, so the group lives on with it.
        g_object_unref(group);
    }
    std::string accept = confirm_label ? without_mnemonics(*confirm_label) : std::string();
    // A null label lets GTK use its own wording for the button. The caller receives the reference
    // and must pass it on to show.
    GtkFileChooserNative* dialog =
        gtk_file_chooser_native_new(title, window, action, confirm_label ? accept.c_str() : nullptr, nullptr);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), window != nullptr);
    return dialog;
}

// The answer function converts the picks to the type that the request promises. There are two ways
// out: a response removes the entry and sends, while a closed receiver removes the entry and sends
// nothing.
template <typename T>
ui::DialogAnswer<T> DesktopFileDialogs::show(GtkFileChooserNative* dialog,
                                             std::function<T(std::vector<ui::Pick>)> answer) {
    auto [sender, receiver] = ui::one_shot<tl::expected<T, ui::FileDialogError>>();
    // Numbers are not reused, so a late withdrawal cannot remove a newer dialog.
    std::uint64_t number = next_++;
    auto shown = std::make_shared<Showing>();
    shown->dialog = dialog;
    // The sender is shared because std::function needs a copyable callable, and the lambda below
    // captures it.
    auto reply = std::make_shared<ui::OneShotSender<tl::expected<T, ui::FileDialogError>>>(std::move(sender));
    // Weak, since the table holds the entry, the entry its answer, and the answer the sender with
    // this callback: a strong pointer would close a cycle and keep them all alive.
    std::weak_ptr<std::map<std::uint64_t, std::shared_ptr<Showing>>> table = showing_;
    reply->on_closed([table, number] {
        // Withdrawn: the dialog goes without an answer.
        if (auto showing = table.lock()) showing->erase(number);
    });
    shown->answer = [reply, answer = std::move(answer)](std::optional<std::vector<ui::Pick>> picks) {
        if (picks) std::move(*reply).send(answer(std::move(*picks)));
    };
    // A C callback carries one pointer, so the table and the number travel in a heap pair. The
    // signal connection owns it and frees it through the notify function below when the handler
    // goes.
    auto* context = new std::pair<std::weak_ptr<std::map<std::uint64_t, std::shared_ptr<Showing>>>, std::uint64_t>(
        table, number);
    g_signal_connect_data(
        dialog, "response",
        G_CALLBACK((+[](GtkNativeDialog* native, gint response, gpointer data) {
            auto* context =
                static_cast<std::pair<std::weak_ptr<std::map<std::uint64_t, std::shared_ptr<Showing>>>, std::uint64_t>*>(
                    data);
            auto showing = context->first.lock();
            if (!showing) return;
            auto found = showing->find(context->second);
            if (found == showing->end()) return;
            auto shown = found->second;  // kept through the answer, which may end this table's entry
            // The entry goes before the answer is sent, so code that runs on the answer no longer
            // sees this dialog in showing(), and a second response finds nothing to answer.
            showing->erase(found);
            std::vector<ui::Pick> picks;
            // Other responses, such as cancel or closing the window, leave the list empty but are
            // still answered.
            if (response == GTK_RESPONSE_ACCEPT) picks = picks_of(GTK_FILE_CHOOSER(native));
            shown->answer(std::move(picks));
        })),
        context,
        [](gpointer data, GClosure*) {
            delete static_cast<std::pair<std::weak_ptr<std::map<std::uint64_t, std::shared_ptr<Showing>>>, std::uint64_t>*>(
                data);
        },
        GConnectFlags(0));
    // Entered before it is shown, so that a response finds its entry.
    showing_->emplace(number, shown);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
    // The name comes from a structured binding, which a return does not reliably move by itself.
    return std::move(receiver);
}

ui::DialogAnswer<std::optional<ui::Pick>> DesktopFileDialogs::open_file(bool has_parent, ui::ViewId parent,
                                                                        ui::OpenOptions options) {
    auto* dialog = make("Open File", has_parent, parent, GTK_FILE_CHOOSER_ACTION_OPEN, options.confirm_label);
    add_filters(GTK_FILE_CHOOSER(dialog), options.types);
    start_in(GTK_FILE_CHOOSER(dialog), options.initial_folder, false);
    return show<std::optional<ui::Pick>>(dialog, first);
}

// The picks pass through unchanged, so a cancelled dialog answers with an empty list.
ui::DialogAnswer<std::vector<ui::Pick>> DesktopFileDialogs::open_files(bool has_parent, ui::ViewId parent,
                                                                       ui::OpenOptions options) {
    auto* dialog = make("Open Files", has_parent, parent, GTK_FILE_CHOOSER_ACTION_OPEN, options.confirm_label);
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), TRUE);
    add_filters(GTK_FILE_CHOOSER(dialog), options.types);
    start_in(GTK_FILE_CHOOSER(dialog), options.initial_folder, false);
    return show<std::vector<ui::Pick>>(dialog, [](std::vector<ui::Pick> picks) { return picks; });
}

ui::DialogAnswer<std::optional<ui::Pick>> DesktopFileDialogs::open_folder(bool has_parent, ui::ViewId parent,
                                                                          ui::FolderOptions options) {
    auto* dialog =
        make("Open Folder", has_parent, parent, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, options.confirm_label);
    // A folder that will be written to may as well be a new one.
    gtk_file_chooser_set_create_folders(GTK_FILE_CHOOSER(dialog), options.writable);
    // This is the one request that asks for the home folder when none is given.
    start_in(GTK_FILE_CHOOSER(dialog), options.initial_folder, true);
    return show<std::optional<ui::Pick>>(dialog, first);
}

ui::DialogAnswer<std::optional<ui::Pick>> DesktopFileDialogs::save_file(bool has_parent, ui::ViewId parent,
                                                                        ui::SaveOptions options) {
    auto* dialog = make("Save File", has_parent, parent, GTK_FILE_CHOOSER_ACTION_SAVE, options.confirm_label);
    // GTK asks the user before an existing file is chosen, so the question comes before the answer
    // is sent.
    gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(dialog), TRUE);
    add_filters(GTK_FILE_CHOOSER(dialog), options.types);
    start_in(GTK_FILE_CHOOSER(dialog), options.initial_folder, false);
    if (options.suggested_name) gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), options.suggested_name->c_str());
    return show<std::optional<ui::Pick>>(dialog, first);
}

// The lambda keeps a reference to the desktop, which must outlive the returned object. The window
// is looked up anew for each dialog that has a parent.
std::unique_ptr<ui::FileDialogs> make_file_dialogs(Desktop& desktop) {
    return std::make_unique<DesktopFileDialogs>([&desktop](ui::ViewId view) { return desktop.gtk_window(view); });
}

}  // namespace gtk_desktop
