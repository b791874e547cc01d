/*
 * Owns the application's id as a session bus name and turns calls on its object into work for the
 * Desktop. The constructor only starts the claim. GDBus then calls on_bus, which registers the
 * object, before it asks for the name, so a caller who finds the name finds the object too. From
 * then on on_call answers each call, until on_lost or the destructor withdraws the object. The ids
 * of the claim and the registration use zero for "none".
 */
#include "application_bus.h"

#include <memory>
#include <string_view>

#include "app_services.h"
#include "desktop.h"
#include "log.h"
#include "ui/shell.h"

namespace gtk_desktop {
namespace {

constexpr const char* target = "gtk_desktop::application_bus";

// GDBus checks incoming calls against this description and rejects unknown methods or wrong
// argument types itself. The format string in on_call relies on these signatures, so change both
// together.
constexpr const char* interface_xml = R"(<node>
  <interface name="org.freedesktop.Application">
    <method name="Activate"><arg type="a{sv}" name="platform_data" direction="in"/></method>
    <method name="Open">
      <arg type="as" name="uris" direction="in"/>
      <arg type="a{sv}" name="platform_data" direction="in"/>
    </method>
    <method name="ActivateAction">
      <arg type="s" name="action_name" direction="in"/>
      <arg type="av" name="parameter" direction="in"/>
      <arg type="a{sv}" name="platform_data" direction="in"/>
    </method>
  </interface>
</node>)";

GDBusInterfaceInfo* interface_info() {
    // Parsed once and kept for the life of the process, since the returned interface belongs to
    // the node.
    static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(interface_xml, nullptr);
    return node->interfaces[0];
}

}  // namespace

std::string application_object_path(const std::string& id) {
    std::string path = "/";
    // Object paths allow only letters, digits and underscores between slashes: "org.my-app.Notes"
    // gives "/org/my_app/Notes".
    for (char c : id) path += c == '.' ? '/' : c == '-' ? '_' : c;
    return path;
}

ui::OpenRequest open_request_of_uris(const std::vector<std::string>& uris) {
    ui::OpenRequest request;
    for (const auto& uri : uris) {
        char* host = nullptr;
        std::unique_ptr<char, decltype(&g_free)> path(g_filename_from_uri(uri.c_str(), &host, nullptr), &g_free);
        // A file of another host is no file here.
        bool here = host == nullptr || std::string_view(host) == "localhost";
        g_free(host);
        if (path && here) {
            request.files.push_back(ui::Pick::of_path(path.get()));
        } else {
            request.links.push_back(uri);
        }
    }
    return request;
}

ApplicationBus::ApplicationBus(Desktop& desktop, const std::string& id) : desktop_(desktop), id_(id) {
    if (!g_application_id_is_valid(id.c_str())) {
        LOG_DEBUG(target, "the application id is no bus name, so the application is not on the bus",
                  vessa::log::display("id", id));
        // The owner id stays zero, so the destructor has nothing to release.
        return;
    }
    // The callbacks come later, from the main loop, and hold this pointer: the object must stay at
    // its address until the name is unowned.
    owner_ = g_bus_own_name(G_BUS_TYPE_SESSION, id.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE, &ApplicationBus::on_bus,
                            nullptr, &ApplicationBus::on_lost, this, nullptr);
}

ApplicationBus::~ApplicationBus() {
    // Unregistered first, while the name's claim still keeps the connection alive: connection_
    // holds no reference of its own.
    if (connection_ != nullptr && registration_ != 0) g_dbus_connection_unregister_object(connection_, registration_);
    if (owner_ != 0) g_bus_unown_name(owner_);
}

void ApplicationBus::on_bus(GDBusConnection* connection, const char*, gpointer self) {
    auto& bus = *static_cast<ApplicationBus*>(self);
    static const GDBusInterfaceVTable vtable{&ApplicationBus::on_call, nullptr, nullptr, {}};
    GError* error = nullptr;
    bus.registration_ = g_dbus_connection_register_object(connection, application_object_path(bus.id_).c_str(),
                                                          interface_info(), &vtable, self, nullptr, &error);
    if (bus.registration_ == 0) {
        LOG_WARN(target, "the application's object cannot be served on the bus", vessa::log::display("error", error->message));
        g_error_free(error);
        return;
    }
    bus.connection_ = connection;
}

void ApplicationBus::on_lost(GDBusConnection* connection, const char* name, gpointer self) {
    auto& bus = *static_cast<ApplicationBus*>(self);
    // No bus, or another process has the name: the application is reached by its windows only.
    LOG_INFO(target, "the application is not on the session bus", vessa::log::display("name", name),
             vessa::log::display("bus", connection != nullptr ? "another process owns the name" : "no session bus"));
    if (bus.connection_ != nullptr && bus.registration_ != 0) g_dbus_connection_unregister_object(bus.connection_, bus.registration_);
    // Cleared so that the destructor does not unregister the same object again.
    bus.connection_ = nullptr;
    bus.registration_ = 0;
}

void ApplicationBus::on_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
    auto& bus = *static_cast<ApplicationBus*>(self);
    std::string called = method;
    if (called == "Open") {
        GVariantIter* uris = nullptr;
        // The iterator is allocated here and freed below; the null skips the platform data.
        g_variant_get(parameters, "(as@a{sv})", &uris, nullptr);
        std::vector<std::string> named;
        // Borrowed from the parameters at each step, hence the copies into the vector.
        const char* uri = nullptr;
        while (g_variant_iter_loop(uris, "&s", &uri)) named.emplace_back(uri);
        g_variant_iter_free(uris);
        auto request = open_request_of_uris(named);
        LOG_INFO(target, "the desktop asks the application to open", vessa::log::display("files", request.files.size()),
                 vessa::log::display("links", request.links.size()));
        bus.desktop_.deliver([request](ui::Shell& shell) { shell.open_requested(request); });
        // A null value is an empty reply. Every branch must answer exactly once, as answering
        // consumes the invocation and a caller left without one waits until its timeout.
        g_dbus_method_invocation_return_value(invocation, nullptr);
    } else if (called == "Activate") {
        bring_to_front(bus.desktop_);
        g_dbus_method_invocation_return_value(invocation, nullptr);
    } else {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.NotSupported",
                                                   "the application exports no actions");
    }
}

}  // namespace gtk_desktop
