#include "animation/animation_data.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "animation/animatable.h"
#include "animation/animation_types.h"
#include "animation/value_controllers.h"
#include "script/registry.h"
#include "support/record_bytes.h"
#include "utility/objects/reference_map.h"
#include "utility/system/error.h"

namespace kvr {
namespace {

using test::archive_over;
using test::bytes_of;
using test::growable_archive;
using test::RecordBytes;

TEST(AnimationData, RecordRoundTripsByteForByte) {
    const AnimationData fresh;
    EXPECT_EQ(fresh.type_id(), 1572868536u);
    EXPECT_TRUE(fresh.is_kind_of(783563895) && fresh.is_kind_of(1673408531));
    EXPECT_FALSE(fresh.is_kind_of(1962358335));
    EXPECT_EQ(fresh.start_time, 0.0f);
    EXPECT_TRUE(fresh.objects.empty());

    Animatable pelvis;
    Animatable spine;
    ConstFloatController not_animatable;
    const std::string record =
        RecordBytes().text("walk").f32(0.0f).f32(1.5f).u32(4).u32(1).u32(0).u32(2).u32(1);
    AnimationData data;
    ReferenceMap loading;
    loading.register_ref(1, &pelvis);
    Archive in = archive_over(record);
    data.load(in, loading);
    loading.register_ref(2, &spine);
    EXPECT_EQ(data.name(), script::idstring("walk"));
    EXPECT_FLOAT_EQ(data.start_time, 0.0f);
    EXPECT_FLOAT_EQ(data.end_time, 1.5f);
    EXPECT_EQ(data.objects, (std::vector<Animatable*>{&pelvis, nullptr, &spine, &pelvis}));

    ReferenceMap saving;
    saving.id_of(&pelvis, true);
    saving.id_of(&spine, true);
    Archive out = growable_archive();
    data.save(out, saving);
    EXPECT_EQ(bytes_of(out), record);

    ReferenceMap wrong;
    wrong.register_ref(1, &not_animatable);
    Archive again = archive_over(RecordBytes().text("").f32(0.0f).f32(1.0f).u32(1).u32(1));
    data.load(again, wrong);
    EXPECT_EQ(data.objects, (std::vector<Animatable*>{nullptr}));
}

TEST(AnimationData, ACountBeyondTheRecordIsRefusedBeforeSizing) {
    AnimationData data;
    data.objects.resize(2);
    ReferenceMap references;
    Archive in =
        archive_over(RecordBytes().text("run").f32(0.0f).f32(1.0f).u32(0x40000000).u32(1), "run.anim");
    EXPECT_THROW(data.load(in, references), std::range_error);
    EXPECT_EQ(data.objects.size(), 2u) << "nothing was changed";
}

// The end time is the length of the animations that play the file: an
// infinite one would hold their states at their first instant.
TEST(AnimationData, ATimeThatIsNoFiniteNumberIsRefused) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const auto& [start, end] : {std::pair{0.0f, inf}, std::pair{-inf, 1.0f}, std::pair{0.0f, nan}}) {
        AnimationData data;
        ReferenceMap references;
        Archive in = archive_over(RecordBytes().text("run").f32(start).f32(end).u32(0), "run.anim");
        std::string error = "no error";
        try {
            data.load(in, references);
        } catch (const ErrorWithCStack& e) {
            error = e.what();
        }
        EXPECT_EQ(error,
                  "[AnimationData] A start or end time that is not a finite number in 'run' of archive "
                  "'run.anim'")
            << start << " " << end;
        EXPECT_EQ(data.end_time, 0.0f);
    }
}

TEST(AnimationTypes, EachArchivedClassIsMadeEmpty) {
    Registry registry;
    register_animation_types(registry);
    std::set<std::uint32_t> ids;
    std::set<std::string_view> script_only;
    for (const Registry::Entry& c : registry.entries()) {
        if (c.create == nullptr) {
            script_only.insert(c.name);
            continue;
        }
        EXPECT_TRUE(ids.insert(c.class_id).second) << c.class_id;
        const std::unique_ptr<PersistentObject> object(c.create());
        EXPECT_EQ(object->type_id(), c.class_id);
        EXPECT_TRUE(object->name().empty());
    }
    // The animatable, the animation data and the controllers that archives
    // may hold.
    EXPECT_EQ(ids, (std::set<std::uint32_t>{1962358335, 1572868536, 543189374, 1992252262, 695481680,
                                            1526819024, 648352396, 685466522, 869928900, 777260860, 53872360,
                                            1686773868, 426984869, 571633088, 1738369371}));
    // What scripts see of running state machines and modifiers; never archived.
    EXPECT_EQ(script_only, (std::set<std::string_view>{"StateMachineInstance", "ModifierInstance"}));
}

}  // namespace
}  // namespace kvr
