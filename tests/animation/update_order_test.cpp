#include "animation/update_order.h"

#include <gtest/gtest.h>

#include <deque>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "animation/animatable.h"
#include "animation/controller.h"

namespace kvr {
namespace {

// An object that names what it waits for and what follows it.
class Node : public Animatable {
public:
    explicit Node(std::string label_) : label(std::move(label_)) {}
    void add_dependencies(std::vector<Animatable*>& list) const override {
        Animatable::add_dependencies(list);
        list.insert(list.end(), waits_for.begin(), waits_for.end());
    }
    void add_extra_dependencies(std::vector<Animatable*>& list) const override {
        list.insert(list.end(), followers.begin(), followers.end());
    }
    std::string label;
    std::vector<Animatable*> waits_for;
    std::vector<Animatable*> followers;
};

// A controller that reads another object, as a look-at controller does.
class Follow : public FloatController {
public:
    explicit Follow(Animatable* target_) : target(target_) {}
    void evaluate(const float&, float*) const override {}
    void add_dependencies(std::vector<Animatable*>& list) const override { list.push_back(target); }
    std::ostream& write_text(std::ostream& out) const override { return out; }
    int memory_size() const override { return 0; }
    Animatable* target;
};

std::string sorted(std::vector<Node*> range) {
    std::vector<Animatable*> objects(range.begin(), range.end());
    sort_animatables(objects.data(), objects.data() + objects.size());
    std::string labels;
    for (const Animatable* a : objects) labels += static_cast<const Node*>(a)->label;
    return labels;
}

TEST(UpdateOrder, DependenciesComeFirst) {
    std::deque<Node> nodes;
    const auto node = [&](const char* label) { return &nodes.emplace_back(label); };
    Node* parent = node("P");
    Node* child = node("c");
    child->waits_for = {parent};
    EXPECT_EQ(sorted({child, parent}), "Pc");
    EXPECT_EQ(sorted({parent, child}), "Pc");

    Node* a = node("a");
    Node* b = node("b");
    EXPECT_EQ(sorted({b, child, a, parent}), "baPc") << "objects that wait for nothing keep their order";

    Node* outside = node("o");
    Node* x = node("x");
    x->waits_for = {outside};
    EXPECT_EQ(sorted({x, a}), "xa") << "a dependency outside the range does not count";

    // A body moves its owner: the owner follows the body.
    Node* owner = node("O");
    Node* body = node("B");
    body->followers = {owner};
    EXPECT_EQ(sorted({owner, body}), "BO");

    // A channel whose controller reads another object.
    Node* aimed = node("A");
    Node* target = node("T");
    Follow follow(target);
    aimed->set_controller(2, &follow);
    EXPECT_EQ(sorted({aimed, target}), "TA");
    aimed->set_controller(2, nullptr);
    EXPECT_EQ(sorted({aimed, target}), "AT");

    // Chains and several waiters.
    Node* g = node("g");
    Node* h = node("h");
    Node* i = node("i");
    i->waits_for = {h, g};
    h->waits_for = {g};
    EXPECT_EQ(sorted({i, h, g, a}), "gahi");
}

// Cycles are broken by list position: the same list gives the same order
// whichever object lies at the lower address.
TEST(UpdateOrder, CyclesBreakAtTheFirstRemainingListPosition) {
    std::deque<Node> nodes;
    Node* low = &nodes.emplace_back("L");
    Node* high = &nodes.emplace_back("H");
    ASSERT_LT(low, high);
    low->waits_for = {high};
    high->waits_for = {low};
    EXPECT_EQ(sorted({high, low}), "HL");
    EXPECT_EQ(sorted({low, high}), "LH");

    Node* self = &nodes.emplace_back("s");
    self->waits_for = {self};
    EXPECT_EQ(sorted({self, low}), "Ls") << "an object waiting for itself still gets its place";

    // A cycle a <-> b with c waiting for a and d free: d first, then the
    // first remaining position, c.
    Node* a = &nodes.emplace_back("a");
    Node* b = &nodes.emplace_back("b");
    Node* c = &nodes.emplace_back("c");
    Node* d = &nodes.emplace_back("d");
    a->waits_for = {b};
    b->waits_for = {a};
    c->waits_for = {a};
    EXPECT_EQ(sorted({c, a, b, d}), "dcab");
    EXPECT_EQ(sorted({b, a, c, d}), "dbac");

    Node* twice = &nodes.emplace_back("t");
    EXPECT_EQ(sorted({twice, d, twice}), "tdt");
    EXPECT_EQ(sorted({}), "");
}

}  // namespace
}  // namespace kvr
