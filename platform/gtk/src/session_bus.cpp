/*
 * Tries the session bus once with a time limit and reports whether it can be used. The attempt is
 * asynchronous but waited for here, by iterating a private main context until the callback marks
 * the Outcome as done or a timer fires. A bus that answered is lent to the caller's function and
 * closed; a missing one and a silent one give different reasons.
 */
#include "session_bus.h"

#include <memory>

#include "log.h"

namespace gtk_desktop {
namespace {

constexpr const char* target = "gtk_desktop::session_bus";
// How long start-up waits for the bus to let it in.
constexpr guint answer_limit_ms = 3000;

// Iterates `context` until `done` holds or `limit_ms` passed; whether `done` holds.
bool iterate_until(GMainContext* context, const bool& done, guint limit_ms) {
    bool passed = false;
    GSource* timer = g_timeout_source_new(limit_ms);
    g_source_set_callback(
        timer,
        [](gpointer flag) {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &passed, nullptr);
    // Attached before the loop starts, since an iteration may block and needs the timer to wake
    // it.
    g_source_attach(timer, context);
    while (!done && !passed) g_main_context_iteration(context, TRUE);
    // The timer points at a local variable, so it must leave the context before the return.
    g_source_destroy(timer);
    g_source_unref(timer);
    return done;
}

struct Outcome {
    GDBusConnection* bus = nullptr;
    GError* error = nullptr;
    bool done = false;
};

}  // namespace

std::optional<std::string> check_session_bus(const std::function<void(GDBusConnection*)>& reached) {
    GError* error = nullptr;
    char* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (address == nullptr) {
        LOG_INFO(target, "there is no session bus", vessa::log::display("error", error->message));
        g_error_free(error);
        // Without an address there is nothing to wait for, and the environment stays as it is.
        return no_session_bus;
    }
    // The callback owns a reference of its own, so the Outcome stays alive even if the waiting
    // ends before the callback runs.
    auto outcome = std::make_shared<Outcome>();
    GMainContext* context = g_main_context_new();
    // The attempt reports to the context that is the thread's default when it starts. With a
    // private one, waiting here does not dispatch the sources of the application's main context.
    g_main_context_push_thread_default(context);
    GCancellable* cancellable = g_cancellable_new();
    g_dbus_connection_new_for_address(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, cancellable,
        [](GObject*, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::shared_ptr<Outcome>> outcome(static_cast<std::shared_ptr<Outcome>*>(data));
            (*outcome)->bus = g_dbus_connection_new_for_address_finish(result, &(*outcome)->error);
            (*outcome)->done = true;
        },
        new std::shared_ptr<Outcome>(outcome));
    g_free(address);
    bool silent = !iterate_until(context, outcome->done, answer_limit_ms);
    if (silent) {
        // Cancelled, the attempt ends at once; its end is awaited, so that nothing of it is left
        // in the context.
        g_cancellable_cancel(cancellable);
        iterate_until(context, outcome->done, answer_limit_ms);
    }
    g_object_unref(cancellable);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);

    std::optional<std::string> missing;
    // Tested before the silence: a connection that was completed just as the limit passed is still
    // used.
    if (outcome->bus != nullptr) {
        // The connection is closed right after this call, so work on it must be finished when the
        // function returns.
        reached(outcome->bus);
        g_dbus_connection_close_sync(outcome->bus, nullptr, nullptr);
        g_object_unref(outcome->bus);
    } else if (silent) {
        LOG_WARN(target, "the session bus does not answer: the app goes on without it",
                 vessa::log::display("waited_ms", answer_limit_ms));
        // GLib's own connections then fail at once: no such transport.
        g_setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", TRUE);
        missing = silent_session_bus;
    } else {
        LOG_INFO(target, "there is no session bus",
                 vessa::log::display("error", outcome->error != nullptr ? outcome->error->message : ""));
        missing = no_session_bus;
    }
    if (outcome->error != nullptr) g_error_free(outcome->error);
    return missing;
}

}  // namespace gtk_desktop
