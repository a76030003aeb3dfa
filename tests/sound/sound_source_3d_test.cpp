// Sound source scene objects in archives: they load, save and clone as
// scene nodes, with 72 reserved bytes after the node's record.
#include "sound/sound_source_3d.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "application/start_up.h"
#include "scene/object_database.h"
#include "scene/scene_test_support.h"
#include "script/object_factory.h"

namespace kvr {
namespace {

using test::archive_of;
using test::archive_over;
using test::archive_record;
using test::bytes_of;
using test::growable_archive;
using test::node_record;

class SoundSourceArchives : public ::testing::Test {
protected:
    ObjectFactory registry{start_up<StartUpLibrary::sound>()};

    static std::string save(const ObjectDatabase& db) {
        Archive out = growable_archive();
        db.save_content(out);
        return bytes_of(out);
    }
};

TEST_F(SoundSourceArchives, LoadSkipsAndSaveZeroesTheReservedBytes) {
    // Written by another tool: the reserved bytes are not zero.
    const std::string node = node_record("speaker", 0, {1.0f, 2.0f, 3.0f});
    const std::string reserved(72, '\x5a');
    ObjectDatabase db;
    Archive in =
        archive_over(archive_of({archive_record(SoundSource3D::class_id, 1, node + reserved)}), "s.torvan");
    db.load_content(in);
    ASSERT_EQ(db.size(), 1u);
    auto* source = dynamic_cast<SoundSource3D*>(db.objects().front());
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->name(), script::idstring("speaker"));
    EXPECT_FLOAT_EQ(source->world_position().y, 2.0f);
    EXPECT_EQ(save(db),
              archive_of({archive_record(SoundSource3D::class_id, 1, node + std::string(72, '\0'))}));

    std::unique_ptr<Clonable> copy(source->clone());
    EXPECT_NE(dynamic_cast<SoundSource3D*>(copy.get()), nullptr);
}

TEST_F(SoundSourceArchives, ARecordCutShortInTheReservedBytesFails) {
    const std::string node = node_record("speaker", 0);
    ObjectDatabase db;
    Archive in = archive_over(
        archive_of({archive_record(SoundSource3D::class_id, 1, node + std::string(40, '\0'))}), "s.torvan");
    EXPECT_ANY_THROW(db.load_content(in));
    EXPECT_EQ(db.size(), 0u);
}

}  // namespace
}  // namespace kvr
