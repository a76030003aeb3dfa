#include "utility/objects/persistent_object.h"

#include <gtest/gtest.h>

#include <string>

#include "support/record_bytes.h"
#include "utility/objects/reference_map.h"

namespace kvr {
namespace {

using test::archive_over;
using test::bytes_of;
using test::growable_archive;

TEST(PersistentObject, KindsOfTheBases) {
    const PersistentObject object;
    EXPECT_EQ(object.type_id(), 0x2eb43c77u);
    EXPECT_TRUE(object.is_kind_of(0x2eb43c77));
    EXPECT_TRUE(object.is_kind_of(0x63be3013));
    EXPECT_FALSE(object.is_kind_of(0));
    EXPECT_FALSE(object.is_kind_of(0x74f7363f));
    EXPECT_EQ(object.clone(), nullptr);
    EXPECT_TRUE(object.name().empty());
}

TEST(PersistentObject, TheNameRecordIsZeroTerminatedText) {
    struct Case {
        std::string record;
        std::string name;
        std::int64_t read;
    };
    const Case cases[] = {
        {std::string(1, '\0'), "", 1},
        {std::string("Bone01\0rest", 11), "Bone01", 7},
        {"cut", "cut", 3},  // a section that ends inside the name
    };
    for (const Case& c : cases) {
        PersistentObject object;
        ReferenceMap references;
        Archive in = archive_over(c.record);
        object.load(in, references);
        EXPECT_EQ(object.name().text(), c.name);
        EXPECT_EQ(in.position(), c.read) << c.name;
        Archive out = growable_archive();
        object.save(out, references);
        EXPECT_EQ(bytes_of(out), c.name + std::string(1, '\0'));
    }
}

}  // namespace
}  // namespace kvr
