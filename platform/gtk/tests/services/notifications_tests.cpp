// Notifications: what a notification becomes on the wire (Notify's arguments), what the server's
// signals become (activations), and the service against a notification server of our own on a
// private session bus, which records every call and emits the signals a user's clicks would.

#include <gio/gio.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "notifications.h"
#include "processes.h"

namespace gtk_desktop {
namespace {

using ::testing::ElementsAre;

// Shared fixture for the whole document. The body holds <, > and & so that escaping shows. The
// first action has no reply prompt and the second has one, so only "answer" can become an inline
// reply. The expected keys follow the places in this list: "accept" is action-0 and "answer" is
// action-1.
ui::Notification sample() {
    ui::Notification n;
    n.id = "note-1";
    n.title = "Meeting";
    n.body = "Room <4> & snacks";
    n.actions = {{"accept", "Accept", std::nullopt}, {"answer", "Answer", std::string("Say something")}};
    return n;
}

// One row of the table below. The name is printed when the row fails, since the compared values
// alone don't say which case they came from.
struct CallCase {
    const char* name;
    ui::Notification notification;
    ServerCapabilities capabilities;
    NotifyCall expected;
};

// Each row varies the notification or the server's capabilities and compares the whole NotifyCall,
// so a field that changes unasked fails the row too. The three capability flags stand for actions,
// body markup and inline replies, in that order.
TEST(NotifyCallTest, ANotificationBecomesTheServersArguments) {
    auto with_image = sample();
    with_image.actions.clear();
    // Two pixels by one at four bytes each makes the eight bytes given here; the expected
    // ImageData has the matching row length of 8.
    with_image.image = ui::Image{2, 1, {1, 2, 3, 4, 5, 6, 7, 8}, false};
    with_image.silent = true;
    auto broken_image = with_image;
    // Seven bytes can't fill a 2 by 1 image, so the picture must be dropped. The rest of the call
    // has to survive, which is why that row still expects sound to be suppressed.
    broken_image.image->rgba.pop_back();
    auto no_body = sample();
    // A missing body is not the same as an empty one in ui::Notification, but Notify has no
    // optional arguments, so the row expects an empty string.
    no_body.body.reset();
    no_body.actions.clear();

    std::vector<CallCase> cases = {
        {"plain server: no actions, body as it is", sample(), {},
         NotifyCall{"Notes", 0, "Meeting", "Room <4> & snacks", {}, std::nullopt, false, std::nullopt}},
        {"markup server: the body escaped", sample(), {false, true, false},
         NotifyCall{"Notes", 0, "Meeting", "Room &lt;4&gt; &amp; snacks", {}, std::nullopt, false, std::nullopt}},
        {"actions: the default first, the program's by their place", sample(), {true, false, false},
         NotifyCall{"Notes", 0, "Meeting", "Room <4> & snacks",
                    {"default", "Open", "action-0", "Accept", "action-1", "Answer"}, std::nullopt, false,
                    std::nullopt}},
        {"inline replies: the reply action becomes the server's reply field", sample(), {true, false, true},
         NotifyCall{"Notes", 0, "Meeting", "Room <4> & snacks",
                    {"default", "Open", "action-0", "Accept", "inline-reply", "Answer"}, std::nullopt, false,
                    std::string("Say something")}},
        {"an image and silence", with_image, {},
         NotifyCall{"Notes", 0, "Meeting", "Room <4> & snacks", {},
                    NotifyCall::ImageData{2, 1, 8, {1, 2, 3, 4, 5, 6, 7, 8}}, true, std::nullopt}},
        {"an image whose bytes do not match its size is left out", broken_image, {},
         NotifyCall{"Notes", 0, "Meeting", "Room <4> & snacks", {}, std::nullopt, true, std::nullopt}},
        {"no body", no_body, {}, NotifyCall{"Notes", 0, "Meeting", "", {}, std::nullopt, false, std::nullopt}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(notify_call(c.notification, c.capabilities, "Notes", 0), c.expected) << c.name;
    }
    // The table always passes 0, so this checks separately that the id to replace is carried
    // through unchanged.
    EXPECT_EQ(notify_call(sample(), {}, "Notes", 17).replaces_id, 17u);
}

// Checks the packed form of a call. The exact type matters because the server matches a method
// call by its signature, and the printed text then pins the order of the arguments and the hints.
TEST(NotifyCallTest, TheParametersHaveNotifysSignature) {
    auto call = notify_call(sample(), {true, true, true}, "Notes", 3);
    // The sample brings only the reply prompt, so the image and the silence are set by hand to
    // have all three hints in one call.
    call.image = NotifyCall::ImageData{1, 1, 4, {9, 8, 7, 6}};
    call.suppress_sound = true;
    // Sinking turns a floating variant into one the test owns, so the single unref at the end
    // releases it.
    GVariant* parameters = g_variant_ref_sink(notify_parameters(call));
    ASSERT_TRUE(g_variant_is_of_type(parameters, G_VARIANT_TYPE("(susssasa{sv}i)")));
    char* text = g_variant_print(parameters, FALSE);
    // FALSE leaves type annotations out, so the replaced id prints as plain 3. The image tuple
    // reads width 1, height 1, row length 4, alpha present, 8 bits per sample, 4 channels, then
    // the bytes.
    EXPECT_STREQ(text,
                 "('Notes', 3, '', 'Meeting', 'Room &lt;4&gt; &amp; snacks', ['default', 'Open', 'action-0', "
                 "'Accept', 'inline-reply', 'Answer'], {'image-data': <(1, 1, 4, true, 8, 4, [byte 0x09, 0x08, 0x07, 0x06])>, "
                 "'suppress-sound': <true>, 'x-kde-reply-placeholder-text': <'Say something'>}, -1)");
    g_free(text);
    g_variant_unref(parameters);
}

// The reverse of the action list built in notify_call: a key from the server is turned back into
// the program's own action id. A key that names no action must give nullopt and not a guess.
TEST(ActivationTest, TheServersKeysBecomeActivations) {
    struct Case {
        std::string key;
        std::optional<std::string> reply;
        std::optional<ui::Activation> expected;
    };
    // The sample has two actions, so action-2 is just past the end. The next three rows pin the
    // number parsing: no digits, trailing text and a negative number are all rejected, so
    // action-1x is not read as action-1.
    std::vector<Case> cases = {
        {"default", std::nullopt, ui::Activation{"note-1", std::nullopt, std::nullopt}},
        {"action-0", std::nullopt, ui::Activation{"note-1", "accept", std::nullopt}},
        {"action-1", std::nullopt, ui::Activation{"note-1", "answer", std::nullopt}},
        {"inline-reply", "on my way", ui::Activation{"note-1", "answer", "on my way"}},
        {"action-2", std::nullopt, std::nullopt},
        {"action-", std::nullopt, std::nullopt},
        {"action-1x", std::nullopt, std::nullopt},
        {"action--1", std::nullopt, std::nullopt},
        {"accept", std::nullopt, std::nullopt},  // the program's own ids are never keys
        {"", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(activation_of(sample(), c.key, c.reply), c.expected) << c.key;
    // Without "answer", the one action left takes no reply, so an inline reply has nothing to
    // belong to, even though it carries text.
    auto no_reply = sample();
    no_reply.actions.pop_back();
    EXPECT_EQ(activation_of(no_reply, "inline-reply", "text"), std::nullopt);
}

TEST(CapabilitiesTest, NamesThatCount) {
    // "body" and "persistence" set no flag and do no harm. The expected value stands in
    // parentheses because the macro would otherwise split its braces at the commas.
    EXPECT_EQ(capabilities_of({"body", "actions", "persistence"}), (ServerCapabilities{true, false, false}));
    EXPECT_EQ(capabilities_of({"body-markup", "inline-reply"}), (ServerCapabilities{false, true, true}));
    EXPECT_EQ(capabilities_of({}), ServerCapabilities{});
}

// --- Against a server of our own ---

// A session bus of the test's own, ended by pid.
class PrivateBus {
public:
    // Starts the daemon and reads its address from standard error, which is where
    // --print-address=2 sends it. If no address turns up in time, address_ stays empty, and the
    // fixture takes that as the sign to skip.
    PrivateBus() {
        daemon_ = vessa_testing::Running::start("/usr/bin/dbus-daemon",
                                                {"--session", "--nofork", "--nopidfile", "--print-address=2"});
        if (!daemon_->wait_for_err("unix:", std::chrono::seconds(10))) return;
        // Seeing "unix:" doesn't mean the whole line has arrived. The address is taken only once
        // its newline is there, as a cut-off address could not be connected to; the loop waits up
        // to 100 times 10 ms, about a second.
        for (int i = 0; i < 100 && address_.empty(); ++i) {
            auto err = daemon_->err();
            auto end = err.find('\n');
            if (end != std::string::npos) address_ = err.substr(0, end);
            if (address_.empty()) g_usleep(10000);
        }
    }
    [[nodiscard]] const std::string& address() const { return address_; }

    // A new connection to the bus; the caller owns it.
    [[nodiscard]] GDBusConnection* connect() const {
        GError* error = nullptr;
        // Opens a separate connection on each call, unlike the shared one from g_bus_get_sync.
        // Server, client and impostor therefore each get their own unique name on the bus, which
        // the sender test depends on. The message bus flag makes GDBus register with the daemon
        // and obtain that name.
        auto* connection = g_dbus_connection_new_for_address_sync(
            address_.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        // A failed connection is recorded as a test failure and the caller gets null.
        if (error) {
            ADD_FAILURE() << error->message;
            g_error_free(error);
        }
        return connection;
    }

private:
    std::unique_ptr<vessa_testing::Running> daemon_;
    std::string address_;
};

// GDBus checks incoming calls and the replies against this description, so its argument types must
// agree with the format strings in FakeServer::method. The inputs of Notify join up to
// susssasa{sv}i, the signature checked above.
constexpr const char* server_xml = R"(
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
    <signal name="NotificationReplied"><arg type="u"/><arg type="s"/></signal>
  </interface>
</node>)";

// A notification server that records its calls; its signals stand for the user's clicks.
class FakeServer {
public:
    // The object is registered before the name is requested, so whoever finds the name also finds
    // an object behind it. Calls are then dispatched on the main context, in the same thread as
    // the tests: the server answers only while a test pumps the loop.
    FakeServer(const PrivateBus& bus, std::vector<std::string> capabilities)
        : connection_(bus.connect()), capabilities_(std::move(capabilities)) {
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(server_xml, nullptr);
        static const GDBusInterfaceVTable vtable = {&FakeServer::method, nullptr, nullptr, {}};
        // Registration keeps its own reference to the interface description, so the node can be
        // released right after. The raw this pointer is handed to the callback, so the server must
        // stay at one address until the destructor unregisters it.
        object_ = g_dbus_connection_register_object(connection_, notifications_path, node->interfaces[0], &vtable,
                                                    this, nullptr, nullptr);
        g_dbus_node_info_unref(node);
        GVariant* reply = g_dbus_connection_call_sync(
            connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", notifications_name, 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
            nullptr);
        if (reply) g_variant_unref(reply);
    }
    // Unregisters first, so no call can reach the object while it goes away. Closing the
    // connection also gives up the bus name.
    ~FakeServer() {
        g_dbus_connection_unregister_object(connection_, object_);
        g_dbus_connection_close_sync(connection_, nullptr, nullptr);
        g_object_unref(connection_);
    }

    // A copy of what one Notify call carried, kept after the message itself is gone. The icon and
    // the timeout are not recorded.
    struct Notified {
        std::string app_name;
        std::uint32_t replaces = 0;
        std::string summary;
        std::string body;
        std::vector<std::string> actions;
        std::string hints;  // printed
    };
    std::vector<Notified> notified;
    std::vector<std::uint32_t> closed;
    std::string refuse;  // when set, Notify fails with this message

    // Broadcasts a signal, by default from the server's own connection; passing another connection
    // sends the same signal under a different sender. A floating parameters value is consumed, so
    // callers can pass g_variant_new directly. The flush makes sure the signal has been written
    // out before the test goes on.
    void emit(const char* signal, GVariant* parameters, GDBusConnection* from = nullptr) {
        g_dbus_connection_emit_signal(from ? from : connection_, nullptr, notifications_path,
                                      "org.freedesktop.Notifications", signal, parameters, nullptr);
        g_dbus_connection_flush_sync(from ? from : connection_, nullptr, nullptr);
    }

private:
    // GDBus takes a plain C callback, so the instance comes back through data. Each path must
    // answer the invocation exactly once, because returning a value or an error also gives up the
    // invocation.
    static void method(GDBusConnection*, const char*, const char*, const char*, const char* name,
                       GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
        auto& self = *static_cast<FakeServer*>(data);
        std::string method = name;
        if (method == "GetCapabilities") {
            GVariantBuilder names;
            g_variant_builder_init(&names, G_VARIANT_TYPE("as"));
            for (const auto& c : self.capabilities_) g_variant_builder_add(&names, "s", c.c_str());
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(as)", &names));
        } else if (method == "Notify") {
            // Refuses before anything is recorded, so a refused call leaves notified untouched and
            // uses up no id.
            if (!self.refuse.empty()) {
                g_dbus_method_invocation_return_error_literal(invocation, G_DBUS_ERROR, G_DBUS_ERROR_FAILED,
                                                              self.refuse.c_str());
                return;
            }
            const char *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
            guint32 replaces = 0;
            GVariantIter* actions = nullptr;
            GVariant* hints = nullptr;
            gint32 timeout = 0;
            // The strings marked with & are borrowed from parameters and are copied into Notified
            // below. The action iterator and the hints are owned here and have to be freed.
            g_variant_get(parameters, "(&su&s&s&sas@a{sv}i)", &app, &replaces, &icon, &summary, &body, &actions,
                          &hints, &timeout);
            Notified n{app, replaces, summary, body, {}, {}};
            const char* text = nullptr;
            while (g_variant_iter_next(actions, "&s", &text)) n.actions.emplace_back(text);
            g_variant_iter_free(actions);
            char* printed = g_variant_print(hints, FALSE);
            n.hints = printed;
            g_free(printed);
            g_variant_unref(hints);
            self.notified.push_back(std::move(n));
            // Replacing keeps the old id, and a new notification takes the next one. Posting
            // note-1 twice and then note-2 gives 41, 41 and 42, which are the numbers the tests
            // use in their signals.
            guint32 id = replaces != 0 ? replaces : self.next_id_++;
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
        } else if (method == "CloseNotification") {
            guint32 id = 0;
            g_variant_get(parameters, "(u)", &id);
            self.closed.push_back(id);
            g_dbus_method_invocation_return_value(invocation, nullptr);
            // The closing is announced as well as answered, so the service under test hears
            // NotificationClosed for its own removals too.
            self.emit("NotificationClosed", g_variant_new("(uu)", id, 3u));
        } else {
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "fake", "vessa", "1", "1.2"));
        }
    }

    GDBusConnection* connection_;
    std::vector<std::string> capabilities_;
    guint object_ = 0;
    std::uint32_t next_id_ = 41;
};

// Runs the main context until `done` holds; false after a few seconds.
bool pump_until(const std::function<bool()>& done) {
    // The condition is tested before the clock, so something already true succeeds at once. The
    // iteration must not block: with no event pending, a blocking one could sit past the deadline.
    // The 1 ms sleep keeps the loop from spinning.
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        g_main_context_iteration(nullptr, FALSE);
        g_usleep(1000);
    }
    return true;
}

// Pumps the loop until the receiver has settled. The outer optional from try_take says whether it
// has, the inner one whether a value came with it. An empty result therefore means either a
// timeout or a settlement without a value, and tests check for it before looking inside.
template <typename T>
std::optional<T> answer_of(ui::OneShotReceiver<T>& receiver) {
    std::optional<T> value;
    pump_until([&] {
        if (auto taken = receiver.try_take()) {
            if (*taken) value.emplace(std::move(**taken));
            return true;
        }
        return false;
    });
    return value;
}

// Runs the real service and the fake server on separate connections to one private bus. A test
// creates server_ itself, with the capabilities it needs, or leaves it out to see how the service
// behaves alone.
class ServedNotificationsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping here keeps the test body from running, but TearDown still runs, which is why it
        // checks client_ for null.
        if (bus_.address().empty()) GTEST_SKIP() << "no dbus-daemon";
        client_ = bus_.connect();
    }
    void TearDown() override {
        // The service was built on client_, so it goes before the connection is closed and
        // released.
        notifications_.reset();
        if (client_) {
            g_dbus_connection_close_sync(client_, nullptr, nullptr);
            g_object_unref(client_);
        }
    }
    // Built on first use, so a test can put its server in place first or start the service with
    // none there. Activations are gathered in the order they arrive.
    DesktopNotifications& service() {
        if (!notifications_) {
            notifications_ = std::make_unique<DesktopNotifications>(
                client_, [this](const ui::Activation& a) { activations_.push_back(a); });
        }
        return *notifications_;
    }
    // Posts and waits for success; tests that expect a failure call the service directly. The two
    // checks differ: result says an answer came in time, *result that the answer was not an error.
    // Returns how many Notify calls the server has recorded so far, or 0 without a server.
    std::uint32_t post(ui::Notification notification) {
        auto answer = service().post(std::move(notification));
        auto result = answer_of(answer);
        EXPECT_TRUE(result && *result);
        return server_ ? static_cast<std::uint32_t>(server_->notified.size()) : 0;
    }

    // Declared first so that it is destroyed last: server_ still closes its connection in its
    // destructor, and the daemon should be there until then.
    PrivateBus bus_;
    GDBusConnection* client_ = nullptr;
    std::unique_ptr<FakeServer> server_;
    std::unique_ptr<DesktopNotifications> notifications_;
    std::vector<ui::Activation> activations_;
};

TEST_F(ServedNotificationsTest, WithoutAServerThePermissionIsDeniedAndPostsFailSayingWhy) {
    auto permission = service().read();
    EXPECT_EQ(answer_of(permission), ui::PermissionState::Denied);
    auto posted = service().post(sample());
    auto result = answer_of(posted);
    ASSERT_TRUE(result);
    ASSERT_FALSE(*result);
    // Not the user's refusal: the post failed, and the program hears why.
    auto* failed = std::get_if<ui::NotificationError::Failed>(&result->error().kind);
    // Stops here when the error is of another kind, since the next line reads through the pointer.
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->message, "no notification server answers on the session bus");
    EXPECT_EQ(service().replies(), nullptr);
    EXPECT_EQ(service().scheduling(), nullptr);

    // A server that comes later is found at the next read.
    server_ = std::make_unique<FakeServer>(bus_, std::vector<std::string>{"actions"});
    auto again = service().request();
    EXPECT_EQ(answer_of(again), ui::PermissionState::Granted);
}

TEST_F(ServedNotificationsTest, PostsReachTheServerAndClicksComeBackAsActivations) {
    server_ = std::make_unique<FakeServer>(bus_, std::vector<std::string>{"actions", "body"});
    auto permission = service().read();
    EXPECT_EQ(answer_of(permission), ui::PermissionState::Granted);
    post(sample());
    ASSERT_EQ(server_->notified.size(), 1u);
    EXPECT_EQ(server_->notified[0].summary, "Meeting");
    EXPECT_EQ(server_->notified[0].body, "Room <4> & snacks");
    EXPECT_THAT(server_->notified[0].actions, ElementsAre("default", "Open", "action-0", "Accept", "action-1", "Answer"));
    EXPECT_EQ(service().replies(), nullptr);  // no inline replies on this server

    // 41 is the first id the fake server hands out, so these two clicks belong to the notification
    // just posted. 99 was never given to this service and must produce nothing.
    server_->emit("ActionInvoked", g_variant_new("(us)", 41u, "action-0"));
    server_->emit("ActionInvoked", g_variant_new("(us)", 41u, "default"));
    server_->emit("ActionInvoked", g_variant_new("(us)", 99u, "default"));  // another application's
    ASSERT_TRUE(pump_until([&] { return activations_.size() >= 2; }));
    // One more turn of the loop gives an activation from id 99 a chance to show up before the list
    // is compared.
    g_main_context_iteration(nullptr, FALSE);
    EXPECT_THAT(activations_, ElementsAre(ui::Activation{"note-1", "accept", std::nullopt},
                                          ui::Activation{"note-1", std::nullopt, std::nullopt}));
}

TEST_F(ServedNotificationsTest, OnlyTheServerItselfSpeaksForTheUser) {
    server_ = std::make_unique<FakeServer>(bus_, std::vector<std::string>{"actions"});
    post(sample());
    // On the same bus, with the same path, interface and signal name as the server; only the
    // sender differs, so that is all the service can tell it by.
    GDBusConnection* impostor = bus_.connect();
    server_->emit("ActionInvoked", g_variant_new("(us)", 41u, "action-0"), impostor);
    // The two signals carry different keys on purpose. If the impostor's were accepted it would
    // appear as "accept", while the server's own gives "answer".
    server_->emit("ActionInvoked", g_variant_new("(us)", 41u, "action-1"));
    ASSERT_TRUE(pump_until([&] { return !activations_.empty(); }));
    EXPECT_THAT(activations_, ElementsAre(ui::Activation{"note-1", "answer", std::nullopt}));
    g_dbus_connection_close_sync(impostor, nullptr, nullptr);
    g_object_unref(impostor);
}

TEST_F(ServedNotificationsTest, InlineRepliesWhereTheServerOffersThem) {
    server_ = std::make_unique<FakeServer>(bus_, std::vector<std::string>{"actions", "inline-reply"});
    auto permission = service().read();
    EXPECT_EQ(answer_of(permission), ui::PermissionState::Granted);
    // Has to stop the test when null, because replies() is dereferenced just below.
    ASSERT_NE(service().replies(), nullptr);
    auto n = sample();
    n.actions[1] = service().replies()->reply_action("answer", "Answer", "Say something");
    post(n);
    EXPECT_NE(server_->notified[0].hints.find("'x-kde-reply-placeholder-text': <'Say something'>"), std::string::npos);
    // This signal carries the typed text but no action key, so the service must work out from the
    // posted notification that the text belongs to "answer".
    server_->emit("NotificationReplied", g_variant_new("(us)", 41u, "on my way"));
    ASSERT_TRUE(pump_until([&] { return !activations_.empty(); }));
    EXPECT_THAT(activations_, ElementsAre(ui::Activation{"note-1", "answer", "on my way"}));
}

// Follows the link between the program's ids and the server's numbers through its life: made by a
// post, reused by a repost, and dropped when either side closes the notification.
TEST_F(ServedNotificationsTest, RepostingReplacesAndRemovingCloses) {
    server_ = std::make_unique<FakeServer>(bus_, std::vector<std::string>{"actions"});
    post(sample());
    post(sample());
    ASSERT_EQ(server_->notified.size(), 2u);
    EXPECT_EQ(server_->notified[1].replaces, 41u);
    auto other = sample();
    other.id = "note-2";
    post(other);
    EXPECT_EQ(server_->notified[2].replaces, 0u);

    service().remove("note-1");
    // An id that was never posted has no server number, so nothing may be sent for it; the
    // comparison below allows only 41.
    service().remove("never-posted");
    ASSERT_TRUE(pump_until([&] { return !server_->closed.empty(); }));
    EXPECT_THAT(server_->closed, ElementsAre(41u));
    // Once closed, its clicks are no one's.
    server_->emit("ActionInvoked", g_variant_new("(us)", 41u, "default"));
    // The click on 42 also serves as a marker. Signals from one connection arrive in order, so
    // once its activation is in, the click on 41 has already been handled and ignored.
    server_->emit("ActionInvoked", g_variant_new("(us)", 42u, "default"));
    ASSERT_TRUE(pump_until([&] { return !activations_.empty(); }));
    EXPECT_THAT(activations_, ElementsAre(ui::Activation{"note-2", std::nullopt, std::nullopt}));

    // Closed by the server (the user dismissed it): a later post of its id is a new one.
    server_->emit("NotificationClosed", g_variant_new("(uu)", 42u, 2u));
    auto permission = service().read();  // its answer comes after the signal
    answer_of(permission);
    post(other);
    // Had the service kept the old link, this post would ask to replace 42.
    EXPECT_EQ(server_->notified.back().replaces, 0u);
}

// The loop doesn't run between the post and the removal, so the service can't yet have a server
// number to close. It has to remember the removal and send it when the answer brings 41.
TEST_F(ServedNotificationsTest, ARemovalBeforeTheServerAnsweredClosesItOnceShown) {
    server_ = std::make_unique<FakeServer>(bus_, std::vector<std::string>{"actions"});
    auto permission = service().read();
    answer_of(permission);
    auto answer = service().post(sample());
    service().remove("note-1");
    auto result = answer_of(answer);
    // The early removal doesn't turn the post into a failure: its answer is still a success.
    ASSERT_TRUE(result && *result);
    ASSERT_TRUE(pump_until([&] { return !server_->closed.empty(); }));
    EXPECT_THAT(server_->closed, ElementsAre(41u));
}

TEST_F(ServedNotificationsTest, TheServersRefusalIsTheProgramsFailure) {
    server_ = std::make_unique<FakeServer>(bus_, std::vector<std::string>{});
    server_->refuse = "too many notifications";
    auto answer = service().post(sample());
    auto result = answer_of(answer);
    ASSERT_TRUE(result);
    ASSERT_FALSE(*result);
    // GLib puts a prefix with the D-Bus error name before messages that come from another process.
    // The expected text is the bare message, so the service has to strip that prefix.
    EXPECT_EQ(result->error(), (ui::NotificationError{ui::NotificationError::Failed{"too many notifications"}}));
}

}  // namespace
}  // namespace gtk_desktop
