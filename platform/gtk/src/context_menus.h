#pragma once

// Context menus on the GTK desktop: a popup GtkMenu at a point of a view's canvas, answered once
// it closes with the chosen item's id, or with nothing when it was dismissed (a provided item does
// its standard work for that view and answers nothing chosen). One menu at a time, as desktops
// have it: opening another closes the first unchosen; a menu whose answer nobody awaits any more
// is taken down. Main thread only.

#include <gtk/gtk.h>

#include <memory>

#include "ui/menus.h"

namespace gtk_desktop {

class Desktop;

class DesktopContextMenus final : public ui::ContextMenus {
public:
    explicit DesktopContextMenus(Desktop& desktop);
    ~DesktopContextMenus() override;

    DesktopContextMenus(const DesktopContextMenus&) = delete;
    DesktopContextMenus& operator=(const DesktopContextMenus&) = delete;

    std::optional<ui::OneShotReceiver<std::optional<std::uint32_t>>> open(
        ui::ViewId view, ui::Point at, const std::vector<ui::MenuEntry>& entries) override;

    // The menu that shows now, if any (for tests).
    [[nodiscard]] GtkMenu* showing() const;

    struct Open;

private:
    Desktop& desktop_;
    std::shared_ptr<Open> open_;
};

}  // namespace gtk_desktop
