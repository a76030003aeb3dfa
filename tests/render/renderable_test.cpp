#include "render/renderable.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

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
    Listener(std::string n, std::string* l) : name(std::move(n)), log(l) {}
    void notify(EventPublisher&, std::int32_t code) override {
        *log += name + std::to_string(code) + " ";
        if (adds_to == nullptr) return;
        adds_to->add_subscriber(added);
        adds_to = nullptr;
    }
};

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

}  // namespace
}  // namespace kvr
