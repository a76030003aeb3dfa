#include "scene/light.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "application/start_up.h"
#include "render/render_system.h"
#include "render/render_test_support.h"
#include "scene/clone_manager.h"
#include "scene/light_set.h"
#include "scene/object_database.h"
#include "scene/scene_test_support.h"
#include "script/object_factory.h"
#include "utility/objects/reference_map.h"

namespace kvr {
namespace {

using test::archive_of;
using test::archive_over;
using test::archive_record;
using test::bytes_of;
using test::growable_archive;
using test::node_record;
using test::RecordBytes;
using test::TestFloatController;
using test::TestPositionController;

void expect_rgb(const Vector3& v, float r, float g, float b) {
    EXPECT_FLOAT_EQ(v.x, r);
    EXPECT_FLOAT_EQ(v.y, g);
    EXPECT_FLOAT_EQ(v.z, b);
}

// The 45 bytes after the scene node's record.
std::string light_tail(bool enabled, std::uint32_t kind, const Color& c, float reserved, float far,
                       float start, float end, std::uint32_t properties) {
    RecordBytes r;
    r.bytes(std::string(1, enabled ? '\1' : '\0')).u32(kind).u32(0x12ffa0c1);
    return r.f32(c.r, c.g, c.b, c.a).f32(reserved, far, start, end).u32(properties);
}

TEST(Light, KindAndDefaults) {
    Light light;
    EXPECT_EQ(light.type_id(), 0xffa13b80u);
    for (const std::uint32_t id :
         {0xffa13b80u, Object3D::class_id, Animatable::class_id, PersistentObject::class_id})
        EXPECT_TRUE(light.is_kind_of(id)) << std::hex << id;
    EXPECT_FALSE(light.is_kind_of(0x46bf31a7u));  // a camera's
    EXPECT_EQ(light.kind(), Light::omni);
    EXPECT_EQ(light.rgba(), (Color{1, 1, 1, 1}));
    EXPECT_EQ(light.final_rgba(), (Color{0, 0, 0, 1}));
    EXPECT_EQ(light.multiplier(), 1.0f);
    EXPECT_EQ(light.far_range(), 5000.0f);
    EXPECT_NEAR(light.spot_angle_start(), 60.0f, 1e-4f);
    EXPECT_NEAR(light.spot_angle_end(), 70.0f, 1e-4f);
    EXPECT_EQ(light.property_flags(), 4u);
    EXPECT_TRUE(light.enabled());
    EXPECT_EQ(light.change_counter(), 1u);
    EXPECT_EQ(light.derived_counter(), 0u);
    EXPECT_EQ(light.ambient_cube_color(0), (Color{0, 0, 0, 0}));
    EXPECT_EQ(light.description(), "<Light>");
}

TEST(Light, PropertiesTextTable) {
    struct Step {
        const char* write;  // null: only read
        const char* reads;
        std::int32_t kind;
    };
    // One light through the whole table: flags accumulate, the kind is the
    // last kind word's.
    const Step steps[] = {
        {nullptr, "omni", Light::omni},  // bit value 4 has no word
        {"spot|specular", "spot|specular", Light::spot},
        {"omni", "omni|specular", Light::omni},
        {"shadowcaster", "omni|specular|shadow_caster", Light::omni},
        {"||soft_shadow_caster||", "omni|specular|shadow_caster|soft_shadow_caster", Light::omni},
        {"Spot|lamp|SPECULAR", "omni|specular|shadow_caster|soft_shadow_caster",
         Light::omni},  // exact case only
        {"clipped_omni|directional", "directional|specular|shadow_caster|soft_shadow_caster",
         Light::directional},
        {"ambient_cube", "ambient_cube|specular|shadow_caster|soft_shadow_caster", Light::ambient_cube},
    };
    Light light;
    for (const Step& step : steps) {
        if (step.write != nullptr) light.set_properties(step.write);
        EXPECT_EQ(light.properties(), step.reads) << (step.write ? step.write : "(new)");
        EXPECT_EQ(light.kind(), step.kind);
    }
    EXPECT_EQ(light.change_counter(), 1u);  // the text raises nothing

    Light shadow;
    shadow.set_properties("shadow_caster");
    EXPECT_EQ(shadow.properties(), "omni|shadow_caster");
    EXPECT_EQ(shadow.property_flags(), 4u | 2u);

    Light odd;
    odd.set_kind(9);
    EXPECT_EQ(odd.properties(), "");  // no kind word and no flags
    odd.set_property_flags(8);
    EXPECT_EQ(odd.properties(), "specular");
}

TEST(Light, DerivationWithFarRangeZeroAndADisabledLight) {
    Light light;
    light.set_rgba({0.5f, 0.25f, 1.0f, 1.0f});
    light.set_multiplier(2.0f);
    light.apply_animation();  // a new light derives at its first update
    EXPECT_EQ(light.derived_counter(), light.change_counter());
    EXPECT_EQ(light.final_rgba(), (Color{1.0f, 0.5f, 2.0f, 1.0f}));
    EXPECT_FLOAT_EQ(light.brightness(), 3.5f);
    EXPECT_FLOAT_EQ(light.far_range_squared(), 25e6f);
    EXPECT_FLOAT_EQ(light.inverse_far_range_squared(), 1.0f / 25e6f);

    light.set_far_range(0.0f);
    light.set_enable(false);
    light.apply_animation();
    EXPECT_EQ(light.far_range_squared(), 0.0f);
    EXPECT_EQ(light.inverse_far_range_squared(), 0.0f);              // not infinity
    EXPECT_EQ(light.final_rgba(), (Color{1.0f, 0.5f, 2.0f, 0.0f}));  // rgb kept, alpha 0
    EXPECT_EQ(light.brightness(), 0.0f);
    expect_rgb(light.final_color(), 1.0f, 0.5f, 2.0f);

    // A direct write derives only once the writer raises the counter.
    light.set_multiplier(1.0f);
    light.apply_animation();
    EXPECT_EQ(light.final_rgba().r, 1.0f);
    light.raise_change_counter();
    light.apply_animation();
    EXPECT_EQ(light.final_rgba().r, 0.5f);
}

// The square and its inverse at the far range's edges: the inverse is 0
// only when the square is 0 (a range so small that its square underflows
// included), not when the range is.
TEST(Light, FarRangeDerivationAtItsEdges) {
    constexpr float largest = std::numeric_limits<float>::max();
    constexpr float infinity = std::numeric_limits<float>::infinity();
    struct Case {
        float range;
        float square;
        float inverse;
    };
    const Case cases[] = {
        {0.0f, 0.0f, 0.0f},
        {-0.0f, 0.0f, 0.0f},
        {1e-30f, 0.0f, 0.0f},          // the square underflows to 0
        {-10.0f, 100.0f, 0.01f},       // the sign is squared away
        {largest, infinity, 0.0f},     // the square overflows
        {infinity, infinity, 0.0f},
        {-infinity, infinity, 0.0f},
        {2.0f, 4.0f, 0.25f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range);
        Light light;
        light.set_far_range(c.range);
        light.apply_animation();
        EXPECT_FLOAT_EQ(light.far_range_squared(), c.square);
        EXPECT_FLOAT_EQ(light.inverse_far_range_squared(), c.inverse);
    }
    Light light;
    light.set_far_range(std::nanf(""));
    light.apply_animation();
    EXPECT_TRUE(std::isnan(light.far_range_squared()));
    EXPECT_TRUE(std::isnan(light.inverse_far_range_squared()));
}

// Degrees in, radians kept; the setters leave the counter alone, so the
// next update derives nothing.
TEST(Light, SpotAnglesInDegreesAtTheirEdges) {
    Light light;
    light.apply_animation();
    const std::uint32_t counter = light.change_counter();
    for (const float degrees : {0.0f, -45.0f, 360.0f, 2e9f}) {
        SCOPED_TRACE(degrees);
        light.set_spot_angle_end(degrees);
        EXPECT_FLOAT_EQ(light.spot_end_radians(), degrees * 0.017453292f);  // not wrapped
        EXPECT_NEAR(light.spot_angle_end(), degrees, std::abs(degrees) * 1e-6f);
    }
    light.set_spot_angle_end(std::numeric_limits<float>::max());
    EXPECT_FLOAT_EQ(light.spot_end_radians(), std::numeric_limits<float>::max() * 0.017453292f);
    EXPECT_EQ(light.change_counter(), counter);
}

TEST(Light, AnimatedChannels) {
    Light light;
    TestFloatController not_a_colour;
    TestFloatController multiplier;
    TestFloatController far;
    TestFloatController spot_start;
    multiplier.value = 3.0f;
    far.value = 250.0f;
    spot_start.value = 0.5f;
    light.set_rgba({0.2f, 0.2f, 0.2f, 1.0f});
    light.set_controller(channel_number::light_colour, &not_a_colour);  // the bit without a colour
    light.set_controller(channel_number::light_multiplier, &multiplier);
    light.set_controller(channel_number::light_far_range, &far);
    light.set_controller(channel_number::light_spot_start, &spot_start);

    light.apply_animation();
    EXPECT_EQ(light.rgba(), (Color{1, 1, 1, 1}));  // white
    EXPECT_EQ(light.multiplier(), 3.0f);
    EXPECT_EQ(light.far_range(), 250.0f);
    EXPECT_EQ(light.spot_start_radians(), 0.5f);
    EXPECT_EQ(light.final_rgba(), (Color{3, 3, 3, 1}));
    EXPECT_EQ(light.change_counter(), 5u);  // raised by each of the four channels

    // An animated light derives every update, changed or not.
    light.apply_animation();
    EXPECT_EQ(light.change_counter(), 9u);
    EXPECT_EQ(light.derived_counter(), 9u);

    TestPositionController colour;
    colour.value = {0.0f, 0.5f, 0.25f};
    light.set_controller(channel_number::light_colour, &colour);
    light.apply_animation();
    EXPECT_EQ(light.rgba(), (Color{0.0f, 0.5f, 0.25f, 1}));

    light.set_color({2.0f, -1.0f, 0.5f});
    EXPECT_TRUE(light.color_set_by_script());
    expect_rgb(light.color(), 1.0f, 0.0f, 0.5f);
    light.apply_animation();
    expect_rgb(light.color(), 1.0f, 0.0f, 0.5f);  // the channel no longer drives it
    light.set_color({std::nanf(""), 0.0f, 0.0f});
    EXPECT_TRUE(std::isnan(light.color().x));  // NaN is kept

    // Without a float controller the multiplier channel gives 1.
    light.set_controller(channel_number::light_multiplier, &colour);
    light.apply_animation();
    EXPECT_EQ(light.multiplier(), 1.0f);
}

TEST(Light, AmbientCubeSidesZeroToFiveOnly) {
    Light light;
    light.set_ambient_cube_side(2, {0.5f, 0.25f, 1.0f});
    expect_rgb(light.ambient_cube_side(2), 0.5f, 0.25f, 1.0f);
    EXPECT_EQ(light.ambient_cube_color(2).a, 1.0f);
    light.set_ambient_cube_side(5, {1, 1, 1});
    for (const int side : {-1, 6, 1000}) {
        light.set_ambient_cube_side(side, {9, 9, 9});  // ignored
        expect_rgb(light.ambient_cube_side(side), 0, 0, 0);
    }
    EXPECT_EQ(light.ambient_cube_color(5), (Color{1, 1, 1, 1}));
    EXPECT_EQ(light.ambient_cube_color(0), (Color{0, 0, 0, 0}));
}

TEST(Light, TheFortyFiveByteTailRoundTrips) {
    Light light;
    light.set_name("Lamp");
    light.set_local_position({1, 2, 3});
    light.set_enable(false);
    light.set_properties("spot|shadow_caster|specular");
    light.set_rgba({0.5f, 0.25f, 0.125f, 0.75f});
    light.set_far_range(800.0f);
    light.set_spot_radians(0.5f, 0.75f);

    const std::string node = node_record("Lamp", 0, {1, 2, 3});
    const std::string tail =
        light_tail(false, 2, {0.5f, 0.25f, 0.125f, 0.75f}, 0.0f, 800.0f, 0.5f, 0.75f, 4 | 2 | 8);
    ASSERT_EQ(tail.size(), 45u);
    Archive out = growable_archive();
    ReferenceMap saving;
    saving.id_of(&light, true);
    light.save(out, saving);
    EXPECT_EQ(bytes_of(out), node + tail);

    // Loaded back, the light holds what it saved and saves the same bytes.
    Light back;
    Archive saved = archive_over(bytes_of(out));
    ReferenceMap back_refs;
    back.load(saved, back_refs);
    EXPECT_EQ(back.properties(), "spot|specular|shadow_caster");
    EXPECT_FALSE(back.enabled());
    EXPECT_EQ(back.rgba(), (Color{0.5f, 0.25f, 0.125f, 0.75f}));
    EXPECT_EQ(back.far_range(), 800.0f);
    EXPECT_EQ(back.spot_start_radians(), 0.5f);
    Archive again = growable_archive();
    ReferenceMap again_refs;
    again_refs.id_of(&back, true);
    back.save(again, again_refs);
    EXPECT_EQ(bytes_of(again), bytes_of(out));

    // The marker is not checked; the flags do not survive finish_load.
    const std::string other_tail = light_tail(true, 7, {1, 0, 0, 1}, 1.5f, 10.0f, 0.1f, 0.2f, 2);
    std::string record = node + other_tail;
    record[node.size() + 5] = 'X';
    Light loaded;
    Archive in = archive_over(record);
    ReferenceMap loading;
    loaded.load(in, loading);
    EXPECT_EQ(in.position(), static_cast<std::int64_t>(record.size()));
    EXPECT_EQ(loaded.kind(), 7);
    EXPECT_TRUE(loaded.enabled());
    EXPECT_EQ(loaded.rgba(), (Color{1, 0, 0, 1}));
    EXPECT_EQ(loaded.reserved(), 1.5f);
    EXPECT_EQ(loaded.spot_end_radians(), 0.2f);
    EXPECT_EQ(loaded.property_flags(), 2u);
    EXPECT_EQ(loaded.far_range_squared(), 100.0f);  // ranges at once, from the final colour held
    EXPECT_EQ(loaded.final_rgba(), (Color{0, 0, 0, 1}));
    loaded.finish_load();
    EXPECT_EQ(loaded.property_flags(), 4u);

    // A record cut short fails with the archive's error.
    Light short_light;
    Archive cut = archive_over(node + other_tail.substr(0, 44));
    ReferenceMap cut_refs;
    EXPECT_THROW(short_light.load(cut, cut_refs), std::range_error);
}

TEST(Light, CopiesCarryEveryField) {
    Light source;
    Texture* texture = reinterpret_cast<Texture*>(0x1000);
    source.set_properties("spot|soft_shadow_caster");
    source.set_color({0.5f, 0.5f, 0.5f});
    source.set_multiplier(4.0f);
    source.set_projection_texture(texture);
    source.set_ambient_cube_side(3, {0.1f, 0.2f, 0.3f});
    Matrix4 projection;
    projection.m[3][0] = 7.0f;
    source.set_shadow_projection(projection);
    source.apply_animation();
    source.publish();

    const std::unique_ptr<Clonable> clone(source.clone());
    const auto* copy = dynamic_cast<const Light*>(clone.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->properties(), source.properties());
    EXPECT_EQ(copy->final_rgba(), (Color{2, 2, 2, 1}));
    EXPECT_EQ(copy->change_counter(), source.change_counter());
    EXPECT_EQ(copy->derived_counter(), source.derived_counter());
    EXPECT_TRUE(copy->color_set_by_script());
    EXPECT_EQ(copy->projection_texture(), texture);
    EXPECT_EQ(copy->ambient_cube_color(3), source.ambient_cube_color(3));
    EXPECT_EQ(copy->shadow_projection().m[3][0], 7.0f);
    EXPECT_EQ(copy->handle(), -1);  // a new script identity
}

TEST(Light, DestructionReleasesTheHardwareLight) {
    test::RecordingDevice device;
    RenderSystem system("test");
    system.set_device(&device);
    auto light = std::make_unique<Light>();
    const std::string expected = test::RecordingDevice::line("release_light", light.get());
    light.reset();
    ASSERT_EQ(device.calls.size(), 1u);
    EXPECT_EQ(device.calls[0], expected);
}

class LightSetTest : public ::testing::Test {
protected:
    ObjectFactory registry{start_up<StartUpLibrary::scene>()};

    static std::string light_record(const std::string& name) {
        return node_record(name, 0) + light_tail(true, 1, {1, 1, 1, 1}, 0, 100, 1, 1, 4);
    }
};

TEST_F(LightSetTest, AnEmptySetIsItsNameAndACountOfZero) {
    LightSet set;
    EXPECT_EQ(set.type_id(), 0x33552583u);
    for (const std::uint32_t id : {0x33552583u, 0x2eb43c77u, 0x63be3013u}) EXPECT_TRUE(set.is_kind_of(id));
    EXPECT_FALSE(set.is_kind_of(Object3D::class_id));
    EXPECT_EQ(set.version, 0u);
    set.set_name("LightSet:All Lights");
    Archive out = growable_archive();
    ReferenceMap references;
    set.save(out, references);
    EXPECT_EQ(bytes_of(out), RecordBytes().text("LightSet:All Lights").u32(0).str());
}

TEST_F(LightSetTest, NullAndForwardEntriesLoadInPlace) {
    // The set comes first and refers to lights stored after it, to nothing
    // (0) and to a node that is not a light.
    const std::string set = RecordBytes().text("LightSet:All Lights").u32(4).u32(3).u32(0).u32(4).u32(2);
    const std::string bytes = archive_of({archive_record(LightSet::class_id, 1, set),
                                          archive_record(Light::class_id, 2, light_record("Sun")),
                                          archive_record(Light::class_id, 3, light_record("Lamp")),
                                          archive_record(Object3D::class_id, 4, node_record("Box", 0))});
    ObjectDatabase db;
    Archive in = archive_over(bytes);
    db.load_content(in);
    const auto* loaded = dynamic_cast<const LightSet*>(db.objects().at(0));
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->lights.size(), 4u);
    EXPECT_EQ(loaded->lights[0], db.objects()[2]);
    EXPECT_EQ(loaded->lights[1], nullptr);
    EXPECT_EQ(loaded->lights[2], nullptr);  // not a light
    EXPECT_EQ(loaded->lights[3], db.objects()[1]);

    // Saved back, the node's entry is null like the empty one.
    Archive out = growable_archive();
    db.save_content(out);
    const std::string saved_set =
        RecordBytes().text("LightSet:All Lights").u32(4).u32(3).u32(0).u32(0).u32(2);
    EXPECT_EQ(bytes_of(out).substr(16, saved_set.size()), saved_set);
}

TEST_F(LightSetTest, ACountBeyondTheBytesLeftFailsBeforeSizing) {
    LightSet set;
    Archive in = archive_over(RecordBytes().text("huge").u32(0x40000000).u32(1).u32(2));
    ReferenceMap references;
    EXPECT_THROW(set.load(in, references), std::range_error);
    EXPECT_TRUE(set.lights.empty());
}

TEST_F(LightSetTest, SavingALightOutsideTheArchiveFails) {
    Light outside;
    LightSet set;
    set.lights.push_back(&outside);
    Archive out = growable_archive();
    ReferenceMap references;
    EXPECT_THROW(set.save(out, references), UnkownReferenceError);
}

TEST_F(LightSetTest, CloningLeavesOneSetThatBothSidesShare) {
    LightSet set;
    Light light;
    set.lights.push_back(&light);
    CloneManager clones;
    const std::uint32_t group = clones.clone_objects({&light, &set});
    const CloneManager::Group* members = clones.find_group(group);
    ASSERT_NE(members, nullptr);
    ASSERT_EQ(members->size(), 2u);
    EXPECT_TRUE((*members)[0].is_clone);
    EXPECT_NE((*members)[0].object, &light);
    EXPECT_FALSE((*members)[1].is_clone);  // shared, not copied
    EXPECT_EQ((*members)[1].object, &set);
}

}  // namespace
}  // namespace kvr
