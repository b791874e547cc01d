// The application object: entities, observers and events, weak handles, the handle store, the
// handler slots and the exit question, on the headless desktop's real loop.

#include <gtest/gtest.h>

#include "fixture.h"
#include "ui/one_shot.h"

namespace headless {
namespace {

using testing::Headless;

// The test keeps its own reference to the `destroyed` count, so it can still read the number after
// the entity is gone.
struct Counter {
    explicit Counter(int value = 0, std::shared_ptr<int> destroyed = nullptr)
        : value(value), destroyed(std::move(destroyed)) {}
    // A declared destructor suppresses the implicit move constructor, so it is asked for here.
    // Declaring it also removes copying, which leaves moving as the one way a value gets from the
    // builder into its entity.
    Counter(Counter&&) = default;
    int value;
    std::shared_ptr<int> destroyed;
    // A moved-from shared_ptr is null, so the temporaries left behind by moves add nothing. One
    // entity adds exactly one, however often its value was moved on the way in.
    ~Counter() {
        if (destroyed) ++*destroyed;
    }
};

struct Moved {
    int by = 0;
};
struct Renamed {
    std::string name;
};

TEST(Entities, NotifyReachesExactlyTheObserversOfThatEntity) {
    Headless h;
    auto& app = *h.app;
    auto a = app.new_entity<Counter>([](ui::Context<Counter>&) { return Counter{}; });
    auto b = app.new_entity<Counter>([](ui::Context<Counter>&) { return Counter{}; });
    std::vector<std::string> heard;
    // The returned subscription has to be kept in a variable: resetting it is what ends the
    // observation, as `second` shows below.
    auto first = app.observe(a, [&](ui::App& app, const ui::Entity<Counter>& e) {
        heard.push_back("a1 sees " + std::to_string(app.read(e).value));  // after the update: readable
    });
    auto second = app.observe(a, [&](ui::App&, const ui::Entity<Counter>&) { heard.push_back("a2"); });
    auto other = app.observe(b, [&](ui::App&, const ui::Entity<Counter>&) { heard.push_back("b"); });

    ASSERT_TRUE(app.update(a, [&](Counter& c, ui::Context<Counter>& cx) {
        c.value = 5;
        cx.notify();
        EXPECT_TRUE(heard.empty());  // nobody is called inside the update
    }));
    // The observers of `a` ran before `update` returned, in the order they were registered, and
    // the observer of `b` heard nothing.
    EXPECT_EQ(heard, (std::vector<std::string>{"a1 sees 5", "a2"}));

    heard.clear();
    // The value becomes 6 without a word to anybody. The next notification reads that 6, so a
    // single "a1 sees 6" proves that this update was silent and that the dropped second observer
    // is no longer called.
    ASSERT_TRUE(app.update(a, [](Counter& c, ui::Context<Counter>&) { c.value = 6; }));  // no notify
    second.reset();
    ASSERT_TRUE(app.update(a, [](Counter&, ui::Context<Counter>& cx) { cx.notify(); }));
    EXPECT_EQ(heard, (std::vector<std::string>{"a1 sees 6"}));
}

TEST(Entities, AnUpdateInsideItsOwnUpdateIsRefusedAndChangesNothing) {
    Headless h;
    auto& app = *h.app;
    auto a = app.new_entity<Counter>([](ui::Context<Counter>&) { return Counter{1}; });
    auto b = app.new_entity<Counter>([](ui::Context<Counter>&) { return Counter{1}; });
    // Both results are carried out of the closure and checked after it. The optionals stay empty
    // if the outer update never runs.
    std::optional<tl::expected<void, ui::EntityError>> inner, beside;
    ASSERT_TRUE(app.update(a, [&](Counter& c, ui::Context<Counter>& cx) {
        c.value = 2;
        // The refusal comes back as a value and the inner closure does not run. The count
        // therefore goes 1, 2, 3; had the inner write happened, it would end at 101.
        inner = cx.app().update(a, [](Counter& again, ui::Context<Counter>&) { again.value = 100; });
        // Being busy belongs to one entity and not to the whole application, so updating a
        // different entity from here works.
        beside = cx.app().update(b, [](Counter& other, ui::Context<Counter>&) { other.value = 3; });
        c.value += 1;
    }));
    EXPECT_EQ(*inner, tl::unexpected(ui::EntityError::Busy));
    EXPECT_TRUE(beside->has_value());
    EXPECT_EQ(app.read(a).value, 3);
    EXPECT_EQ(app.read(b).value, 3);
}

TEST(EntitiesDeathTest, ReadingAnEntityInsideItsOwnUpdateIsAProgrammingError) {
    Headless h;
    auto a = h.app->new_entity<Counter>([](ui::Context<Counter>&) { return Counter{}; });
    // The statement runs in a child process, which must die with a matching message on its error
    // output. A nested `update` can hand back Busy, but `read` is used as a plain reference here,
    // so its misuse ends the process.
    EXPECT_DEATH((void)h.app->update(a, [](Counter&, ui::Context<Counter>& cx) { (void)cx.app().read(cx.entity()); }),
                 "read inside its own update");
}

// Updates its entity whenever a window changes: refused inside that entity's own update.
struct Follower : ui::AppObserver {
    // A strong handle: the entity lives at least as long as this observer.
    ui::Entity<Counter> entity;
    std::vector<std::string> heard;
    explicit Follower(ui::Entity<Counter> entity) : entity(std::move(entity)) {}
    void window_changed(ui::App& app, ui::ViewId view) override {
        // The result of the update is the probe. "refused" in the list would mean the window event
        // was delivered while the entity was still being updated.
        auto updated = app.update(entity, [](Counter& c, ui::Context<Counter>&) { ++c.value; });
        heard.push_back(fmt::format("window {} {}", view, updated ? "followed" : "refused"));
    }
    bool view_close_requested(ui::App&, ui::ViewId view) override {
        heard.push_back(fmt::format("close {}", view));
        return true;
    }
};

TEST(Shell, AViewEventEmittedInsideAnUpdateReachesTheObserversAfterItInOrder) {
    // As a native toolkit does: a call made from an update emits unmap or focus-out at once.
    Headless h;
    auto& app = *h.app;
    auto entity = app.new_entity<Counter>([](ui::Context<Counter>&) { return Counter{}; });
    auto follower = std::make_shared<Follower>(entity);
    app.add_observer(follower);
    std::vector<bool> answers;
    ASSERT_TRUE(app.update(entity, [&](Counter&, ui::Context<Counter>&) {
        // Three events in one update, with a question in the middle, so that the list shows both
        // the delay and the kept order.
        h.embedder.shell()->view_event(ui::WindowChanged{1});
        h.embedder.shell()->view_event(ui::CloseRequested{2}, [&](bool handled) { answers.push_back(handled); });
        h.embedder.shell()->view_event(ui::WindowChanged{3});
    }));
    // Leaving the update is not enough for delivery; the events wait until the loop runs in
    // `settle`.
    EXPECT_TRUE(follower->heard.empty());
    h.settle();
    EXPECT_EQ(follower->heard, (std::vector<std::string>{"window 1 followed", "close 2", "window 3 followed"}));
    EXPECT_EQ(answers, std::vector<bool>{true});
    // Windows 1 and 3 add one each, and the close request leaves the count alone.
    EXPECT_EQ(app.read(entity).value, 2);

    // Outside any update it is delivered at once, and a question is answered at once.
    h.embedder.shell()->view_event(ui::CloseRequested{4}, [&](bool handled) { answers.push_back(handled); });
    EXPECT_EQ(answers, (std::vector<bool>{true, true}));
}

TEST(Entities, AWeakHandleFailsOnceTheEntityIsGone) {
    Headless h;
    auto& app = *h.app;
    auto destroyed = std::make_shared<int>(0);
    // The optional lets the test drop the only lasting strong handle at a moment of its choosing.
    std::optional<ui::Entity<Counter>> strong =
        app.new_entity<Counter>([&](ui::Context<Counter>&) { return Counter{7, destroyed}; });
    auto weak = strong->downgrade();
    auto id = strong->id();
    // The upgraded handle is a temporary that ends with this statement. Kept in a variable, it
    // would hold the entity alive past the reset below.
    ASSERT_TRUE(weak.upgrade().has_value());
    EXPECT_EQ(app.read(*weak.upgrade()).value, 7);

    strong.reset();
    // The value is destroyed as soon as the last strong handle goes, with no turn of the loop
    // needed.
    EXPECT_EQ(*destroyed, 1);
    EXPECT_FALSE(weak.upgrade().has_value());
    EXPECT_EQ(app.update(weak, [](Counter&, ui::Context<Counter>&) {}), tl::unexpected(ui::EntityError::Gone));
    EXPECT_EQ(h.app->to_async().update(weak, [](Counter&, ui::Context<Counter>&) {}),
              tl::unexpected(ui::EntityError::Gone));

    // The slot is used again, under a new generation: the old id names nothing.
    auto next = app.new_entity<Counter>([](ui::Context<Counter>&) { return Counter{}; });
    // Slots are recycled, so the slot number alone cannot tell two entities apart. The ids must
    // differ although their slots are equal.
    EXPECT_EQ(next.id().slot, id.slot);
    EXPECT_NE(next.id(), id);
    EXPECT_EQ(weak.id(), id);
}

// Hears another entity's events inside updates of its own.
struct Listener {
    // The subscription lives inside the listener's own state, so it ends with that state or when
    // the listener resets it.
    std::vector<std::string> heard;
    ui::Subscription moves;
};

TEST(Entities, EventsReachTheSubscribersOfTheirTypeUntilTheSubscriptionIsDropped) {
    Headless h;
    auto& app = *h.app;
    auto source = app.new_entity<Counter>([](ui::Context<Counter>&) { return Counter{}; });
    auto listener = app.new_entity<Listener>([&](ui::Context<Listener>& cx) {
        Listener state;
        // The handler gets the listener's state by mutable reference. It subscribes to Moved
        // alone, so the Renamed event emitted between the two moves does not appear in its list.
        state.moves = cx.subscribe<Moved>(source, [](Listener& self, ui::Context<Listener>&,
                                                     const ui::Entity<Counter>&, const Moved& moved) {
            self.heard.push_back("moved " + std::to_string(moved.by));
        });
        return state;
    });
    std::vector<std::string> names;
    auto renames = app.subscribe<Renamed>(
        source, [&](ui::App&, const ui::Entity<Counter>&, const Renamed& renamed) { names.push_back(renamed.name); });

    ASSERT_TRUE(app.update(source, [](Counter&, ui::Context<Counter>& cx) {
        cx.emit(Moved{1});
        cx.emit(Renamed{"x"});
        cx.emit(Moved{2});
    }));
    // Both events have arrived by the time the emitting update returned, in the order they were
    // emitted.
    EXPECT_EQ(app.read(listener).heard, (std::vector<std::string>{"moved 1", "moved 2"}));
    EXPECT_EQ(names, (std::vector<std::string>{"x"}));

    ASSERT_TRUE(app.update(listener, [](Listener& self, ui::Context<Listener>&) { self.moves.reset(); }));
    ASSERT_TRUE(app.update(source, [](Counter&, ui::Context<Counter>& cx) { cx.emit(Moved{3}); }));
    EXPECT_EQ(app.read(listener).heard.size(), 2u);
}

TEST(Entities, AnObserverMayUpdateWhatItObservesWithoutReentering) {
    Headless h;
    auto& app = *h.app;
    auto a = app.new_entity<Counter>([](ui::Context<Counter>&) { return Counter{}; });
    // Each notice counts up and notifies again until 3: a chain of updates, never nested.
    auto chain = app.observe(a, [](ui::App& app, const ui::Entity<Counter>& e) {
        // This succeeds only because the notice comes after the earlier update has ended; inside
        // it the answer would be Busy and the chain would stop.
        auto done = app.update(e, [](Counter& c, ui::Context<Counter>& cx) {
            // The first notice raises 0 to 1 and notifies, the second makes it 2 and notifies, the
            // third makes it 3 and stays quiet. Without the limit the chain would not end.
            if (++c.value < 3) cx.notify();
        });
        EXPECT_TRUE(done.has_value());
    });
    ASSERT_TRUE(app.update(a, [](Counter&, ui::Context<Counter>& cx) { cx.notify(); }));
    EXPECT_EQ(app.read(a).value, 3);
}

TEST(HandleStore, LendsEachObjectOnceAtATimeAndForgetsRemovedOnes) {
    Headless h;
    auto& store = h.app->handles();
    auto handle = store.insert(std::string("text"));
    EXPECT_EQ(store.with(handle, [](std::string& s) { return s.size(); }), 4u);

    auto nested = store.with(handle, [&](std::string& s) {
        // The outer borrow may change the object, while a second borrow of the same handle is
        // refused until this one ends.
        s += "!";
        EXPECT_EQ(store.with(handle, [](std::string&) {}), tl::unexpected(ui::EntityError::Busy));
        EXPECT_TRUE(store.remove(handle));  // takes effect when this borrow ends
        // The closure returns a copy of the string, so the result outlives the object that is
        // removed when the borrow ends.
        return s;
    });
    EXPECT_EQ(nested, "text!");
    EXPECT_FALSE(store.contains(handle));
    EXPECT_EQ(store.with(handle, [](std::string&) {}), tl::unexpected(ui::EntityError::Gone));

    auto next = store.insert(std::string("next"));
    EXPECT_EQ(next.slot, handle.slot);
    EXPECT_FALSE(store.contains(handle));  // a stale handle never names the new object
    EXPECT_EQ(store.size(), 1u);
}

TEST(HandlerSlots, EachSlotCallsItsLatestHandler) {
    Headless h;
    std::vector<std::string> heard;
    // The reference count tells who holds the handler: one reference is this variable, the other
    // the copy captured by the registered closure.
    auto first = std::make_shared<int>(0);
    h.app->on_menu_choice([first, &heard](ui::App&, std::uint32_t id) { heard.push_back("old " + std::to_string(id)); });
    EXPECT_EQ(first.use_count(), 2);
    h.app->on_menu_choice([&](ui::App&, std::uint32_t id) { heard.push_back("menu " + std::to_string(id)); });
    EXPECT_EQ(first.use_count(), 1);  // the handler before was released
    h.app->on_notification_activated([&](ui::App&, const ui::Activation& a) {
        // An activation may come without an action or a reply; a dash marks the missing one in the
        // list.
        heard.push_back("clicked " + a.id + " " + a.action.value_or("-") + " " + a.reply.value_or("-"));
    });
    h.app->on_open_request([&](ui::App&, const ui::OpenRequest& r) {
        heard.push_back("open " + std::to_string(r.files.size()) + " " + std::to_string(r.links.size()));
    });

    h.platform().menu_bar()->set_menu_bar({testing::item(4, "Four")});
    EXPECT_TRUE(h.desktop.choose_menu_item(4));
    h.desktop.click_notification({"n", "reply", "hi"});
    h.desktop.open({{ui::Pick::of_path("/a"), ui::Pick::of_url("https://b")}, {"https://c"}});
    EXPECT_TRUE(heard.empty());  // the desktop's news arrive on a later turn
    h.settle();
    EXPECT_EQ(heard, (std::vector<std::string>{"menu 4", "clicked n reply hi", "open 2 1"}));
}

// Answers the exit question when told to.
struct ExitAnswerer : ui::AppObserver {
    // One sender for each question not yet answered.
    std::vector<ui::OneShotSender<ui::AppExitResponse>> pending;
    int asked = 0;

    // The receiver is taken by value so that it lives in the coroutine's frame; a reference would
    // dangle once `app_exit_requested` returned.
    static ui::Future<ui::AppExitResponse> await_answer(ui::OneShotReceiver<ui::AppExitResponse> answer) {
        auto response = co_await answer;
        co_return response.value_or(ui::AppExitResponse::Exit);  // nobody left to object
    }
    std::optional<ui::Task<ui::AppExitResponse>> app_exit_requested(ui::App& app) override {
        ++asked;
        auto [sender, receiver] = ui::one_shot<ui::AppExitResponse>();
        pending.push_back(std::move(sender));
        return app.spawn(await_answer(std::move(receiver)));
    }
    void answer(ui::AppExitResponse response) {
        // The list is emptied before the first send, so a later question starts with a fresh list
        // and no sender is used twice.
        for (auto& sender : std::exchange(pending, {})) std::move(sender).send(response);
    }
};

TEST(ExitRequests, TheApplicationWaitsForEveryAnswerAndExitsOnlyIfNoneCancels) {
    Headless h;
    auto agrees = std::make_shared<ExitAnswerer>();
    auto objects = std::make_shared<ExitAnswerer>();
    auto silent = std::make_shared<testing::Recorder>();  // has nothing to say about exiting
    h.app->add_observer(agrees);
    h.app->add_observer(objects);
    h.app->add_observer(silent);

    h.desktop.quit();
    h.settle();
    EXPECT_EQ(agrees->asked, 1);
    EXPECT_EQ(objects->asked, 1);
    // One agreement settles nothing while another observer still has a question open. The Recorder
    // gave no task, so nobody waits for it.
    agrees->answer(ui::AppExitResponse::Exit);
    h.settle();
    EXPECT_FALSE(h.embedder.quitting());  // still waiting for the second answer
    objects->answer(ui::AppExitResponse::Cancel);
    h.settle();
    EXPECT_FALSE(h.embedder.quitting());
    ASSERT_EQ(h.desktop.answers().size(), 1u);
    EXPECT_FALSE(h.desktop.answers()[0].handled);

    // A cancelled exit leaves no trace: quitting again asks both observers anew, and this time
    // both agree.
    h.desktop.quit();
    h.settle();
    agrees->answer(ui::AppExitResponse::Exit);
    objects->answer(ui::AppExitResponse::Exit);
    h.settle();
    EXPECT_TRUE(h.embedder.quitting());
    EXPECT_TRUE(h.desktop.answers()[1].handled);
}

TEST(ExitRequests, WithoutObjectionsTheApplicationExitsAndADroppedAnswerCountsAsExit) {
    Headless h;
    auto answerer = std::make_shared<ExitAnswerer>();
    h.app->add_observer(answerer);
    h.desktop.quit();
    h.settle();
    // Destroying the sender wakes the waiting coroutine with an empty response, which `value_or`
    // turns into Exit.
    answerer->pending.clear();  // its reply slot goes unanswered
    h.settle();
    EXPECT_TRUE(h.embedder.quitting());
}

}  // namespace
}  // namespace headless
