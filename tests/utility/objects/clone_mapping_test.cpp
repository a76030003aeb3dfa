#include "utility/objects/clone_mapping.h"

#include <gtest/gtest.h>

#include <vector>

#include "utility/system/error.h"

namespace kvr {
namespace {

// Names the objects it must be cloned with.
class Part : public Clonable {
public:
    void add_clone_dependencies(CloneSet& set) override {
        ++asked;
        for (Part* p : needs) set.add(p);
    }
    std::vector<Part*> needs;
    int asked = 0;
};

TEST(CloneSet, ClosesOverDependenciesInTheOrderAdded) {
    Part a, b, c, d;
    a.needs = {&b, nullptr, &c};
    b.needs = {&a};  // a cycle
    c.needs = {&c};
    CloneSet set;
    set.add(&d);
    set.add(&a);
    set.add(&b);
    set.add(nullptr);
    EXPECT_EQ(set.objects(), (std::vector<Clonable*>{&d, &a, &b, &c}));
    for (const Part* p : {&a, &b, &c, &d}) EXPECT_EQ(p->asked, 1);
    EXPECT_TRUE(set.contains(&c));
}

// An archive can hold a hierarchy far deeper than the stack allows calls;
// the order stays that of a depth-first walk.
TEST(CloneSet, AVeryDeepChainIsGatheredInOrder) {
    constexpr std::size_t depth = 300'000;
    std::vector<Part> chain(depth);
    for (std::size_t i = 0; i + 1 < depth; ++i) chain[i].needs = {&chain[i + 1], &chain[0]};
    CloneSet set;
    set.add(&chain[0]);
    ASSERT_EQ(set.objects().size(), depth);
    for (std::size_t i = 0; i < depth; ++i) ASSERT_EQ(set.objects()[i], &chain[i]);
    EXPECT_EQ(chain[depth - 1].asked, 1);

    // A tree: each object's dependencies with their own, before its next.
    Part a, b, c, d, e;
    a.needs = {&b, &d};
    b.needs = {&c};
    d.needs = {&e, &b};
    CloneSet tree;
    tree.add(&a);
    EXPECT_EQ(tree.objects(), (std::vector<Clonable*>{&a, &b, &c, &d, &e}));
}

TEST(CloneMapping, MapsToCounterparts) {
    Part source, copy, shared, stranger;
    CloneMapping mapping;
    mapping.set_counterpart(&source, &copy);
    mapping.set_counterpart(&shared, &shared);
    EXPECT_EQ(mapping.map_reference(&source), &copy);
    EXPECT_EQ(mapping.map_reference(&shared), &shared);
    EXPECT_EQ(mapping.map_reference(static_cast<Part*>(nullptr)), nullptr);
    EXPECT_EQ(mapping.entries().size(), 2u);
    try {
        mapping.map_reference(&stranger);
        ADD_FAILURE() << "mapped";
    } catch (const ErrorWithCStack& e) {
        EXPECT_STREQ(e.what(), "[Torvan:CloneMapping] Reference patching failed.");
    }
}

}  // namespace
}  // namespace kvr
