#include "context_menus.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "canvas.h"
#include "desktop.h"
#include "menus.h"
#include "services.h"
#include "windows.h"

namespace gtk_desktop {

namespace {
// A coordinate that came from another process: whatever it is, a pixel on or off the canvas.
int pixel_of(double coordinate) {
    if (!std::isfinite(coordinate)) return 0;
    return static_cast<int>(std::clamp(coordinate, -1e6, 1e6));
}
}  // namespace

// A menu that shows, until it has answered. It holds a reference of its menu: GTK destroys the
// menu with the window it is attached to, and the menu is then answered as closed with nothing
// chosen.
struct DesktopContextMenus::Open : std::enable_shared_from_this<Open> {
    Desktop* desktop = nullptr;
    ui::ViewId view = 0;
    GtkWidget* menu = nullptr;
    GtkWidget* canvas = nullptr;  // a reference, while the menu shows
    bool destroyed = false;       // by GTK, with its window
    std::optional<Chosen> chosen;
    std::optional<ui::OneShotSender<std::optional<std::uint32_t>>> answer;
    gulong deactivate = 0;
    gulong destroy = 0;
    gulong unrealize = 0;  // of the canvas: its window goes

    // Answers (once) and takes the menu down.
    void finish() {
        if (menu) {
            GtkWidget* going = std::exchange(menu, nullptr);
            // A destroyed menu has lost its handlers already, and is down.
            if (!destroyed) {
                g_signal_handler_disconnect(going, deactivate);
                g_signal_handler_disconnect(going, destroy);
                gtk_menu_popdown(GTK_MENU(going));
                gtk_widget_destroy(going);
            }
            g_object_unref(going);
        }
        if (canvas) {
            GtkWidget* left = std::exchange(canvas, nullptr);
            g_signal_handler_disconnect(left, unrealize);
            g_object_unref(left);
        }
        auto sender = std::exchange(answer, std::nullopt);
        if (!sender) return;
        std::optional<std::uint32_t> id;
        if (chosen) {
            if (const auto* item = std::get_if<std::uint32_t>(&*chosen)) {
                id = *item;
            } else if (desktop) {
                perform_provided(*desktop, std::get<ui::ProvidedMenuItem>(*chosen), view);
            }
        }
        std::move(*sender).send(id);
    }
};

DesktopContextMenus::DesktopContextMenus(Desktop& desktop) : desktop_(desktop) {}

DesktopContextMenus::~DesktopContextMenus() {
    if (open_) {
        open_->desktop = nullptr;
        open_->finish();
    }
}

GtkMenu* DesktopContextMenus::showing() const {
    return open_ && open_->menu ? GTK_MENU(open_->menu) : nullptr;
}

std::optional<ui::OneShotReceiver<std::optional<std::uint32_t>>> DesktopContextMenus::open(
    ui::ViewId view, ui::Point at, const std::vector<ui::MenuEntry>& entries) {
    auto shown = desktop_.view(view);
    if (!shown || shown->desktop_window().canvas() == nullptr) return std::nullopt;
    GtkWidget* canvas = shown->desktop_window().canvas()->widget();
    if (canvas == nullptr || !gtk_widget_get_realized(canvas)) return std::nullopt;
    if (auto before = std::exchange(open_, nullptr)) before->finish();  // one at a time

    auto open = std::make_shared<Open>();
    open->desktop = &desktop_;
    open->view = view;
    open->menu = gtk_menu_new();
    g_object_ref_sink(open->menu);
    std::weak_ptr<Open> weak = open;
    fill_menu(GTK_MENU_SHELL(open->menu), entries, [weak](const Chosen& chosen) {
        if (auto self = weak.lock()) self->chosen = chosen;
    });
    gtk_menu_attach_to_widget(GTK_MENU(open->menu), canvas, nullptr);
    // An item is activated after the menu deactivates: answer on a later turn, once both are known.
    auto* heard = new std::pair<std::weak_ptr<Open>, std::shared_ptr<ui::Executor>>(weak, desktop_.executor());
    open->deactivate = g_signal_connect_data(
        open->menu, "deactivate",
        G_CALLBACK((+[](GtkMenuShell*, gpointer data) {
            auto* heard = static_cast<std::pair<std::weak_ptr<Open>, std::shared_ptr<ui::Executor>>*>(data);
            heard->second->post([weak = heard->first] {
                if (auto self = weak.lock()) self->finish();
            });
        })),
        heard,
        [](gpointer data, GClosure*) {
            delete static_cast<std::pair<std::weak_ptr<Open>, std::shared_ptr<ui::Executor>>*>(data);
        },
        GConnectFlags(0));
    // Its window goes, and GTK leaves the menu up, with the pointer and keyboard grabbed, over
    // nothing: it goes too, and nothing was chosen.
    open->canvas = GTK_WIDGET(g_object_ref(canvas));
    open->unrealize = g_signal_connect_data(
        canvas, "unrealize",
        G_CALLBACK((+[](GtkWidget*, gpointer data) {
            auto self = static_cast<std::weak_ptr<Open>*>(data)->lock();
            if (!self) return;
            self->chosen.reset();
            self->finish();
        })),
        new std::weak_ptr<Open>(weak),
        [](gpointer data, GClosure*) { delete static_cast<std::weak_ptr<Open>*>(data); }, GConnectFlags(0));
    // The menu destroyed with its window: nothing was chosen.
    open->destroy = g_signal_connect_data(
        open->menu, "destroy",
        G_CALLBACK((+[](GtkWidget*, gpointer data) {
            auto* heard = static_cast<std::pair<std::weak_ptr<Open>, std::shared_ptr<ui::Executor>>*>(data);
            auto self = heard->first.lock();
            if (!self) return;
            self->destroyed = true;
            self->chosen.reset();
            heard->second->post([weak = heard->first] {
                if (auto self = weak.lock()) self->finish();
            });
        })),
        new std::pair<std::weak_ptr<Open>, std::shared_ptr<ui::Executor>>(weak, desktop_.executor()),
        [](gpointer data, GClosure*) {
            delete static_cast<std::pair<std::weak_ptr<Open>, std::shared_ptr<ui::Executor>>*>(data);
        },
        GConnectFlags(0));

    GdkRectangle place{pixel_of(at.x), pixel_of(at.y), 1, 1};
    // The click that asked for the menu went to the program long ago: the menu stands for it, at
    // the time of the user's latest input, so that it can take the pointer and keyboard.
    GdkWindow* where = gtk_widget_get_window(canvas);
    GdkEvent* trigger = gdk_event_new(GDK_BUTTON_PRESS);
    trigger->button.window = GDK_WINDOW(g_object_ref(where));
    trigger->button.send_event = TRUE;
    trigger->button.time = desktop_.user_time() != 0 ? desktop_.user_time() : GDK_CURRENT_TIME;
    trigger->button.button = GDK_BUTTON_SECONDARY;
    trigger->button.x = place.x;
    trigger->button.y = place.y;
    gdk_event_set_device(trigger, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(where))));
    gtk_menu_popup_at_rect(GTK_MENU(open->menu), where, &place, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST,
                           trigger);
    gdk_event_free(trigger);
    if (!gtk_widget_get_visible(open->menu)) {  // the desktop would not show it
        open->finish();
        return std::nullopt;
    }
    auto [sender, receiver] = ui::one_shot<std::optional<std::uint32_t>>();
    // Nobody waits for the answer any more: the menu goes.
    sender.on_closed([weak] {
        if (auto self = weak.lock()) self->finish();
    });
    open->answer.emplace(std::move(sender));
    open_ = std::move(open);
    return std::move(receiver);
}

std::unique_ptr<ui::ContextMenus> make_context_menus(Desktop& desktop) {
    return std::make_unique<DesktopContextMenus>(desktop);
}

}  // namespace gtk_desktop
