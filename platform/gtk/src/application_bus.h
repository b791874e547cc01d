#pragma once

// The application on the session bus, where the desktop's launchers and file managers reach a
// running application: it owns its id as a bus name and serves org.freedesktop.Application at the
// id's object path (dev.vessa.notes at /dev/vessa/notes). Open hands the files and links it names
// to the application, as "Open With" in a file manager does; Activate brings it to the front;
// ActivateAction is refused, as the application exports no actions. Without a session bus, or
// with the name owned by another process, nothing is served. Main thread only.

#include <gio/gio.h>

#include <optional>
#include <string>
#include <vector>

#include "ui/events.h"

namespace gtk_desktop {

class Desktop;

// The object path of an application id: dots become slashes, dashes underscores.
std::string application_object_path(const std::string& id);
// What Open's URIs ask to open: file URIs as paths, any other URI as a link.
ui::OpenRequest open_request_of_uris(const std::vector<std::string>& uris);

class ApplicationBus {
public:
    // Serves nothing when `id` is not a valid application id.
    ApplicationBus(Desktop& desktop, const std::string& id);
    ~ApplicationBus();
    ApplicationBus(const ApplicationBus&) = delete;
    ApplicationBus& operator=(const ApplicationBus&) = delete;

private:
    static void on_bus(GDBusConnection* connection, const char* name, gpointer self);
    static void on_lost(GDBusConnection* connection, const char* name, gpointer self);
    static void on_call(GDBusConnection* connection, const char* sender, const char* path, const char* interface,
                        const char* method, GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);

    Desktop& desktop_;
    std::string id_;
    guint owner_ = 0;
    GDBusConnection* connection_ = nullptr;
    guint registration_ = 0;
};

}  // namespace gtk_desktop
