// The widget tree: rebuilds driven by entities, keyed states, the window scope, the views' trees
// coming and going, and close requests.

#include <gtest/gtest.h>

#include "ui/basic_widgets.h"
#include "widget_fixture.h"

namespace ui {
namespace {

using testing::Build;
using testing::Desk;
using testing::Journal;
using testing::Probe;
using Lines = std::vector<std::string>;

struct Counter {
    int value = 0;
};

Entity<Counter> counter(App& app, int value = 0) {
    return app.new_entity<Counter>([value](Context<Counter>&) { return Counter{value}; });
}

void bump(App& app, const Entity<Counter>& entity, bool notify = true) {
    ASSERT_TRUE(app.update(entity, [notify](Counter& c, Context<Counter>& cx) {
        ++c.value;
        if (notify) cx.notify();
    }));
}

TEST(Tree, NotifyRebuildsExactlyTheViewsWhoseBuildersReadTheEntity) {
    Desk desk;
    auto first = counter(*desk.app);
    auto second = counter(*desk.app);
    auto reads_first = std::make_shared<bool>(true);
    std::map<ViewId, int> builds;
    std::map<ViewId, int> seen;
    ViewId view_a = 0;
    desk.show([&](BuildContext& cx, const std::shared_ptr<View>& view) -> AnyWidget {
        ++builds[view->id()];
        if (view->id() == view_a) {
            if (*reads_first) seen[view->id()] = cx.read(first).value;
        } else {
            seen[view->id()] = cx.read(second).value;
        }
        return SizedBox::expand();
    });
    // The first window's view is the first the desktop numbers.
    view_a = 1;
    ASSERT_EQ(desk.open_window(), view_a);
    ViewId view_b = desk.open_window();
    auto before = builds;

    bump(*desk.app, first);
    desk.settle();
    EXPECT_EQ(builds[view_a], before[view_a] + 1);
    EXPECT_EQ(builds[view_b], before[view_b]);
    EXPECT_EQ(seen[view_a], 1);

    bump(*desk.app, second, false);  // changed without notice: nobody rebuilds
    desk.settle();
    EXPECT_EQ(builds[view_b], before[view_b]);
    bump(*desk.app, second);
    desk.settle();
    EXPECT_EQ(builds[view_a], before[view_a] + 1);
    EXPECT_EQ(builds[view_b], before[view_b] + 1);
    EXPECT_EQ(seen[view_b], 2);

    // A view that comes builds itself only.
    before = builds;
    ViewId view_c = desk.open_window();
    EXPECT_EQ(builds[view_a], before[view_a]);
    EXPECT_EQ(builds[view_b], before[view_b]);
    EXPECT_EQ(builds[view_c], 1);

    // A builder that stops reading an entity stops hearing it.
    *reads_first = false;
    bump(*desk.app, first);
    desk.settle();
    int after_last_read = builds[view_a];
    bump(*desk.app, first);
    desk.settle();
    EXPECT_EQ(builds[view_a], after_last_read);
}

// A change of one view's part of an entity rebuilds that view alone, however many read other
// parts; a change of the whole rebuilds them all, and a reader of the whole hears every part.
TEST(Tree, NotifyingAPartRebuildsOnlyTheViewsThatReadThatPart) {
    Desk desk;
    auto shared = counter(*desk.app);
    std::map<ViewId, int> builds;
    ViewId reads_whole = 0;
    desk.show([&](BuildContext& cx, const std::shared_ptr<View>& view) -> AnyWidget {
        ++builds[view->id()];
        if (view->id() == reads_whole) {
            (void)cx.read(shared);
        } else {
            (void)cx.read_part(shared, view->id());
        }
        return SizedBox::expand();
    });
    std::vector<ViewId> views;
    for (int i = 0; i < 4; ++i) views.push_back(desk.open_window());
    reads_whole = views[3];
    auto notify_part = [&](ViewId part) {
        ASSERT_TRUE(desk.app->update(shared, [part](Counter&, Context<Counter>& cx) { cx.notify_part(part); }));
        desk.settle();
    };
    bump(*desk.app, shared);  // the whole: the last view now reads the whole
    desk.settle();
    auto before = builds;

    notify_part(views[1]);
    EXPECT_EQ(builds[views[0]], before[views[0]]);
    EXPECT_EQ(builds[views[1]], before[views[1]] + 1);
    EXPECT_EQ(builds[views[2]], before[views[2]]);
    EXPECT_EQ(builds[views[3]], before[views[3]] + 1);

    notify_part(12345);  // a part nobody reads
    EXPECT_EQ(builds[views[0]], before[views[0]]);
    EXPECT_EQ(builds[views[3]], before[views[3]] + 2);

    bump(*desk.app, shared);
    desk.settle();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(builds[views[i]], before[views[i]] + (i == 1 ? 2 : 1)) << i;
}

// A state keyed by the entity's value: the same key keeps the state, another one replaces it.
TEST(Tree, AKeyedStateLivesAcrossRebuildsAndANewKeyGetsANewOneAfterTheOldIsDisposed) {
    Desk desk;
    auto journal = std::make_shared<Journal>();
    auto key = counter(*desk.app, 7);
    auto same_key = counter(*desk.app);
    desk.show([&](BuildContext& cx, const std::shared_ptr<View>&) -> AnyWidget {
        (void)cx.read(same_key);
        auto inner = Probe::make({.name = "inner", .journal = journal});
        return Probe::make({.name = "outer", .journal = journal, .key = Key::value(cx.read(key).value), .child = inner});
    });
    desk.open_window();
    EXPECT_EQ(journal->take(), (Lines{"init outer #1", "dependencies outer #1", "build outer #1", "init inner #2",
                                      "dependencies inner #2", "build inner #2"}));

    bump(*desk.app, same_key);
    desk.settle();
    EXPECT_EQ(journal->take(), (Lines{"update outer #1", "build outer #1", "update inner #2", "build inner #2"}));

    bump(*desk.app, key);
    desk.settle();
    EXPECT_EQ(journal->take(), (Lines{"dispose inner #2", "dispose outer #1", "init outer #3", "dependencies outer #3",
                                      "build outer #3", "init inner #4", "dependencies inner #4", "build inner #4"}));
}

TEST(Tree, DependenciesChangeAtInsertionAndAtEachChangeOfTheWindowScope) {
    Desk desk;
    auto journal = std::make_shared<Journal>();
    auto unrelated = counter(*desk.app);
    std::vector<Frame> frames;
    desk.show([&](BuildContext& cx, const std::shared_ptr<View>&) -> AnyWidget {
        (void)cx.read(unrelated);
        return Probe::make({.name = "watcher", .journal = journal, .on_dependencies = [&](BuildContext& cx, Journal&) {
                                const auto* window = WindowScope::of(cx);
                                ASSERT_NE(window, nullptr);
                                frames.push_back(window->frame);
                            }});
    });
    WindowConfig config;
    config.position = Point{10, 20};
    config.size = {300, 200};
    ViewId view = desk.open_window(config);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames.back(), (Frame{10, 20, 310, 220}));

    desk.desktop.move(view, 50, 60);
    desk.settle();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames.back(), (Frame{50, 60, 350, 260}));
    desk.desktop.minimize(view, true);
    desk.settle();
    EXPECT_EQ(frames.size(), 3u);

    // A rebuild for another reason is no change of the scope.
    journal->take();
    bump(*desk.app, unrelated);
    desk.settle();
    EXPECT_EQ(journal->take(), (Lines{"update watcher #1", "build watcher #1"}));
    EXPECT_EQ(frames.size(), 3u);
}

TEST(Tree, AStateOutsideEveryWindowIsToldOfItsDependenciesOnlyAtInsertion) {
    Desk desk;
    auto journal = std::make_shared<Journal>();
    int scopes_seen = 0;
    mount_root_widget(*desk.app, Probe::make({.name = "alone", .journal = journal, .on_dependencies = [&](BuildContext& cx, Journal&) {
                                                  if (WindowScope::of(cx) != nullptr) ++scopes_seen;
                                              }}));
    ViewId view = desk.open_window();
    desk.desktop.move(view, 300, 300);
    desk.desktop.minimize(view, true);
    desk.settle();
    EXPECT_EQ(journal->take(), (Lines{"init alone #1", "dependencies alone #1", "build alone #1"}));
    EXPECT_EQ(scopes_seen, 0);
    EXPECT_FALSE(journal->place("alone")->view_id().has_value());
    EXPECT_FALSE(journal->place("alone")->size().has_value());
}

TEST(Tree, AViewThatGoesTakesItsTreeAndACloseRequestReachesTheHandler) {
    Desk desk;
    auto journal = std::make_shared<Journal>();
    std::vector<ViewId> asked;
    bool keep = true;
    desk.show(
        [&](BuildContext&, const std::shared_ptr<View>& view) -> AnyWidget {
            return Probe::make({.name = fmt::format("view {}", view->id()), .journal = journal});
        },
        [&](App&, ViewId view) {
            asked.push_back(view);
            return keep;
        });
    ViewId first = desk.open_window();
    ViewId second = desk.open_window();
    journal->take();

    desk.desktop.close(first);  // handled: the window stays
    desk.settle();
    EXPECT_EQ(asked, (std::vector<ViewId>{first}));
    EXPECT_EQ(desk.desktop.views(), (std::vector<ViewId>{first, second}));
    EXPECT_TRUE(journal->take().empty());

    keep = false;
    desk.desktop.close(first);
    desk.settle();
    EXPECT_EQ(desk.desktop.views(), (std::vector<ViewId>{second}));
    EXPECT_EQ(journal->take(), (Lines{"dispose view 1 #1"}));
    EXPECT_FALSE(journal->place("view 1"));  // the element itself is gone

    desk.desktop.remove_view(second);
    desk.settle();
    EXPECT_EQ(journal->take(), (Lines{"dispose view 2 #2"}));
}

TEST(Tree, WhatABuildAsksForIsBuiltInTheSamePass) {
    Desk desk;
    auto source = counter(*desk.app);
    auto mirror = counter(*desk.app);
    std::map<ViewId, int> shown;
    desk.show([&](BuildContext& cx, const std::shared_ptr<View>& view) -> AnyWidget {
        if (view->id() == 1) {
            int value = cx.read(source).value;
            // Copies the source into the mirror, which the other view reads.
            (void)cx.app().update(mirror, [value](Counter& c, Context<Counter>& mcx) {
                if (c.value != value) {
                    c.value = value;
                    mcx.notify();
                }
            });
            shown[1] = value;
        } else {
            shown[view->id()] = cx.read(mirror).value;
        }
        return nullptr;
    });
    desk.open_window();
    desk.open_window();
    bump(*desk.app, source);
    // Input meets the tree as it stands: the one pass before it builds the first view and then
    // the second, whose entity the first one's build changed, without another turn of the loop.
    desk.embedder.shell()->pointer_event(desk.mouse(1, PointerEventKind::Hover, {1, 1}));
    EXPECT_EQ(shown[1], 1);
    EXPECT_EQ(shown[2], 1);
}

// A state that asks for itself while building is built once, not without end.
TEST(Tree, AStateAskingForItselfWhileBuildingIsBuiltOnce) {
    struct Restless final : StatefulWidget {
        explicit Restless(int* builds) : builds(builds) {}
        struct S final : State<Restless> {
            AnyWidget build(BuildContext&) override {
                ++*widget().builds;
                mark_needs_build();
                return nullptr;
            }
        };
        std::unique_ptr<StateBase> create_state() const override { return std::make_unique<S>(); }
        int* builds;
    };
    Desk desk;
    int builds = 0;
    desk.show([&](BuildContext&, const std::shared_ptr<View>&) -> AnyWidget { return std::make_shared<Restless>(&builds); });
    desk.open_window();
    EXPECT_EQ(builds, 1);
}

}  // namespace
}  // namespace ui
