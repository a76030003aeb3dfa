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
