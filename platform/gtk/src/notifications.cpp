/*
 * Posts desktop notifications to the freedesktop notification server over the D-Bus session bus
 * and turns the user's clicks and replies back into activations. A post first learns the server's
 * capabilities, is shaped to fit them, goes out as a Notify call, and is remembered under the
 * number the server returns; incoming signals are matched by that number. State lives in one
 * shared object that GLib callbacks reach through weak pointers, so answers arriving after the
 * service is destroyed are dropped. Work asked for before the bus is settled waits in a queue, and
 * a missing bus runs the same path with a null connection, so callers still get an answer.
 */
#include "notifications.h"

#include <glib.h>

#include <algorithm>
#include <charconv>
#include <map>
#include <utility>

#include "app_services.h"
#include "desktop.h"
#include "log.h"
#include "services.h"
#include "session_bus.h"

namespace gtk_desktop {

namespace {
constexpr const char* target = "gtk_desktop::notifications";
constexpr const char* interface_name = "org.freedesktop.Notifications";
// Followed by an action's position in the notification's list. notify_call writes these keys and
// activation_of parses them, so the two must agree on the format.
constexpr const char* action_key_prefix = "action-";
// Larger images are the program's mistake; the server would only scale them down.
constexpr unsigned image_side_limit = 4096;
// Why a post fails, as the program hears it, when no bus is missing.
constexpr const char* no_server_answers = "no notification server answers on the session bus";

// Strings that GLib allocates have to go back through g_free, not delete, hence the custom
// deleter.
template <typename T>
struct GFree {
    void operator()(T* p) const { g_free(p); }
};
using GString_ = std::unique_ptr<char, GFree<char>>;
}  // namespace

// Names that are not recognised are ignored, and a capability the server does not name keeps its
// default from ServerCapabilities.
ServerCapabilities capabilities_of(const std::vector<std::string>& names) {
    ServerCapabilities capabilities;
    for (const auto& name : names) {
        if (name == "actions") capabilities.actions = true;
        if (name == "body-markup") capabilities.body_markup = true;
        if (name == "inline-reply") capabilities.inline_reply = true;
    }
    return capabilities;
}

// Shapes a notification for one server without any I/O: what the server did not announce is left
// out or sent in a plainer form. `replaces_id` is the server's number of the notification to take
// over, or 0 for a new one.
NotifyCall notify_call(const ui::Notification& notification, const ServerCapabilities& capabilities,
                       std::string app_name, std::uint32_t replaces_id) {
    NotifyCall call;
    call.app_name = std::move(app_name);
    call.replaces_id = replaces_id;
    call.summary = notification.title;
    if (notification.body) {
        if (capabilities.body_markup) {
            // A server that reads markup would take an ampersand or angle bracket in the program's
            // text as syntax, so the body is escaped for it. A server without markup gets the text
            // as it is, because escapes would show up literally. The -1 means the text ends at its
            // null byte.
            GString_ escaped(g_markup_escape_text(notification.body->c_str(), -1));
            call.body = escaped.get();
        } else {
            call.body = *notification.body;
        }
    }
    // The list is flat: a key, then its label, pair after pair, so each push of a key must be
    // followed by one label. With actions Reply (has a placeholder) and Mute on a server with
    // inline replies, it becomes the default key, "Open", the inline reply key, "Reply",
    // "action-1", "Mute". The number is the index in notification.actions, so Mute is 1 although
    // no "action-0" was sent.
    if (capabilities.actions) {
        // A click on the notification itself: servers call it the default action.
        call.actions = {default_action_key, "Open"};
        for (std::size_t i = 0; i < notification.actions.size(); ++i) {
            const auto& action = notification.actions[i];
            // There is a single inline reply key, so the first action with a placeholder takes it.
            // Later ones, and all of them when the server has no inline reply, become ordinary
            // buttons that activate without text. activation_of relies on this choice of the
            // first.
            if (action.reply_placeholder && capabilities.inline_reply && !call.reply_placeholder) {
                call.actions.emplace_back(inline_reply_key);
                call.reply_placeholder = *action.reply_placeholder;
            } else {
                call.actions.push_back(action_key_prefix + std::to_string(i));
            }
            call.actions.push_back(action.label);
        }
    }
    if (const auto& image = notification.image) {
        // The sizes are checked before the product is compared, and std::size_t keeps the product
        // from being computed in a narrower type. A 2 by 2 image needs exactly 16 bytes. The side
        // limit also keeps the casts and the row stride within 32 bits: 4096 * 4 is 16384.
        bool fits = image->width > 0 && image->height > 0 && image->width <= image_side_limit &&
                    image->height <= image_side_limit &&
                    image->rgba.size() == std::size_t{image->width} * image->height * 4;
        if (fits) {
            auto width = static_cast<std::int32_t>(image->width);
            auto height = static_cast<std::int32_t>(image->height);
            // Rows are packed with no padding, so the stride is four bytes per pixel times the
            // width. An image that fails the check is dropped and the notification still goes out
            // without it.
            call.image = NotifyCall::ImageData{width, height, width * 4, image->rgba};
        } else {
            LOG_DEBUG(target, "a notification's image does not match its size", vessa::log::display("id", notification.id));
        }
    }
    call.suppress_sound = notification.silent;
    return call;
}

// Returns a floating reference, which the caller has to sink; Shared::call does. The two builders
// are used up by the final g_variant_new, so they need no clearing here.
GVariant* notify_parameters(const NotifyCall& call) {
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    for (const auto& text : call.actions) g_variant_builder_add(&actions, "s", text.c_str());
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    if (call.image) {
        const auto& image = *call.image;
        // The array copies the pixels, so `call` need not outlive the result. The "@ay" below
        // takes over this floating value instead of building a new one.
        GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, image.rgba.data(), image.rgba.size(), 1);
        g_variant_builder_add(&hints, "{sv}", "image-data",
                              g_variant_new("(iiibii@ay)", image.width, image.height, image.rowstride, TRUE, 8, 4,
                                            bytes));
    }
    if (call.suppress_sound) g_variant_builder_add(&hints, "{sv}", "suppress-sound", g_variant_new_boolean(TRUE));
    if (call.reply_placeholder) {
        g_variant_builder_add(&hints, "{sv}", "x-kde-reply-placeholder-text",
                              g_variant_new_string(call.reply_placeholder->c_str()));
    }
    // No icon name of our own (the image stands for the program); -1 leaves the time-out to the server.
    return g_variant_new("(susssasa{sv}i)", call.app_name.c_str(), call.replaces_id, "", call.summary.c_str(),
                         call.body.c_str(), &actions, &hints, -1);
}

// The inverse of the keys made in notify_call. Nothing is returned for a key that does not belong
// to this notification, so an unexpected key from the server is ignored. `reply` is used for the
// inline reply key alone.
std::optional<ui::Activation> activation_of(const ui::Notification& notification, const std::string& key,
                                            std::optional<std::string> reply) {
    if (key == default_action_key) return ui::Activation{notification.id, std::nullopt, std::nullopt};
    if (key == inline_reply_key) {
        // The inline reply key carries no index, so the action is found by the same rule that
        // assigned it: the first with a placeholder.
        auto action = std::find_if(notification.actions.begin(), notification.actions.end(),
                                   [](const ui::NotificationAction& a) { return a.reply_placeholder.has_value(); });
        if (action == notification.actions.end()) return std::nullopt;
        return ui::Activation{notification.id, action->id, std::move(reply)};
    }
    std::string_view prefix = action_key_prefix;
    // A bare prefix with no digits is refused here, before the number is parsed.
    if (key.size() <= prefix.size() || key.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    std::size_t index = 0;
    const char* first = key.data() + prefix.size();
    const char* last = key.data() + key.size();
    auto [end, error] = std::from_chars(first, last, index);
    // The whole rest of the key must be a number within the list. With three actions, "action-2"
    // gives the third, while "action-3" is out of range and "action-1x" stops before the end; both
    // give nothing.
    if (error != std::errc() || end != last || index >= notification.actions.size()) return std::nullopt;
    return ui::Activation{notification.id, notification.actions[index].id, std::nullopt};
}

// --- The service ---

struct DesktopNotifications::Shared : std::enable_shared_from_this<Shared> {
    using BusWork = std::function<void(GDBusConnection*)>;
    using Reply = std::function<void(GVariant* reply, const GError* error)>;

    // A notification the server has accepted, kept whole so that a later signal, which carries
    // just the server's number and a key, can be traced back to the program's ids.
    struct Shown {
        ui::Notification notification;
        std::uint32_t server_id = 0;
    };

    GDBusConnection* bus = nullptr;
    // Tells a bus that is still being connected (work is queued) from one found missing (work runs
    // at once with null); `bus` is null in both cases.
    bool bus_known = false;  // reached, or found missing
    std::string bus_missing = no_session_bus;  // why there is none, while there is none
    // Why no server answered the last probe.
    std::string unreachable = no_server_answers;
    std::vector<BusWork> waiting_for_bus;
    GCancellable* cancellable = g_cancellable_new();
    std::vector<guint> subscriptions;
    Activated activated;
    // Empty until a probe succeeds, and emptied again when a probe fails or a Notify error means
    // that no server is there. While empty, the next post probes first.
    std::optional<ServerCapabilities> capabilities;  // as the server last told them
    std::vector<Shown> shown;
    // The latest post of each id, so that a post overtaken by a newer one or by a removal
    // closes once the server has shown it.
    std::map<std::string, std::uint64_t> latest;
    std::uint64_t next_post = 1;

    // Cancelled calls still get their callbacks from GLib, which find the weak pointer expired and
    // just free their own data. Unsubscribing releases the signal contexts through their destroy
    // function. `bus` is an owned reference, so whoever hands one to bus_reached gives it up.
    ~Shared() {
        g_cancellable_cancel(cancellable);
        if (bus) {
            for (guint subscription : subscriptions) g_dbus_connection_signal_unsubscribe(bus, subscription);
            g_object_unref(bus);
        }
        g_object_unref(cancellable);
    }

    // Settles the question of the bus, with null meaning there is none. Signals are subscribed
    // before the queued work runs, so the first notification's signals are already listened for.
    // `bus_known` is set first and the queue moved out, so a job that asks for the bus again runs
    // directly and does not grow the list being walked.
    void bus_reached(GDBusConnection* reached) {
        bus = reached;
        bus_known = true;
        if (bus) subscribe();
        auto work = std::move(waiting_for_bus);
        for (auto& job : work) job(bus);
    }

    // May run `work` before returning, so callers must have their own state in order before they
    // call.
    void with_bus(BusWork work) {
        if (bus_known) {
            work(bus);
        } else {
            waiting_for_bus.push_back(std::move(work));
        }
    }

    // Calls a method of the server; `reply` hears the answer, or the error (also without a bus).
    void call(const char* method, GVariant* parameters, const GVariantType* reply_type, Reply reply) {
        // Takes ownership of the floating parameters right away, as the call may wait in the
        // queue. They are then released whether the call is made, fails for lack of a bus, or is
        // discarded with the queue. `method` and `reply_type` are kept as bare pointers and must
        // outlive the wait, as string literals do.
        std::shared_ptr<GVariant> held(g_variant_ref_sink(parameters), g_variant_unref);
        with_bus([this, method, held, reply_type, reply = std::move(reply)](GDBusConnection* connection) mutable {
            if (!connection) {
                // Built on the stack around the text in `bus_missing`, so it is valid only while
                // `reply` runs and must not be freed.
                GError missing{G_DBUS_ERROR, G_DBUS_ERROR_DISCONNECTED, bus_missing.data()};
                reply(nullptr, &missing);
                return;
            }
            // Replies hold bare references to this object, so they must not run once it is gone;
            // the weak pointer decides that. The pair is on the heap because GLib passes a single
            // pointer, and the callback frees it whichever way the call ends.
            auto* heard = new std::pair<std::weak_ptr<Shared>, Reply>(weak_from_this(), std::move(reply));
            g_dbus_connection_call(
                connection, notifications_name, notifications_path, interface_name, method, held.get(), reply_type,
                G_DBUS_CALL_FLAGS_NONE, -1, cancellable,
                [](GObject* source, GAsyncResult* result, gpointer data) {
                    std::unique_ptr<std::pair<std::weak_ptr<Shared>, Reply>> heard(
                        static_cast<std::pair<std::weak_ptr<Shared>, Reply>*>(data));
                    GError* error = nullptr;
                    GVariant* value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
                    if (heard->first.lock()) heard->second(value, error);
                    if (value) g_variant_unref(value);
                    if (error) g_error_free(error);
                },
                heard);
        });
    }

    // Asks the server what it can do: nothing when no server answers.
    void probe(std::function<void(std::optional<ServerCapabilities>)> heard) {
        call("GetCapabilities", g_variant_new("()"), G_VARIANT_TYPE("(as)"),
             [this, heard = std::move(heard)](GVariant* reply, const GError* error) {
                 if (error) {
                     LOG_DEBUG(target, "no notification server answers", vessa::log::display("error", error->message));
                     // Forgetting the old answer makes the next post probe again and makes
                     // replies() report no inline replies.
                     capabilities.reset();
                     // Whatever the bus said (no such name, a server that failed to start): none answers.
                     unreachable = bus ? no_server_answers : bus_missing;
                     heard(std::nullopt);
                     return;
                 }
                 std::vector<std::string> names;
                 GVariantIter* iter = nullptr;
                 g_variant_get(reply, "(as)", &iter);
                 const char* name = nullptr;
                 while (g_variant_iter_next(iter, "&s", &name)) names.emplace_back(name);
                 g_variant_iter_free(iter);
                 capabilities = capabilities_of(names);
                 heard(capabilities);
             });
    }

    // Runs at once with the remembered capabilities, otherwise after a probe. Posts made before
    // the first answer each send a probe of their own.
    void with_capabilities(std::function<void(std::optional<ServerCapabilities>)> work) {
        if (capabilities) {
            work(capabilities);
        } else {
            probe(std::move(work));
        }
    }

    // Why a call failed, in the words the program hears.
    std::string reason_of(const GError* error) const {
        if (!bus) return bus_missing;
        if (no_server(error)) return no_server_answers;
        // Stripping changes the message in place and the error belongs to the caller, so a copy is
        // worked on.
        GError* copy = g_error_copy(error);
        g_dbus_error_strip_remote_error(copy);  // the server's own words, not the bus's wrapping
        std::string message = copy->message;
        g_error_free(copy);
        return message;
    }

    // Errors that mean nobody shows notifications here.
    static bool no_server(const GError* error) {
        return g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
               g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
               g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CLOSED);
    }

    // The pointer leads into the `shown` vector and is good only until that vector next changes.
    Shown* shown_by_server_id(std::uint32_t server_id) {
        auto found = std::find_if(shown.begin(), shown.end(), [&](const Shown& s) { return s.server_id == server_id; });
        return found == shown.end() ? nullptr : &*found;
    }

    // The answer is ignored: the entry is dropped on this side without waiting, and a notification
    // that is already gone needs nothing more.
    void close_on_server(std::uint32_t server_id) {
        call("CloseNotification", g_variant_new("(u)", server_id), nullptr, [](GVariant*, const GError*) {});
    }

    void subscribe() {
        struct Signal {
            const char* member;
            void (*heard)(Shared&, GVariant*);
        };
        // Static because the subscription contexts keep pointers to these entries long after
        // subscribe() has returned.
        static constexpr Signal signals[] = {
            {"ActionInvoked",
             [](Shared& self, GVariant* parameters) {
                 // g_variant_get requires the value to match its format, so a signal of another
                 // shape is ignored before unpacking. The same check opens the other two handlers.
                 if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) return;
                 guint32 id = 0;
                 const char* key = nullptr;
                 g_variant_get(parameters, "(u&s)", &id, &key);
                 self.invoked(id, key, std::nullopt);
             }},
            {"NotificationReplied",
             [](Shared& self, GVariant* parameters) {
                 if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) return;
                 guint32 id = 0;
                 const char* text = nullptr;
                 g_variant_get(parameters, "(u&s)", &id, &text);
                 // This signal brings text instead of a key, so the inline reply key is supplied
                 // here and both signals share one path.
                 self.invoked(id, inline_reply_key, std::string(text));
             }},
            {"NotificationClosed",
             [](Shared& self, GVariant* parameters) {
                 if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) return;
                 guint32 id = 0;
                 guint32 reason = 0;
                 g_variant_get(parameters, "(uu)", &id, &reason);
                 // From here on, actions for this number find no entry and are ignored.
                 std::erase_if(self.shown, [&](const Shown& s) { return s.server_id == id; });
             }},
        };
        for (const auto& signal : signals) {
            // Each subscription owns its context, and GLib deletes it through the last argument
            // once the subscription ends. The weak pointer keeps the subscription from holding
            // this object alive.
            auto* context = new std::pair<std::weak_ptr<Shared>, const Signal*>(weak_from_this(), &signal);
            // Only the server's own signals count: the sender filter follows the name's owner.
            subscriptions.push_back(g_dbus_connection_signal_subscribe(
                bus, notifications_name, interface_name, signal.member, notifications_path, nullptr,
                G_DBUS_SIGNAL_FLAGS_NONE,
                [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters,
                   gpointer data) {
                    auto* context = static_cast<std::pair<std::weak_ptr<Shared>, const Signal*>*>(data);
                    if (auto self = context->first.lock()) context->second->heard(*self, parameters);
                },
                context,
                [](gpointer data) { delete static_cast<std::pair<std::weak_ptr<Shared>, const Signal*>*>(data); }));
        }
    }

    void invoked(std::uint32_t server_id, const std::string& key, std::optional<std::string> reply) {
        auto* posted = shown_by_server_id(server_id);
        if (!posted) return;  // another application's, or one we no longer show
        auto activation = activation_of(posted->notification, key, std::move(reply));
        if (!activation) return;
        LOG_DEBUG(target, "the user activated a notification", vessa::log::display("id", activation->id),
                  vessa::log::display("action", activation->action.value_or("")));
        // The activation is a value of its own and `posted` is not used after this point, so the
        // listener may post or remove notifications from within the call.
        if (activated) activated(*activation);
    }
};

// When a reason is given, the bus counts as missing from the start and posts fail at once with
// that text. Otherwise the connection is made asynchronously and posts wait in the queue. The
// shared object has to be held by shared_ptr before bus_reached, because subscribing takes weak
// pointers to it.
DesktopNotifications::DesktopNotifications(Activated activated, std::optional<std::string> bus_missing)
    : shared_(std::make_shared<Shared>()) {
    shared_->activated = std::move(activated);
    if (bus_missing) {
        shared_->bus_missing = *std::move(bus_missing);
        shared_->bus_reached(nullptr);
        return;
    }
    auto* weak = new std::weak_ptr<Shared>(shared_);
    g_bus_get(
        G_BUS_TYPE_SESSION, shared_->cancellable,
        [](GObject*, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::weak_ptr<Shared>> weak(static_cast<std::weak_ptr<Shared>*>(data));
            GError* error = nullptr;
            GDBusConnection* bus = g_bus_get_finish(result, &error);
            auto self = weak->lock();
            // The service was destroyed while connecting. The finished result still belongs to
            // this callback, so it is released here.
            if (!self) {
                if (bus) g_object_unref(bus);
                if (error) g_error_free(error);
                return;
            }
            if (error) {
                LOG_INFO(target, "no session bus for notifications", vessa::log::display("error", error->message));
                g_error_free(error);
            }
            // After an error `bus` is null, which lets the queued work run and fail with the
            // default reason.
            self->bus_reached(bus);
        },
        weak);
}

DesktopNotifications::DesktopNotifications(GDBusConnection* bus, Activated activated)
    : shared_(std::make_shared<Shared>()) {
    // Uses a connection that is already open. It takes a reference of its own, since the
    // destructor gives one up, and the caller keeps theirs; null means there is no bus.
    shared_->activated = std::move(activated);
    shared_->bus_reached(bus ? G_DBUS_CONNECTION(g_object_ref(bus)) : nullptr);
}

DesktopNotifications::~DesktopNotifications() = default;

namespace {
// Nobody showing notifications is no refusal of the user's: the post failed, and says why.
ui::PostResult post_failed(std::string reason) {
    return tl::unexpected(ui::NotificationError{ui::NotificationError::Failed{std::move(reason)}});
}
}  // namespace

// The result comes through the receiver once the server has answered or the post has failed, which
// can be before this returns if the bus is known to be missing.
ui::OneShotReceiver<ui::PostResult> DesktopNotifications::post(ui::Notification notification) {
    auto [sender, receiver] = ui::one_shot<ui::PostResult>();
    auto& shared = *shared_;
    // Marks this post as the newest of its id before anything can be answered. The Notify reply
    // compares the number to see whether a later post or a removal came in between.
    std::uint64_t number = shared.next_post++;
    shared.latest[notification.id] = number;
    // The sender can be moved but not copied, while std::function needs copyable captures, so it
    // is shared between the nested callbacks. Each path through them sends one answer.
    auto answer = std::make_shared<ui::OneShotSender<ui::PostResult>>(std::move(sender));
    shared.with_capabilities([&shared, notification = std::move(notification), number,
                              answer](std::optional<ServerCapabilities> capabilities) mutable {
        if (!capabilities) {
            std::move(*answer).send(post_failed(shared.unreachable));
            return;
        }
        // If this id is already on show, the server is told to replace it in place; 0 asks for a
        // new notification.
        std::uint32_t replaces = 0;
        for (const auto& s : shared.shown) {
            if (s.notification.id == notification.id) replaces = s.server_id;
        }
        auto parameters = notify_parameters(notify_call(notification, *capabilities, application_name(), replaces));
        shared.call("Notify", parameters, G_VARIANT_TYPE("(u)"),
                    [&shared, notification = std::move(notification), number, answer](GVariant* reply,
                                                                                       const GError* error) mutable {
                        if (error) {
                            // The server may have gone: the next post asks anew what one can do.
                            if (Shared::no_server(error)) shared.capabilities.reset();
                            std::move(*answer).send(post_failed(shared.reason_of(error)));
                            return;
                        }
                        guint32 server_id = 0;
                        g_variant_get(reply, "(u)", &server_id);
                        auto latest = shared.latest.find(notification.id);
                        if (latest == shared.latest.end() || latest->second != number) {
                            // Removed or posted anew meanwhile: this one is already over.
                            shared.close_on_server(server_id);
                        } else {
                            // Keeps one entry per program id and one per server number. An old
                            // entry with the same number is dropped too, so that a signal cannot
                            // be matched to the wrong notification.
                            std::erase_if(shared.shown, [&](const Shared::Shown& s) {
                                return s.notification.id == notification.id || s.server_id == server_id;
                            });
                            shared.shown.push_back({std::move(notification), server_id});
                        }
                        std::move(*answer).send(ui::PostResult{});
                    });
    });
    return std::move(receiver);
}

// Forgetting the latest post first makes one still on its way count as removed when its reply
// arrives. Entries leave `shown` before the server is told, so clicks that come in meanwhile are
// ignored. An unknown id does nothing.
void DesktopNotifications::remove(const std::string& id) {
    auto& shared = *shared_;
    shared.latest.erase(id);
    std::vector<std::uint32_t> closing;
    std::erase_if(shared.shown, [&](const Shared::Shown& s) {
        if (s.notification.id != id) return false;
        closing.push_back(s.server_id);
        return true;
    });
    for (auto server_id : closing) shared.close_on_server(server_id);
}

// Depends on the last probe: null until a post or read() has heard from a server, and null again
// once that server is found gone. Callers should ask when they need it and not keep the answer.
ui::NotificationReplies* DesktopNotifications::replies() {
    return shared_->capabilities && shared_->capabilities->inline_reply ? this : nullptr;
}

// There is no permission to look up here, so a server that answers counts as granted and its
// absence as denied. The probe also refreshes the capabilities that later posts use.
ui::OneShotReceiver<ui::PermissionState> DesktopNotifications::read() {
    auto [sender, receiver] = ui::one_shot<ui::PermissionState>();
    auto answer = std::make_shared<ui::OneShotSender<ui::PermissionState>>(std::move(sender));
    // Asked afresh each time: the server may have come or gone since.
    shared_->probe([answer](std::optional<ServerCapabilities> capabilities) {
        std::move(*answer).send(capabilities ? ui::PermissionState::Granted : ui::PermissionState::Denied);
    });
    return std::move(receiver);
}

// The placeholder is what marks an action as a reply; notify_call and activation_of both look for
// it.
ui::NotificationAction DesktopNotifications::reply_action(std::string id, std::string label, std::string placeholder) {
    return {std::move(id), std::move(label), std::move(placeholder)};
}

// The callback keeps a reference to `desktop`, which must outlive the service. Choosing a button
// or sending a reply has an action set and so does not raise the application.
std::unique_ptr<ui::Notifications> make_notifications(Desktop& desktop, std::optional<std::string> bus_missing) {
    return std::make_unique<DesktopNotifications>(
        [&desktop](const ui::Activation& activation) {
            // A click on the notification itself brings the application forward, as it does elsewhere.
            if (!activation.action) bring_to_front(desktop);
            desktop.deliver([activation](ui::Shell& shell) { shell.notification_activated(activation); });
        },
        std::move(bus_missing));
}

}  // namespace gtk_desktop
