#include "script/shared_names.h"

#include <gtest/gtest.h>

#include <set>

namespace kvr::script {
namespace {

TEST(SharedNames, EachConstantIsItsInternedName) {
    const SharedNames& names = shared_names();
    EXPECT_EQ(&names, &shared_names());
    std::set<std::int32_t> ids;
#define TORVAN_CHECK_SHARED_NAME(field, spelling)           \
    EXPECT_EQ(names.field, idstring(spelling)) << spelling; \
    EXPECT_EQ(names.field.text(), spelling);                \
    ids.insert(names.field.id());
    TORVAN_SHARED_NAMES(TORVAN_CHECK_SHARED_NAME)
#undef TORVAN_CHECK_SHARED_NAME
    EXPECT_EQ(ids.size(), 120u);
    EXPECT_EQ(names.default_.text(), "default");
    EXPECT_NE(names.Sprite, idstring("sprite"));
    EXPECT_EQ(names.spawn_rate, idstring("spawn_rate"));
}

}  // namespace
}  // namespace kvr::script
