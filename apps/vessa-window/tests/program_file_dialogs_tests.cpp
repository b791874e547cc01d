// File dialogs: each kind shown with its options, answered once with the picked paths, failed
// where the platform fails or has none, and withdrawn without a word.

#include "program_file_dialogs.h"

#include <gtest/gtest.h>

#include "services_harness.h"

namespace vessa_window {
namespace {

namespace messages = vessa_window_messages;
namespace from_window = messages::from_window;
namespace to_window = messages::to_window;
namespace file_dialog = messages::file_dialog;

// Expected answer for a dialog that ended without an error. A cancelled dialog is told the same
// way with an empty list, so cancelling counts as a result and not as a failure.
messages::FromWindow closed(std::uint64_t dialog, std::vector<std::filesystem::path> paths) {
    return from_window::FileDialogClosed{dialog, std::move(paths)};
}
// The same message with the error side of its result filled in. Only the text varies, so a test
// that compares against it also pins the exact wording Vessa gets.
messages::FromWindow failed(std::uint64_t dialog, std::string message) {
    return from_window::FileDialogClosed{dialog,
                                         tl::unexpected(messages::DialogError{messages::dialog_error::Failed{std::move(message)}})};
}

class FileDialogs : public testing::ServicesHarness {
protected:
    using ServicesHarness::ServicesHarness;

    // Hands the request straight to open_file_dialog, together with the registry the test holds,
    // and settles last so that a test can look at the desktop's dialogs right after the call.
    void open(std::uint64_t dialog, messages::FileDialog kind, std::optional<std::uint64_t> parent = std::nullopt) {
        open_file_dialog(*app_, *view_windows_, dialogs_, connection_, to_window::OpenFileDialog{dialog, parent, std::move(kind)});
        settle();
    }
    // The desktop's number of the one dialog that shows.
    std::uint64_t only_dialog() {
        // The expectation is not an ASSERT because those return without a value and this method
        // has to return one. With nothing showing it gives 0 instead of indexing an empty list;
        // with two showing it fails but still gives the first one's number.
        auto showing = desktop().file_dialogs();
        EXPECT_EQ(showing.size(), 1u);
        return showing.empty() ? 0 : showing[0].number;
    }

    // Keyed by the number Vessa chose, which is not the desktop's own number from only_dialog().
    // The tests ask and close by Vessa's number and answer or fail a dialog by the desktop's.
    std::shared_ptr<OpenFileDialogs> dialogs_ = std::make_shared<OpenFileDialogs>();
};

// One row ties both ends of a dialog together: the request Vessa makes, what the desktop must show
// for it, what the user picks there and the paths Vessa must hear back.
struct KindCase {
    const char* name;
    messages::FileDialog kind;
    headless::FileDialogKind shown;
    // Compared as a whole with what the desktop shows. Variants are equal only if they hold the
    // same alternative, so folder options shown for a save dialog would fail even where the values
    // look alike.
    std::variant<ui::OpenOptions, ui::FolderOptions, ui::SaveOptions> options;
    std::vector<ui::Pick> picks;
    std::vector<std::filesystem::path> paths;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// KindCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const KindCase& c, std::ostream* out) { *out << c.name; }

class FileDialogKinds : public FileDialogs, public ::testing::WithParamInterface<KindCase> {};

TEST_P(FileDialogKinds, ShowTheirOptionsAndAnswerThePicksOrAnEmptyListWhenCancelled) {
    const auto& c = GetParam();
    // Read before the dialog opens, because the test checks the difference of exactly one
    // activation and not the total.
    int activations = desktop().activations();
    // The parent names a window that is not shown: the dialog stands on its own.
    open(7, c.kind, 99);
    auto showing = desktop().file_dialogs();
    ASSERT_EQ(showing.size(), 1u);
    EXPECT_EQ(showing[0].kind, c.shown);
    EXPECT_FALSE(showing[0].parent);
    EXPECT_EQ(showing[0].options, c.options);
    EXPECT_EQ(desktop().activations(), activations + 1);
    EXPECT_TRUE(dialogs_->is_showing(7));

    // Answering by the desktop's number must lead back to Vessa's number 7, and the entry must be
    // gone from the registry afterwards.
    ASSERT_TRUE(desktop().answer_file_dialog(showing[0].number, c.picks));
    EXPECT_EQ(heard(), closed(7, c.paths));
    EXPECT_FALSE(dialogs_->is_showing(7));

    // An empty pick list is how the test cancels. The new number 8 shows that the answer belongs
    // to this dialog and is not left over from 7.
    open(8, c.kind);
    ASSERT_TRUE(desktop().answer_file_dialog(only_dialog(), {}));
    EXPECT_EQ(heard(), closed(8, {}));
}

// This and the next function hold the same values in two types, Vessa's and the platform's. A row
// compares one against the other after the conversion, so the two must be changed together.
messages::OpenOptions open_options() { return {{{"Text", {"txt"}, {"text/plain"}}}, "/home/me", "Open", true}; }
ui::OpenOptions platform_open_options() { return {{{"Text", {"txt"}, {"text/plain"}}}, "/home/me", "Open", true}; }

// The OpenFiles row picks c, a, b on purpose: a conversion that sorted the paths would fail it.
// The SaveFile row leaves one option as nullopt, which must reach the platform as absent and not
// as an empty value.
INSTANTIATE_TEST_SUITE_P(
    Kinds, FileDialogKinds,
    ::testing::Values(
        KindCase{"OpenFile", file_dialog::OpenFile{open_options()}, headless::FileDialogKind::OpenFile,
                 platform_open_options(), {ui::Pick::of_path("/home/me/a.txt")}, {"/home/me/a.txt"}},
        KindCase{"OpenFiles", file_dialog::OpenFiles{open_options()}, headless::FileDialogKind::OpenFiles,
                 platform_open_options(),
                 {ui::Pick::of_path("/c.txt"), ui::Pick::of_path("/a.txt"), ui::Pick::of_path("/b.txt")},
                 {"/c.txt", "/a.txt", "/b.txt"}},
        KindCase{"OpenFolder", file_dialog::OpenFolder{{"/srv", "Choose", false}}, headless::FileDialogKind::OpenFolder,
                 ui::FolderOptions{"/srv", "Choose", false}, {ui::Pick::of_path("/srv/photos")}, {"/srv/photos"}},
        KindCase{"SaveFile", file_dialog::SaveFile{{{}, std::nullopt, "Notes.txt", "Save"}},
                 headless::FileDialogKind::SaveFile, ui::SaveOptions{{}, std::nullopt, "Notes.txt", "Save"},
                 {ui::Pick::of_path("/tmp/Notes.txt")}, {"/tmp/Notes.txt"}}));

TEST_F(FileDialogs, APlatformErrorOrAPickWithoutAPathAnswersFailed) {
    open(1, file_dialog::OpenFile{});
    ASSERT_TRUE(desktop().fail_file_dialog(only_dialog(), "the disk is gone"));
    EXPECT_EQ(heard(), failed(1, "the disk is gone"));

    open(2, file_dialog::OpenFiles{});
    // One usable path beside a URL: a single pick without a path fails the whole answer, and "/a"
    // is not delivered on its own.
    ASSERT_TRUE(desktop().answer_file_dialog(only_dialog(), {ui::Pick::of_path("/a"), ui::Pick::of_url("https://b")}));
    EXPECT_EQ(heard(), failed(2, "the system gave a pick without a path"));
}

TEST_F(FileDialogs, AWithdrawnDialogIsNeverAnsweredAndLaterClosesAreIgnored) {
    open(1, file_dialog::OpenFile{});
    ASSERT_EQ(desktop().file_dialogs().size(), 1u);
    // Closing goes by Vessa's number and sends nothing. The settle after it lets the withdrawal
    // reach the desktop before its list is read.
    dialogs_->close(1);
    settle();
    EXPECT_TRUE(desktop().file_dialogs().empty());  // gone from the screen with its answer
    EXPECT_FALSE(dialogs_->is_showing(1));
    dialogs_->close(1);

    // The next thing Vessa hears is the next dialog's answer; closing it afterwards does nothing.
    open(2, file_dialog::SaveFile{});
    // heard() takes the next message in line, so an answer wrongly sent for dialog 1 would turn up
    // here in place of the one for 2.
    ASSERT_TRUE(desktop().answer_file_dialog(only_dialog(), {ui::Pick::of_path("/x")}));
    EXPECT_EQ(heard(), closed(2, {"/x"}));
    // Two ways a close can miss: 2 was shown but has been answered, 77 was never opened.
    dialogs_->close(2);
    dialogs_->close(77);
}

TEST_F(FileDialogs, ASecondDialogUnderTheSameNumberReplacesTheFirstSoThatTheNumberIsAnsweredOnce) {
    open(5, file_dialog::OpenFile{});
    // Same number, different kind, so that the test can tell which of the two is left on the
    // screen.
    open(5, file_dialog::OpenFolder{});
    EXPECT_NE(log().find("WARN vessa_window::program_file_dialogs: Vessa asked for a file dialog that shows already dialog=5"),
              std::string::npos)
        << log();
    // The first is gone from the screen with its answer; the second shows and answers.
    auto showing = desktop().file_dialogs();
    ASSERT_EQ(showing.size(), 1u);
    EXPECT_EQ(showing[0].kind, headless::FileDialogKind::OpenFolder);
    ASSERT_TRUE(desktop().answer_file_dialog(showing[0].number, {ui::Pick::of_path("/second")}));
    EXPECT_EQ(heard(), closed(5, {"/second"}));
    EXPECT_FALSE(dialogs_->is_showing(5));

    // Withdrawn after being replaced: neither answers.
    open(6, file_dialog::OpenFile{});
    // After the replacement 6 stands for the save dialog alone. Closing it must empty the screen,
    // which would not happen if the first dialog were still up under that number.
    open(6, file_dialog::SaveFile{});
    dialogs_->close(6);
    settle();
    EXPECT_TRUE(desktop().file_dialogs().empty());
    open(7, file_dialog::OpenFile{});
    ASSERT_TRUE(desktop().answer_file_dialog(only_dialog(), {ui::Pick::of_path("/seventh")}));
    EXPECT_EQ(heard(), closed(7, {"/seventh"}));  // nothing came for 6 before it
}

TEST_F(FileDialogs, ADialogOfAShownWindowIsAttachedToItsView) {
    auto view = shown_window(3);
    open(1, file_dialog::OpenFile{}, 3);
    ASSERT_EQ(desktop().file_dialogs().size(), 1u);
    // The request names window 3 by Vessa's number, and the desktop must see the view that
    // shown_window(3) gave. The unattached counterpart is the request with parent 99 in the test
    // of the kinds.
    EXPECT_EQ(desktop().file_dialogs()[0].parent, view);
    ASSERT_TRUE(desktop().answer_file_dialog(only_dialog(), {}));
    EXPECT_EQ(heard(), closed(1, {}));
}

class WithoutFileDialogs : public FileDialogs {
protected:
    WithoutFileDialogs() : FileDialogs(without()) {}
    // Static because it runs while the arguments for the base constructor are being made, before
    // there is an object to call it on.
    static headless::Settings without() {
        headless::Settings settings;
        settings.services.file_dialogs = false;
        return settings;
    }
};

TEST_F(WithoutFileDialogs, EveryDialogIsAnsweredFailedAtOnce) {
    int activations = desktop().activations();
    // Calls open_file_dialog directly and does not settle: the answer has to come without a dialog
    // ever showing. The second round shows that the first failure leaves nothing behind that
    // changes the next.
    for (std::uint64_t dialog : {1, 2}) {
        open_file_dialog(*app_, *view_windows_, dialogs_, connection_,
                         to_window::OpenFileDialog{dialog, std::nullopt, file_dialog::OpenFolder{}});
        EXPECT_EQ(heard(), failed(dialog, no_file_dialogs));
        EXPECT_FALSE(dialogs_->is_showing(dialog));
    }
    // With nothing to show, the program must not be brought to the front either; a dialog that
    // does show adds one activation.
    EXPECT_EQ(desktop().activations(), activations);
}

}  // namespace
}  // namespace vessa_window
