#include "render/renderable.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "render/lighting.h"

namespace kvr {
namespace {

struct Plain : Renderable {
    void render(RenderDevice*) override {}
};

struct Listener : EventSubscriber {
    std::string name;
    std::string* log;
    EventPublisher* adds_to = nullptr;
    EventSubscriber* added = nullptr;
    EventSubscriber* removes = nullptr;
    Listener(std::string n, std::string* l) : name(std::move(n)), log(l) {}
    void notify(EventPublisher& publisher, std::int32_t code) override {
        *log += name + std::to_string(code) + " ";
        if (removes != nullptr) {
            publisher.remove_subscriber(removes);
            removes = nullptr;
        }
        if (adds_to == nullptr) return;
        adds_to->add_subscriber(added);
        adds_to = nullptr;
    }
};

// A subscriber that removes itself, or one told before it, while it is
// told: every other subscriber is still told once, and the list ends as
// the removals would have left it (the last entry in each gap).
TEST(Renderable, ASubscriberRemovedWhileTheyAreToldSkipsNoOther) {
    for (const bool itself : {true, false}) {
        std::string log;
        Listener a("a", &log), b("b", &log), c("c", &log), d("d", &log);
        Plain drawn;
        for (Listener* l : {&a, &b, &c, &d}) drawn.add_subscriber(l);
        if (itself) {
            a.removes = &a;
        } else {
            c.removes = &a;
        }
        drawn.publish(0);
        EXPECT_EQ(log, "a0 b0 c0 d0 ") << itself;
        EXPECT_EQ(drawn.subscribers(), (std::vector<EventSubscriber*>{&d, &b, &c})) << itself;
        EXPECT_EQ(drawn.transform_listeners(), 3u) << itself;
    }
}

TEST(Renderable, PublishesInListOrderAndReachesLateSubscribers) {
    std::string log;
    Listener a("a", &log), b("b", &log), c("c", &log), late("late", &log);
    Plain drawn;
    EXPECT_TRUE(drawn.visible);
    EXPECT_TRUE(drawn.is_kind_of(0x22e21827));
    EXPECT_TRUE(drawn.is_kind_of(0x01392443));
    EXPECT_FALSE(drawn.is_kind_of(0));
    EXPECT_EQ(drawn.type_id(), 0x22e21827u);

    drawn.add_subscriber(&a);
    drawn.add_subscriber(&b);
    drawn.add_subscriber(&c);
    a.adds_to = &drawn;
    a.added = &late;
    drawn.publish(2);
    EXPECT_EQ(log, "a2 b2 c2 late2 ");

    // Removing swaps the last entry into the gap.
    drawn.remove_subscriber(&a);
    drawn.remove_subscriber(&a);
    EXPECT_EQ(drawn.subscribers(), (std::vector<EventSubscriber*>{&late, &b, &c}));

    const Plain copy = drawn;
    EXPECT_EQ(copy.subscribers(), drawn.subscribers());
}

// Event 1 comes for every animated move: it skips publishers whose
// subscribers all ignore it, and only those, through adds, removals,
// replacements and copies.
TEST(Renderable, TransformEventReachesOnlyPublishersWithAListener) {
    std::string log;
    Listener hears("h", &log), other("o", &log);
    struct DeafListener : EventSubscriber {
        std::string* log;
        explicit DeafListener(std::string* l) : EventSubscriber(false), log(l) {}
        void notify(EventPublisher&, std::int32_t code) override { *log += "d" + std::to_string(code) + " "; }
    } deaf(&log), deaf2(&log);
    Plain drawn;
    drawn.add_subscriber(&deaf);
    drawn.publish(1);
    drawn.publish(0);
    EXPECT_EQ(log, "d0 ");

    log.clear();
    drawn.add_subscriber(&hears);
    drawn.publish(1);
    EXPECT_EQ(log, "d1 h1 ");  // with a listener, everyone is told, in order

    log.clear();
    drawn.replace_subscriber(&hears, &deaf2);
    drawn.publish(1);
    EXPECT_EQ(log, "");
    drawn.replace_subscriber(&deaf2, &other);
    const Plain copy = drawn;
    drawn.remove_subscriber(&other);
    drawn.publish(1);
    EXPECT_EQ(log, "");
    Plain copied = copy;
    copied.publish(1);
    EXPECT_EQ(log, "d1 o1 ");
}

// A lighting environment that only has to be told apart.
struct Environment : AmbientCubeBlend {
    const float* update() override { return nullptr; }
    std::int32_t light_count(bool) const override { return 0; }
    const LightDescription* light(std::int32_t, bool) const override { return nullptr; }
};

TEST(Renderable, RenderValueStaysWithTheObjectItWasGiven) {
    Environment lights;
    Plain drawn;
    EXPECT_EQ(drawn.render_value(), nullptr);
    drawn.set_render_value(&lights);
    drawn.visible = false;

    const Plain copy = drawn;  // a copy is lit afresh
    EXPECT_EQ(copy.render_value(), nullptr);
    EXPECT_FALSE(copy.visible);

    Plain assigned;
    assigned = drawn;  // assignment takes it along
    EXPECT_EQ(assigned.render_value(), &lights);
    EXPECT_FALSE(assigned.visible);
}

}  // namespace
}  // namespace kvr
