// Menus: shortcuts as GTK shows them, the key that chooses an item, and the GTK items that the
// entries become (labels, accelerators, checks, icons, submenus, provided items) with what
// choosing them reports.

#include <gdk/gdkkeysyms.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "menus.h"
#include "service_desktop.h"

namespace gtk_desktop {
namespace {

using ::testing::ElementsAre;

// Logical values of keys that type no character, paired with their GDK keys in the table below.
// Character keys are given by their code point instead, such as 's' or 0xE9.
constexpr std::uint64_t left = 0x100000302;
constexpr std::uint64_t f5 = 0x100000805;
constexpr std::uint64_t f11 = 0x10000080b;
constexpr std::uint64_t delete_key = 0x10000007f;

// Takes the modifiers in the same order as key() further down, so that a shortcut and the key
// press meant to match it read alike.
ui::MenuShortcut shortcut(std::uint64_t logical, bool meta, bool control, bool alt, bool shift) {
    return ui::MenuShortcut{logical, meta, control, alt, shift};
}

// Checks accelerator_of(). An upper-case letter gives the lower-case GDK key, and Shift comes from
// its flag alone: 'S' with shift becomes GDK_KEY_s with the Shift mask. A value with no GDK key
// gives nothing, as do 0 and 0x110000, which is one past the last Unicode code point.
TEST(AcceleratorTest, ShortcutsAsGtkShowsThem) {
    struct Case {
        ui::MenuShortcut shortcut;
        std::optional<Accelerator> expected;
    };
    // GDK masks joined with | become a plain integer in C++, so they are cast back to the enum
    // that Accelerator takes.
    auto mods = [](unsigned m) { return GdkModifierType(m); };
    std::vector<Case> cases = {
        // The program's command (meta) is Ctrl here, and its control is Super.
        {shortcut('s', true, false, false, false), Accelerator{GDK_KEY_s, mods(GDK_CONTROL_MASK)}},
        {shortcut('S', true, false, false, true), Accelerator{GDK_KEY_s, mods(GDK_CONTROL_MASK | GDK_SHIFT_MASK)}},
        {shortcut('n', false, true, false, false), Accelerator{GDK_KEY_n, mods(GDK_SUPER_MASK)}},
        {shortcut(left, false, false, true, false), Accelerator{GDK_KEY_Left, mods(GDK_MOD1_MASK)}},
        {shortcut(f5, false, false, false, false), Accelerator{GDK_KEY_F5, mods(0)}},
        {shortcut(delete_key, false, false, false, false), Accelerator{GDK_KEY_Delete, mods(0)}},
        {shortcut(0xE9, true, false, false, false), Accelerator{GDK_KEY_eacute, mods(GDK_CONTROL_MASK)}},
        {shortcut('1', true, false, true, false), Accelerator{GDK_KEY_1, mods(GDK_CONTROL_MASK | GDK_MOD1_MASK)}},
        {shortcut('x', true, true, true, true),
         Accelerator{GDK_KEY_x, mods(GDK_CONTROL_MASK | GDK_SUPER_MASK | GDK_MOD1_MASK | GDK_SHIFT_MASK)}},
        {shortcut(0x100000999, false, true, false, false), std::nullopt},
        {shortcut(0, false, true, false, false), std::nullopt},
        {shortcut(0x110000, false, true, false, false), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(accelerator_of(c.shortcut), c.expected) << std::hex << c.shortcut.logical;
}

// The program's name is added to Quit and About but not to Select All, and an empty name leaves
// "Quit" without a trailing space. An item that this desktop does not have gives no label at all,
// which is what keeps it out of the built menus.
TEST(ProvidedItemsTest, LabelsAndShortcutsOfThisDesktop) {
    using P = ui::ProvidedMenuItem;
    EXPECT_EQ(provided_label(P::Quit, "Notes"), "Quit Notes");
    EXPECT_EQ(provided_label(P::About, "Notes"), "About Notes");
    EXPECT_EQ(provided_label(P::Quit, ""), "Quit");
    EXPECT_EQ(provided_label(P::SelectAll, "Notes"), "Select All");
    for (auto absent : {P::Services, P::HideOthers, P::ShowAll}) EXPECT_EQ(provided_label(absent, "Notes"), std::nullopt);
    // With the command key, which shows as Ctrl.
    EXPECT_EQ(standard_shortcut(P::Quit), shortcut('q', true, false, false, false));
    EXPECT_EQ(standard_shortcut(P::Redo), shortcut('z', true, false, false, true));
    EXPECT_EQ(standard_shortcut(P::ToggleFullScreen), shortcut(f11, false, false, false, false));
    EXPECT_EQ(standard_shortcut(P::Delete), shortcut(delete_key, false, false, false, false));
    // An item without a standard shortcut gives nullopt rather than a shortcut with key 0.
    EXPECT_EQ(standard_shortcut(P::Zoom), std::nullopt);
}

// This and the builders below wrap one kind of entry each in a ui::MenuEntry. The ids are what the
// tests expect back when an entry is chosen.
ui::MenuEntry submenu(std::uint32_t id, std::string label, std::vector<ui::MenuEntry> children, bool enabled = true) {
    return {ui::MenuSubmenu{id, std::move(label), enabled, std::move(children)}};
}
ui::MenuEntry item(std::uint32_t id, std::string label, std::optional<ui::MenuShortcut> keys = std::nullopt,
                   bool enabled = true) {
    ui::MenuItem item;
    item.id = id;
    item.label = std::move(label);
    item.enabled = enabled;
    item.shortcut = keys;
    return {item};
}
// The state is a number because a check has three: 0 is off, 1 is on and 2 is mixed, which
// describe() below writes as " ", "x" and "-".
ui::MenuEntry check(std::uint32_t id, std::string label, ui::MenuCheck kind, std::uint8_t state) {
    ui::MenuItem item;
    item.id = id;
    item.label = std::move(label);
    item.check = kind;
    item.state = state;
    return {item};
}
ui::MenuEntry provided(std::uint32_t id, ui::ProvidedMenuItem what, bool enabled = true) {
    return {ui::MenuProvided{id, what, enabled}};
}
ui::MenuEntry separator(std::uint32_t id) { return {ui::MenuSeparator{id}}; }

ui::KeyData key(std::uint64_t logical, bool meta, bool control, bool alt, bool shift,
                ui::KeyEventType type = ui::KeyEventType::Down) {
    ui::KeyData data;
    data.type = type;
    data.logical = logical;
    // KeyModifiers lists shift first and meta last, the reverse of this function's parameters. For
    // key('s', true, false, false, false) only the last field, meta, is set.
    data.modifiers = ui::KeyModifiers{shift, control, alt, meta};
    return data;
}

// The program names its shortcuts with the command key (meta), which is Ctrl on this desktop.
std::vector<ui::MenuEntry> notes_menu() {
    // Holds the cases that the tests need: a disabled item (12), a disabled provided item (21) and
    // an enabled item inside a disabled submenu (30). Tests that add entries rely on Edit being at
    // index 1.
    return {
        submenu(1, "File",
                {item(10, "Save", shortcut('s', true, false, false, false)),
                 item(11, "Save As…", shortcut('s', true, false, false, true)),
                 item(12, "Print", shortcut('p', true, false, false, false), false), separator(13),
                 provided(14, ui::ProvidedMenuItem::Quit)}),
        submenu(2, "Edit", {provided(20, ui::ProvidedMenuItem::Copy), provided(21, ui::ProvidedMenuItem::Undo, false)}),
        submenu(3, "Hidden", {item(30, "Export", shortcut('e', true, false, false, false))}, false),
        submenu(4, "Go", {item(40, "Back", shortcut(left, false, true, false, false))}),
    };
}

// Checks key_choice(): the modifiers must match exactly, a letter's case does not matter, and both
// a press and a repeat choose while a release does not. An item counts as enabled only if the
// submenu around it is enabled too, so Ctrl+E finds nothing although Export itself is enabled. The
// program's items answer with their id, provided ones with their kind.
TEST(KeyChoiceTest, TheKeyWithTheModifiersHeldAtThePressChoosesAnEnabledItem) {
    struct Case {
        const char* name;
        ui::KeyData key;
        std::optional<Chosen> expected;
    };
    std::vector<Case> cases = {
        {"Ctrl+S", key('s', true, false, false, false), Chosen{10u}},
        {"Ctrl+Shift+S", key('s', true, false, false, true), Chosen{11u}},
        {"Ctrl+Shift+S with an upper-case key", key('S', true, false, false, true), Chosen{11u}},
        {"a key up chooses nothing", key('s', true, false, false, false, ui::KeyEventType::Up), std::nullopt},
        {"a repeat chooses again", key('s', true, false, false, false, ui::KeyEventType::Repeat), Chosen{10u}},
        {"S alone", key('s', false, false, false, false), std::nullopt},
        {"Ctrl+Alt+S: every modifier counts", key('s', true, false, true, false), std::nullopt},
        {"a disabled item", key('p', true, false, false, false), std::nullopt},
        {"an item in a disabled submenu", key('e', true, false, false, false), std::nullopt},
        {"Super+Left", key(left, false, true, false, false), Chosen{40u}},
        {"Ctrl+Q: the provided quit", key('q', true, false, false, false), Chosen{ui::ProvidedMenuItem::Quit}},
        {"Ctrl+C: the provided copy", key('c', true, false, false, false), Chosen{ui::ProvidedMenuItem::Copy}},
        {"Ctrl+Z: a disabled provided undo", key('z', true, false, false, false), std::nullopt},
        {"Ctrl+V: no paste in this menu", key('v', true, false, false, false), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(key_choice(notes_menu(), c.key), c.expected) << c.name;

    // The program's own item wins over a provided item's standard shortcut.
    auto menu = notes_menu();
    // The new item is put after the provided Copy in the same submenu, so a search that took the
    // first match in menu order would answer Copy. Getting 22 shows that the program's items are
    // preferred wherever they stand.
    std::get<ui::MenuSubmenu>(menu[1].kind).children.push_back(item(22, "Copy Style", shortcut('c', true, false, false, false)));
    EXPECT_EQ(key_choice(menu, key('c', true, false, false, false)), Chosen{22u});
    EXPECT_EQ(key_choice({}, key('s', true, false, false, false)), std::nullopt);
}

// --- The GTK items, on the virtual desktop ---

// An item as a line: its label, [its accelerator], its check, "(off)" when disabled, and its
// submenu's items after it, indented.
void describe(GtkMenuShell* shell, const std::string& indent, std::vector<std::string>& lines) {
    // The list is a copy that the caller frees, while the widgets in it still belong to the shell.
    GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
    for (GList* at = children; at != nullptr; at = at->next) {
        auto* widget = GTK_WIDGET(at->data);
        std::string line = indent;
        // A separator has no label, state or submenu to read, so its line ends here.
        if (GTK_IS_SEPARATOR_MENU_ITEM(widget)) {
            lines.push_back(line + "--");
            continue;
        }
        if (GTK_IS_CHECK_MENU_ITEM(widget)) {
            auto* check = GTK_CHECK_MENU_ITEM(widget);
            bool radio = gtk_check_menu_item_get_draw_as_radio(check);
            // Inconsistent is asked first because GTK keeps it apart from active: a mixed item may
            // be either underneath.
            const char* state = gtk_check_menu_item_get_inconsistent(check) ? "-"
                                : gtk_check_menu_item_get_active(check) ? "x"
                                                                         : " ";
            line += std::string(radio ? "(" : "[") + state + (radio ? ") " : "] ");
        }
        // An item holds either a label directly or, when it has an icon, a box with an image and a
        // label.
        GtkWidget* child = gtk_bin_get_child(GTK_BIN(widget));
        GtkWidget* label = nullptr;
        bool image = false;
        if (GTK_IS_LABEL(child)) {
            label = child;
        } else if (GTK_IS_BOX(child)) {
            GList* parts = gtk_container_get_children(GTK_CONTAINER(child));
            for (GList* part = parts; part != nullptr; part = part->next) {
                if (GTK_IS_LABEL(part->data)) label = GTK_WIDGET(part->data);
                if (GTK_IS_IMAGE(part->data)) {
                    GdkPixbuf* pixbuf = gtk_image_get_pixbuf(GTK_IMAGE(part->data));
                    // Only an image 16 pixels wide counts as an icon, so "<icon>" in a line also
                    // proves that a larger picture was scaled down.
                    image = pixbuf != nullptr && gdk_pixbuf_get_width(pixbuf) == 16;
                }
            }
            g_list_free(parts);
        }
        if (image) line += "<icon> ";
        if (label) line += gtk_label_get_text(GTK_LABEL(label));
        if (label && GTK_IS_ACCEL_LABEL(label)) {
            guint key = 0;
            GdkModifierType modifiers{};
            gtk_accel_label_get_accel(GTK_ACCEL_LABEL(label), &key, &modifiers);
            // Key 0 means that the label has no accelerator set.
            if (key != 0) {
                char* shown = gtk_accelerator_get_label(key, modifiers);
                line += std::string(" [") + shown + "]";
                g_free(shown);
            }
        }
        // This reads the item's own flag and not that of its parents. Export under the disabled
        // Hidden is therefore listed without "(off)".
        if (!gtk_widget_get_sensitive(widget)) line += " (off)";
        lines.push_back(line);
        // A submenu has no items until it is filled, so without this call the walk below would
        // find it empty.
        fill_submenu(GTK_MENU_ITEM(widget));  // as the user opens it
        if (GtkWidget* sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(widget))) {
            describe(GTK_MENU_SHELL(sub), indent + "  ", lines);
        }
    }
    g_list_free(children);
}

// A test makes its menu bar once, through build() or by hand, and then reaches the items with
// at(). What is chosen gathers in chosen_ in the order it was reported.
class MenuItemsTest : public ::testing::Test {
protected:
    // GTK needs a display before it can make widgets, so the desktop is asked for even though the
    // result is not used.
    void SetUp() override { testing::service_desktop(); }
    void TearDown() override {
        if (shell_) gtk_widget_destroy(shell_);
    }
    std::vector<std::string> build(const std::vector<ui::MenuEntry>& entries) {
        shell_ = gtk_menu_bar_new();
        // A new widget starts with a floating reference that a container would normally take over.
        // This bar is put in none, so the test takes the reference itself.
        g_object_ref_sink(shell_);
        fill_menu(GTK_MENU_SHELL(shell_), entries, [this](const Chosen& c) { chosen_.push_back(c); });
        std::vector<std::string> lines;
        // Describing the bar also fills every submenu, so after build() the whole tree exists.
        describe(GTK_MENU_SHELL(shell_), "", lines);
        return lines;
    }
    // The item at a path of positions (submenus opened on the way).
    GtkMenuItem* at(std::vector<int> path) {
        GtkWidget* shell = shell_;
        GtkWidget* found = nullptr;
        // Each step takes the child at a position, fills its submenu and goes on inside it: at({0,
        // 2}) is the third item of the first menu. Separators count as positions, and each
        // position must exist. The last item may have no submenu, since the shell read from it is
        // then not used.
        for (int position : path) {
            GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
            found = GTK_WIDGET(g_list_nth_data(children, static_cast<guint>(position)));
            g_list_free(children);
            fill_submenu(GTK_MENU_ITEM(found));
            shell = gtk_menu_item_get_submenu(GTK_MENU_ITEM(found));
        }
        return GTK_MENU_ITEM(found);
    }

    GtkWidget* shell_ = nullptr;
    std::vector<Chosen> chosen_;
};

TEST_F(MenuItemsTest, EntriesBecomeItemsWithTheirLabelsShortcutsAndStates) {
    auto menu = notes_menu();
    // The new entries go at the end of Edit, after Copy and Undo. Services has no label on this
    // desktop and must leave no line, so "snake_case" directly follows "( ) Right" in the expected
    // list. The underscore must show as it is, not be taken as GTK's mark for a mnemonic.
    std::get<ui::MenuSubmenu>(menu[1].kind)
        .children.insert(std::get<ui::MenuSubmenu>(menu[1].kind).children.end(),
                         {check(23, "Bold", ui::MenuCheck::Checkbox, 1), check(24, "Italic", ui::MenuCheck::Checkbox, 0),
                          check(25, "Mixed", ui::MenuCheck::Checkbox, 2), check(26, "Left", ui::MenuCheck::Radio, 1),
                          check(27, "Right", ui::MenuCheck::Radio, 0), provided(28, ui::ProvidedMenuItem::Services),
                          item(29, "snake_case")});
    EXPECT_THAT(build(menu), ElementsAre("File", "  Save [Ctrl+S]", "  Save As… [Shift+Ctrl+S]", "  Print [Ctrl+P] (off)",
                                         "  --", "  Quit Notes [Ctrl+Q]", "Edit", "  Copy [Ctrl+C]",
                                         "  Undo [Ctrl+Z] (off)", "  [x] Bold", "  [ ] Italic", "  [-] Mixed",
                                         "  (x) Left", "  ( ) Right", "  snake_case", "Hidden (off)",
                                         "  Export [Ctrl+E]", "Go", "  Back [Super+Left]"));
}

TEST_F(MenuItemsTest, IconsAreDrawnAtMenuSizeAndBrokenOnesLeftOut) {
    ui::MenuItem with_icon;
    with_icon.id = 1;
    with_icon.label = "Red";
    // A 32 by 32 picture takes 4096 bytes, four for each pixel, and must come out 16 pixels wide
    // for describe() to report it.
    with_icon.icon = ui::Image{32, 32, std::vector<unsigned char>(32 * 32 * 4, 200), false};
    ui::MenuItem broken = with_icon;
    broken.id = 2;
    broken.label = "Broken";
    // Ten bytes are far too few for the stated size. The item must then appear with its label
    // alone, and the good icon is unaffected because the entry was copied.
    broken.icon->rgba.resize(10);
    EXPECT_THAT(build({{with_icon}, {broken}}), ElementsAre("<icon> Red", "Broken"));
}

TEST_F(MenuItemsTest, ATemplateIconTakesTheColourOfTheItemsText) {
    ui::MenuItem shape;
    shape.id = 1;
    shape.label = "Shape";
    // A red square, opaque at the top and clear at the bottom.
    shape.icon = ui::Image{16, 16, {}, true};
    // With 16 pixels in a row, the first 128 are the upper eight rows: those get alpha 255 and the
    // lower eight alpha 0.
    for (int i = 0; i < 16 * 16; ++i) shape.icon->rgba.insert(shape.icon->rgba.end(), {255, 0, 0, static_cast<unsigned char>(i < 128 ? 255 : 0)});
    build({{shape}});
    GtkWidget* item = GTK_WIDGET(at({0}));
    GList* parts = gtk_container_get_children(GTK_CONTAINER(gtk_bin_get_child(GTK_BIN(item))));
    // The image is the first part of the item's box, ahead of the label.
    ASSERT_TRUE(GTK_IS_IMAGE(parts->data));
    GdkPixbuf* pixbuf = gtk_image_get_pixbuf(GTK_IMAGE(parts->data));
    g_list_free(parts);
    GdkRGBA text{};
    GtkStyleContext* style = gtk_widget_get_style_context(item);
    // The colour is read for the item's current style state, since a theme may give each state
    // another colour.
    gtk_style_context_get_color(style, gtk_style_context_get_state(style), &text);
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
    // GTK gives colours from 0 to 1 and the pixbuf holds bytes, so the value is scaled and rounded
    // to the nearest: 0.5 becomes 128.
    EXPECT_EQ(pixels[0], static_cast<guchar>(text.red * 255 + 0.5));
    EXPECT_EQ(pixels[1], static_cast<guchar>(text.green * 255 + 0.5));
    EXPECT_EQ(pixels[2], static_cast<guchar>(text.blue * 255 + 0.5));
    EXPECT_EQ(pixels[3], 255);
    // Looks at the alpha byte of the first pixel in the last row. The rowstride is used because
    // rows may be padded; without padding, 64 bytes to a row put it at 15 * 64 + 3 = 963.
    EXPECT_EQ(pixels[gdk_pixbuf_get_rowstride(pixbuf) * 15 + 3], 0) << "the shape keeps its clear part";
}

// Each activation must be reported exactly once, in order. The provided item reports its kind,
// Minimize, and not its id 5.
TEST_F(MenuItemsTest, ChoosingReportsTheEntryAndLeavesChecksAsTheProgramSaid) {
    build({submenu(1, "View",
                   {item(7, "Reload"), item(7, "Reload again"), check(8, "Ruler", ui::MenuCheck::Checkbox, 0),
                    check(9, "Grid", ui::MenuCheck::Radio, 1), provided(5, ui::ProvidedMenuItem::Minimize)})});
    gtk_menu_item_activate(at({0, 0}));
    gtk_menu_item_activate(at({0, 1}));  // the same id twice: either reports it
    // GTK flips a check item by itself when it is activated. The built item has to go back to the
    // program's state, and doing so must not report a second choice.
    gtk_menu_item_activate(at({0, 2}));
    gtk_menu_item_activate(at({0, 3}));
    gtk_menu_item_activate(at({0, 4}));
    EXPECT_THAT(chosen_, ElementsAre(Chosen{7u}, Chosen{7u}, Chosen{8u}, Chosen{9u}, Chosen{ui::ProvidedMenuItem::Minimize}));
    // The program's next menu says whether the ruler is on; until then it is as the program said.
    EXPECT_FALSE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(at({0, 2}))));
    // An item that was on stays on as well, so restoring means returning to the given state and
    // not simply clearing the mark.
    EXPECT_TRUE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(at({0, 3}))));
}

// The menu bar itself is still made; it just has no items to describe.
TEST_F(MenuItemsTest, AnEmptyListMakesAnEmptyMenu) { EXPECT_TRUE(build({}).empty()); }

// A huge menu costs what is opened of it: a submenu's items are made when it is about to open,
// once, however often it opens.
TEST_F(MenuItemsTest, ASubmenusItemsAreMadeWhenItOpens) {
    std::vector<ui::MenuEntry> many;
    for (std::uint32_t id = 0; id < 1000; ++id) many.push_back(item(100 + id, "Item"));
    // The bar is built by hand because build() describes the menu, and that would fill the submenu
    // before it could be seen empty.
    shell_ = gtk_menu_bar_new();
    g_object_ref_sink(shell_);
    fill_menu(GTK_MENU_SHELL(shell_), {submenu(1, "Many", std::move(many))}, [](const Chosen&) {});
    GList* top = gtk_container_get_children(GTK_CONTAINER(shell_));
    ASSERT_EQ(g_list_length(top), 1u);
    auto* opener = GTK_MENU_ITEM(top->data);
    g_list_free(top);
    // Counts afresh on each call, so that the checks below see the submenu before and after it is
    // opened.
    auto items = [&] {
        GList* children = gtk_container_get_children(GTK_CONTAINER(gtk_menu_item_get_submenu(opener)));
        guint count = g_list_length(children);
        g_list_free(children);
        return count;
    };
    // The submenu is already attached to its opener but still has no items.
    EXPECT_EQ(items(), 0u);
    g_signal_emit_by_name(opener, "select");  // as the pointer or the keyboard reaches it
    EXPECT_EQ(items(), 1000u);
    // Selecting again must not add the entries a second time, which would give 2000.
    g_signal_emit_by_name(opener, "select");
    EXPECT_EQ(items(), 1000u);
}

}  // namespace
}  // namespace gtk_desktop
