// File dialogs: file types as GTK filters, and real GTK choosers on the virtual desktop driven as
// a user drives them (the location field, a pasted path, Return or Escape), or withdrawn.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app_bundles.h"
#include "file_dialogs.h"
#include "service_desktop.h"

namespace gtk_desktop {
namespace {

using ::testing::ElementsAre;
using namespace std::chrono_literals;

// Checks how extension_pattern() builds a glob: each letter becomes a class of its two cases,
// digits and inner dots stay as they are, and a leading "." or "*." is dropped first. A bracket in
// the extension goes into a class of its own, so "a[1]" gives "*.[aA][[]1[]]" and matches a
// literal "[1]" instead of the character 1.
TEST(FileFiltersTest, ExtensionsMatchWithoutRegardToCase) {
    struct Case {
        std::string extension;
        std::string pattern;
    };
    std::vector<Case> cases = {
        {"png", "*.[pP][nN][gG]"},   {".txt", "*.[tT][xX][tT]"}, {"*.md", "*.[mM][dD]"},
        {"tar.gz", "*.[tT][aA][rR].[gG][zZ]"}, {"mp3", "*.[mM][pP]3"}, {"a[1]", "*.[aA][[]1[]]"},
    };
    for (const auto& c : cases) EXPECT_EQ(extension_pattern(c.extension), c.pattern) << c.extension;
}

// No types give no filters, and a single type stands alone without a combined entry. From two
// types on, a combined filter comes first and gathers the patterns and MIME types of them all. The
// "." extension has nothing after its dot and adds no pattern, and a type with an empty name is
// shown as "Files".
TEST(FileFiltersTest, TypesBecomeFiltersWithAllOfThemFirst) {
    EXPECT_TRUE(filters_for({}).empty());
    EXPECT_THAT(filters_for({{"Text", {"txt"}, {"text/plain"}}}),
                ElementsAre(FilterRules{"Text", {"*.[tT][xX][tT]"}, {"text/plain"}}));
    EXPECT_THAT(filters_for({{"Text", {"txt", "."}, {}}, {"", {"png"}, {"image/png"}}}),
                ElementsAre(FilterRules{"All supported files", {"*.[tT][xX][tT]", "*.[pP][nN][gG]"}, {"image/png"}},
                            FilterRules{"Text", {"*.[tT][xX][tT]"}, {}},
                            FilterRules{"Files", {"*.[pP][nN][gG]"}, {"image/png"}}));
}

TEST(PortalTest, ThePortalIsUsedWhereTheSessionHasOne) {
    auto& desktop = testing::service_desktop();
    // Each call opens a connection of its own, which the test may close without touching one that
    // GLib shares. The message bus flag makes GLib register with the bus, without which the
    // connection could not own a name.
    auto connect = [&] {
        return g_dbus_connection_new_for_address_sync(
            desktop.bus_address().c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
    };
    GDBusConnection* asking = connect();
    ASSERT_NE(asking, nullptr);
    EXPECT_FALSE(portal_on(asking)) << "the test's bus has no portal";
    // A second client owns the portal's name, so that portal_on() is asked from a connection that
    // is not itself the owner.
    GDBusConnection* portal = connect();
    GVariant* owned = g_dbus_connection_call_sync(portal, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName",
                                                  g_variant_new("(su)", "org.freedesktop.portal.Desktop", 4u),
                                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    ASSERT_NE(owned, nullptr);
    g_variant_unref(owned);
    EXPECT_TRUE(portal_on(asking));
    // The bus drops a client's names when it disconnects, so the portal's name does not outlive
    // this test.
    g_dbus_connection_close_sync(portal, nullptr, nullptr);
    g_object_unref(portal);
    g_dbus_connection_close_sync(asking, nullptr, nullptr);
    g_object_unref(asking);
}

// Runs the GTK loop until the dialog has answered or the limit passes. An empty result means that
// no value came; a present one holds either the picked value or an error. That is why the tests
// check both picked and *picked before they read **picked.
template <typename T>
std::optional<tl::expected<T, ui::FileDialogError>> answer_of(ui::DialogAnswer<T>& answer,
                                                              std::chrono::milliseconds limit = 8000ms) {
    std::optional<tl::expected<T, ui::FileDialogError>> value;
    testing::pump_until(
        [&] {
            // try_take() nests two optionals: the outer one says that the wait is over, the inner
            // one whether there is a value. An empty inner one ends the wait at once and leaves
            // the result empty.
            if (auto taken = answer.try_take()) {
                if (*taken) value.emplace(std::move(**taken));
                return true;
            }
            return false;
        },
        limit);
    return value;
}

// GoogleTest makes a new fixture for each test, so every test has its own folder and dialogs,
// while the desktop is only borrowed from service_desktop().
class FileDialogsTest : public ::testing::Test {
protected:
    void SetUp() override {
        desktop_ = &testing::service_desktop();
        std::ofstream(folder_.path() / "notes.txt") << "hello";
        std::ofstream(folder_.path() / "picture.png") << "png";
        std::filesystem::create_directory(folder_.path() / "inside");
    }

    // GTK finishes what its choosers started (reading folders) before the next test.
    void TearDown() override { testing::pump_for(std::chrono::milliseconds(300)); }

    // Waits for the chooser's window to show and the keyboard to be in it.
    void chooser_shows(const std::string& title) {
        std::vector<std::uint64_t> windows;
        // A fatal assertion leaves only this helper, not the test that called it. It keeps front()
        // below from being reached with an empty list.
        ASSERT_TRUE(testing::pump_until([&] {
            windows = desktop_->windows_named(title);
            return !windows.empty();
        })) << title;
        // xdotool's later key presses name no window and go to whichever has the focus, so the
        // chooser is activated first and the loop then runs for GTK to notice.
        desktop_->xdotool({"windowactivate", std::to_string(windows.front())});
        testing::pump_for(300ms);
    }
    // Types a path as a user pastes one into the location field, and accepts.
    void pick(const std::filesystem::path& path) {
        desktop_->set_clipboard(path.string());
        // Ctrl+L opens the location field, and Ctrl+A selects what it already holds so that the
        // paste replaces it. The pauses run the loop that handles these keys; without them a key
        // could arrive before the field is ready for it.
        desktop_->xdotool({"key", "--clearmodifiers", "ctrl+l"});
        testing::pump_for(200ms);
        desktop_->xdotool({"key", "--clearmodifiers", "ctrl+a", "ctrl+v"});
        testing::pump_for(300ms);
        desktop_->xdotool({"key", "Return"});
    }

    vessa_testing::VirtualDesktop* desktop_ = nullptr;
    vessa_testing::TemporaryFolder folder_;
    // This lookup finds no window for any view, so dialogs opened through dialogs_ have no parent.
    DesktopFileDialogs dialogs_{[](ui::ViewId) { return nullptr; }};
};

TEST_F(FileDialogsTest, AFilePickedInTheChooserIsTheAnswer) {
    ui::OpenOptions options;
    options.initial_folder = folder_.path().string();
    options.types = {{"Text", {"txt"}, {}}};
    auto answer = dialogs_.open_file(false, 0, options);
    chooser_shows("Open File");
    pick(folder_.path() / "notes.txt");
    auto picked = answer_of(answer);
    ASSERT_TRUE(picked && *picked);
    EXPECT_EQ(**picked, ui::Pick::of_path((folder_.path() / "notes.txt").string()));
    // Once answered, a dialog is no longer among those showing.
    EXPECT_TRUE(dialogs_.showing().empty());
}

TEST_F(FileDialogsTest, CancellingAnswersNothingPicked) {
    ui::OpenOptions options;
    options.initial_folder = folder_.path().string();
    auto answer = dialogs_.open_files(false, 0, options);
    chooser_shows("Open Files");
    desktop_->xdotool({"key", "Escape"});
    auto picked = answer_of(answer);
    ASSERT_TRUE(picked && *picked);
    // Cancelling is a success with an empty list, not an error.
    EXPECT_TRUE((*picked)->empty());
}

TEST_F(FileDialogsTest, SavingAnswersTheSuggestedNameInTheFolder) {
    ui::SaveOptions options;
    options.initial_folder = folder_.path().string();
    options.suggested_name = "letter.txt";
    options.confirm_label = "Keep_It";
    auto answer = dialogs_.save_file(false, 0, options);
    chooser_shows("Save File");
    // The suggested name already fills the name field, so Return alone accepts it. SetUp() makes
    // no letter.txt: the answer names a path, whether or not a file is there.
    desktop_->xdotool({"key", "Return"});
    auto picked = answer_of(answer);
    ASSERT_TRUE(picked && *picked);
    EXPECT_EQ(**picked, ui::Pick::of_path((folder_.path() / "letter.txt").string()));
}

TEST_F(FileDialogsTest, AFolderPickedInTheChooser) {
    ui::FolderOptions options;
    options.initial_folder = folder_.path().string();
    auto answer = dialogs_.open_folder(false, 0, options);
    chooser_shows("Open Folder");
    pick(folder_.path() / "inside");
    // The shorter limit is there because no answer is an expected outcome here. Running out of
    // time leaves the answer untaken, so it can be waited for again below.
    auto picked = answer_of(answer, 3000ms);
    if (!picked) {
        // Return went into the folder: its own Select button takes it.
        desktop_->xdotool({"key", "--clearmodifiers", "alt+s"});
        picked = answer_of(answer);
    }
    ASSERT_TRUE(picked && *picked);
    EXPECT_EQ(**picked, ui::Pick::of_path((folder_.path() / "inside").string()));
}

TEST_F(FileDialogsTest, AWithdrawnDialogGoesWithoutAnAnswer) {
    ui::OpenOptions options;
    options.initial_folder = folder_.path().string();
    {
        // The answer's lifetime holds the dialog open: leaving this block destroys the answer, and
        // that withdraws the chooser.
        auto answer = dialogs_.open_file(false, 0, options);
        chooser_shows("Open File");
        EXPECT_EQ(dialogs_.showing().size(), 1u);
    }
    // The dialog leaves the list at once, with no loop run between, while its window needs the
    // loop to run before it disappears.
    EXPECT_TRUE(dialogs_.showing().empty());
    EXPECT_TRUE(testing::pump_until([&] { return desktop_->windows_named("Open File").empty(); }));
}

TEST_F(FileDialogsTest, ADialogOfAParentWindowIsItsTransientAndModal) {
    GtkWidget* parent = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(parent), "Parent");
    gtk_widget_show(parent);
    // Only view 5 has a window; view 6, used further down, stands for one whose window is gone.
    DesktopFileDialogs dialogs([parent](ui::ViewId view) { return view == 5 ? GTK_WINDOW(parent) : nullptr; });
    ui::OpenOptions options;
    options.initial_folder = folder_.path().string();
    auto answer = dialogs.open_file(true, 5, options);
    ASSERT_EQ(dialogs.showing().size(), 1u);
    EXPECT_TRUE(gtk_native_dialog_get_modal(GTK_NATIVE_DIALOG(dialogs.showing().front())));
    EXPECT_EQ(gtk_native_dialog_get_transient_for(GTK_NATIVE_DIALOG(dialogs.showing().front())), GTK_WINDOW(parent));
    // GTK's modality reaches as far as the window group, and windows without a group share a
    // default one. Without its own group the parent's dialog would block the other windows too.
    EXPECT_TRUE(gtk_window_has_group(GTK_WINDOW(parent))) << "modal to its window, not to the application";
    chooser_shows("Open File");
    desktop_->xdotool({"key", "Escape"});
    auto picked = answer_of(answer);
    ASSERT_TRUE(picked && *picked);
    // For a single file, cancelling is a success that holds no pick.
    EXPECT_FALSE(**picked);

    // A parent that is gone: the dialog stands on its own.
    auto unattached = dialogs.open_file(true, 6, options);
    // The first dialog has been answered and has left the list, so front() is the new one.
    // Modality was asked for with true, yet without a parent it is not applied.
    EXPECT_EQ(gtk_native_dialog_get_transient_for(GTK_NATIVE_DIALOG(dialogs.showing().front())), nullptr);
    EXPECT_FALSE(gtk_native_dialog_get_modal(GTK_NATIVE_DIALOG(dialogs.showing().front())));
    gtk_widget_destroy(parent);
}

TEST_F(FileDialogsTest, ADialogIsModalToItsWindowOnly) {
    GtkWidget* parent = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(parent), "Parent");
    gtk_widget_show(parent);
    // Every view leads to the same parent here; the second dialog has none because it is opened
    // with false.
    DesktopFileDialogs dialogs([parent](ui::ViewId) { return GTK_WINDOW(parent); });
    ui::OpenOptions options;
    options.initial_folder = folder_.path().string();
    auto modal = dialogs.open_file(true, 5, options);
    chooser_shows("Open File");
    // A dialog of no window meanwhile takes the user's keys, though the other is modal.
    auto free = dialogs.open_files(false, 0, options);
    chooser_shows("Open Files");
    pick(folder_.path() / "picture.png");
    auto picked = answer_of(free);
    ASSERT_TRUE(picked && *picked);
    EXPECT_THAT(**picked, ElementsAre(ui::Pick::of_path((folder_.path() / "picture.png").string())));
    EXPECT_EQ(dialogs.showing().size(), 1u) << "the modal one still shows";
    // Using the free dialog must neither answer nor withdraw the modal one.
    EXPECT_FALSE(modal.try_take());
    gtk_widget_destroy(parent);
}

}  // namespace
}  // namespace gtk_desktop
