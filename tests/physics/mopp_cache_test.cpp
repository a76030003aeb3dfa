#include "physics/mopp_cache.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/rigid_body/kit_mopp.h"
#include "platform/rigid_body/kit_shapes.h"
#include "platform/rigid_body/kit_world.h"
#include "utility/files/file_stamp.h"
#include "utility/text/idstring.h"
#include "xml/xml_file_support.h"

namespace kvr {
namespace {

using rigid_body::MoppCode;
using rigid_body::TriangleMeshShape;
using rigid_body::Vector4;

// A flat grid of n x n quads, 1 m each, centred on the origin at height z.
TriangleMeshShape* grid(int n, float z) {
    std::vector<Vector4> vertices;
    std::vector<std::int32_t> triangles;
    for (int j = 0; j <= n; ++j) {
        for (int i = 0; i <= n; ++i) vertices.push_back({i - n / 2.0f, j - n / 2.0f, z, 0.0f});
    }
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
            const int v = j * (n + 1) + i;
            triangles.insert(triangles.end(), {v, v + 1, v + n + 2, v, v + n + 2, v + n + 1});
        }
    }
    return TriangleMeshShape::create(vertices, triangles, {1, 1, 1, 0}, 0.0f);
}

struct CacheWritingOn {
    ~CacheWritingOn() { set_mopp_cache_writing(true); }
};

class MoppCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        rigid_body::start();
        files.data.write("models/crate.xml", "<model/>");
        files.set_time("models/crate.xml", 0);
        mesh = grid(4, 0.0f);
    }
    void TearDown() override {
        rigid_body::release(mesh);
        rigid_body::stop();
    }

    // Loads through a fresh request; answers whether the cache was used.
    bool load(std::vector<std::uint8_t>* bytes = nullptr) {
        MoppCache request("models/crate.xml", "box01", mesh);
        MoppCode* code = request.load_or_build();
        EXPECT_NE(code, nullptr);
        if (code != nullptr && bytes != nullptr) *bytes = code->bytes();
        rigid_body::release(code);
        return request.used_cache();
    }
    std::string cache_bytes() const {
        std::ifstream in(files.data.path("models/crate.box01.mopp"), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    test::XMLFiles files;
    TriangleMeshShape* mesh = nullptr;
};

TEST_F(MoppCacheTest, CachePathRule) {
    EXPECT_EQ(MoppCache::cache_path_for("models\\crate.xml", "box01"), "models\\crate.box01.mopp");
    EXPECT_EQ(MoppCache::cache_path_for("levels\\v1.2\\map.xml", "m"), "levels\\v1.m.mopp")
        << "the first dot";
    const std::string thirty(30, 'x');
    EXPECT_EQ(MoppCache::cache_path_for("a.xml", thirty), "a." + thirty + ".mopp");
    const std::string long_id = std::string(20, 'y') + "0123456789z";
    char hash[16];
    std::snprintf(hash, sizeof hash, "%x", script::idstring_table::hash_name(long_id));
    EXPECT_EQ(MoppCache::cache_path_for("a.xml", long_id),
              "a." + std::string(20, 'y') + "_" + hash + ".mopp");
    // Names of caches already on disk: a hash that comes out negative, and a
    // byte above 127 taken as signed.
    EXPECT_EQ(MoppCache::cache_path_for("a.xml", long_id), "a." + std::string(20, 'y') + "_731c8512.mopp");
    EXPECT_EQ(MoppCache::cache_path_for("a.xml", "door_frame_left_upper_hinge_01\xe9"),
              "a.door_frame_left_uppe_18a95023.mopp");
    EXPECT_EQ(script::idstring_table::hash_name(""), 0u);
    EXPECT_EQ(script::idstring_table::hash_name("a"), 100u);
    MoppCache request("models/crate.xml", "box01", mesh);
    EXPECT_EQ(request.cache_file_name(), "models\\crate.box01.mopp");
}

// Reused while the source is the one it was built from, whatever the times
// say: an update unpacked with its archive's times gives a changed source a
// time before its cache's.
TEST_F(MoppCacheTest, ReusedWhileTheSourceIsAsBuiltFrom) {
    std::vector<std::uint8_t> built;
    EXPECT_FALSE(load(&built));
    ASSERT_TRUE(files.exists("models/crate.box01.mopp"));
    for (const auto& entry : std::filesystem::directory_iterator(files.data.path("models")))
        EXPECT_FALSE(entry.path().string().ends_with(".partial")) << entry.path();
    const std::string written = cache_bytes();
    EXPECT_EQ(written.size(), 20 + built.size() + file_stamp_bytes);

    files.set_time("models/crate.box01.mopp", 10);
    std::vector<std::uint8_t> cached;
    EXPECT_TRUE(load(&cached));
    EXPECT_EQ(cached, built);

    struct Case {
        const char* name;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"touched", [&] { files.set_time("models/crate.xml", 20); }},
        {"changed, older than the cache",
         [&] {
             files.data.write("models/crate.xml", "<model></model>");
             files.set_time("models/crate.xml", 5);
         }},
        {"an earlier engine's cache, without the record",
         [&] {
             files.data.write("models/crate.box01.mopp",
                              written.substr(0, written.size() - file_stamp_bytes));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        files.set_time("models/crate.box01.mopp", 10);
        EXPECT_FALSE(load());
        EXPECT_TRUE(load()) << "the rebuild was written";
    }
}

TEST_F(MoppCacheTest, CorruptCachesAreRebuilt) {
    load();
    const std::string good = cache_bytes();
    std::string wrong_version = good;
    wrong_version[24] = 9;  // the tree's format version
    std::string wrong_count = good;
    wrong_count[16] = static_cast<char>(wrong_count[16] + 1);
    const std::string cases[] = {
        "",                               // empty
        good.substr(0, 10),               // shorter than its header
        good.substr(0, good.size() - 3),  // cut short
        good + "xyz",                     // longer than declared
        wrong_version,
        wrong_count,
        std::string(good.size(), '\x7f'),  // garbage
    };
    for (const std::string& bytes : cases) {
        files.data.write("models/crate.box01.mopp", bytes);
        files.set_time("models/crate.box01.mopp", 5);
        EXPECT_FALSE(load()) << bytes.size();
        EXPECT_EQ(cache_bytes(), good) << "rewritten";
    }

    // A cache built for another mesh of the same name.
    TriangleMeshShape* other = grid(4, 3.0f);
    {
        MoppCache request("models/crate.xml", "box01", other);
        rigid_body::release(request.load_or_build());
        EXPECT_FALSE(request.used_cache());
    }
    EXPECT_FALSE(load());
    rigid_body::release(other);
}

TEST_F(MoppCacheTest, NotWrittenWhileCacheWritingIsOff) {
    CacheWritingOn restore;
    set_mopp_cache_writing(false);
    EXPECT_FALSE(load());
    EXPECT_FALSE(load());
    EXPECT_FALSE(files.exists("models/crate.box01.mopp"));
    TriangleMeshShape* empty = TriangleMeshShape::create({}, {}, {1, 1, 1, 0}, 0.0f);
    MoppCache request("models/crate.xml", "empty", empty);
    EXPECT_EQ(request.load_or_build(), nullptr);
    rigid_body::release(empty);
}

// A ball dropped on the grid through a tree read from the cache rests on it.
TEST_F(MoppCacheTest, CachedTreeCollides) {
    load();
    MoppCache request("models/crate.xml", "box01", mesh);
    MoppCode* code = request.load_or_build();
    ASSERT_TRUE(request.used_cache());
    rigid_body::MoppTreeShape* ground = rigid_body::MoppTreeShape::create(mesh, code);
    rigid_body::release(code);
    ASSERT_NE(ground, nullptr);
    rigid_body::World* world = rigid_body::World::create({});
    rigid_body::RigidBodyInfo fixed;
    fixed.shape = ground;
    fixed.motion_type = rigid_body::MotionType::fixed;
    rigid_body::RigidBody* floor = rigid_body::RigidBody::create(fixed);
    rigid_body::SphereShape* ball_shape = rigid_body::SphereShape::create(0.25f);
    rigid_body::RigidBodyInfo info;
    info.shape = ball_shape;
    info.position = {0.3f, 0.2f, 1.0f, 0.0f};
    info.mass = 1.0f;
    for (int r = 0; r < 3; ++r) {
        info.inertia[r] = {};
    }
    info.inertia[0].x = info.inertia[1].y = info.inertia[2].z = 0.025f;
    rigid_body::RigidBody* ball = rigid_body::RigidBody::create(info);
    world->add_body(floor);
    world->add_body(ball);
    for (int i = 0; i < 180; ++i) world->step(1.0f / 60.0f);
    EXPECT_NEAR(ball->position().z, 0.25f, 0.02f);
    for (rigid_body::ReferencedObject* object :
         std::initializer_list<rigid_body::ReferencedObject*>{ball, floor, ball_shape, ground, world})
        object->remove_reference();
}

}  // namespace
}  // namespace kvr
