#include "effects/particles/particle_effect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <tuple>

#include "animation/controller.h"
#include "effects/effect_test_support.h"
#include "scene/object_3d.h"
#include "xml/xml_parser.h"
#include "xml/xml_read_check.h"

namespace kvr::test {
namespace {

using EffectClasses::ParticleEffect;
using script::idstring;

const char* const one_halo = "<visualizer type='halo'><data image='dot'/><assign_particle index='0'/></visualizer>";

class ParticleTest : public EffectTest {
protected:
    std::unique_ptr<EffectClasses::EffectProducer> parse(const std::string& attributes, const std::string& children) {
        XMLParser document;
        document.parse_memory("<particle_effect " + attributes + ">" + children + "</particle_effect>");
        return ParticleEffect::parse(document.root, manager);
    }
    ParticleEffect::Instance& start(EffectClasses::EffectProducer& effect, const EffectSpawnParameters& params = {},
                                    float start_time = 0.0f) {
        return static_cast<ParticleEffect::Instance&>(*effect.create_instance(params, {}, start_time, &timer, nullptr));
    }
};

TEST_F(ParticleTest, SelectionsPastTheParticlesOrNoVisualizerMakeNoEffect) {
    const std::string assign = "<visualizer type='halo'><assign_particle ";
    struct Case {
        std::string children;
        bool made;
    };
    const Case cases[] = {
        {"", false},
        {"<visualizer type='no_such_kind'/>", false},
        {"<visualizer><assign_particle index='0'/></visualizer>", false},
        {assign + "range='3 3'/></visualizer>", true},
        {assign + "range='2 4'/></visualizer>", true},
        {assign + "range='3 5'/></visualizer>", false},
        {assign + "range='3 1'/></visualizer>", false},
        {assign + "index='4'/></visualizer>", false},
        {std::string("<particle range='0 4'/>") + one_halo, true},
        {std::string("<particle index='4'/>") + one_halo, false},
        // The largest index has no next one in 32 bits.
        {assign + "index='2147483647'/></visualizer>", false},
        {assign + "range='2147483647 2147483647'/></visualizer>", false},
        {std::string("<particle index='2147483647'/>") + one_halo, false},
        {std::string("<particle range='0x7fffffff'/>") + one_halo, false},
    };
    // An effect not made says why, at the element that stopped it.
    const auto said = [this](const std::string& attributes, const std::string& children) {
        testing::internal::CaptureStderr();
        const bool made = parse(attributes, children) != nullptr;
        const std::string warnings = testing::internal::GetCapturedStderr();
        EXPECT_EQ(warnings.find("the particle effect is not made") != std::string::npos, !made) << warnings;
        return made;
    };
    for (const Case& c : cases) EXPECT_EQ(said("num_particles='4'", c.children), c.made) << c.children;
    EXPECT_FALSE(said("num_particles='-1'", one_halo));
    // Without num_particles the effect has one particle.
    EXPECT_FALSE(said("", std::string("<particle index='1'/>") + one_halo));
    testing::internal::CaptureStderr();
    parse("", std::string("<particle index='1'/>") + one_halo);
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  "(1): <particle> selects particles 1 to 1 of 1 (num_particles); the particle effect is not made"),
              std::string::npos);
    // Each refusal names the value or element as the other data mistakes do.
    for (const auto& [attributes, children, text] : {
             std::tuple{"num_particles='-1'", one_halo, "(1): num_particles=\"-1\" is outside 0 to "},
             std::tuple{"num_particles='1'", "",
                        "(1): <particle_effect> has no <visualizer> of a known type"},
         }) {
        testing::internal::CaptureStderr();
        XMLParser document;
        document.parse_memory(std::string("<particle_effect ") + attributes + ">" + children +
                              "</particle_effect>");
        XMLReadCheck check("Effects");
        EXPECT_EQ(ParticleEffect::parse(document.root, manager), nullptr);
        check.report(document.root);
        const std::string warnings = testing::internal::GetCapturedStderr();
        EXPECT_NE(warnings.find(text), std::string::npos) << warnings;
        // What the refused effect holds after the mistake is not listed as unread.
        EXPECT_EQ(warnings.find("is not read"), std::string::npos) << warnings;
    }

    // A visualizer may list particles again, but not without end: past
    // 2^20 assignments in all (4 MB of indices a few bytes of file ask for
    // each time) the effect is dropped.
    std::string repeated = "<visualizer type='halo'>";
    for (int i = 0; i < 1024; ++i) repeated += "<assign_particle range='0 1024'/>";
    EXPECT_NE(parse("num_particles='1024'", repeated + "</visualizer>"), nullptr);
    repeated += "<assign_particle index='0'/>";
    EXPECT_EQ(parse("num_particles='1024'", repeated + "</visualizer>"), nullptr);
}

TEST(ParticleRangeReading, ARangeIsOneOrTwoWholeNumbers) {
    struct Case {
        const char* element;
        bool read;
        std::int64_t first;
        std::int64_t end;
    };
    const Case cases[] = {
        {"<a range=' 2  4 '/>", true, 2, 4},
        {"<a range='5'/>", true, 5, 6},
        {"<a range='3 3'/>", true, 3, 4},
        {"<a index='7'/>", true, 7, 8},
        {"<a/>", false, 0, 0},
        {"<a range='2 3x'/>", false, 0, 0},
        {"<a range='1.5 4'/>", false, 0, 0},
        {"<a range='1 2 3'/>", false, 0, 0},
        {"<a range='0 4294967296'/>", false, 0, 0},
    };
    testing::internal::CaptureStderr();
    for (const Case& c : cases) {
        XMLParser document;
        ASSERT_TRUE(document.parse_memory(c.element));
        EffectClasses::ParticleRange range{9, 9};
        EXPECT_EQ(EffectClasses::read_particle_range(document.root, range), c.read) << c.element;
        EXPECT_EQ(range.first, c.first) << c.element;
        EXPECT_EQ(range.end, c.end) << c.element;
    }
    const std::string warnings = testing::internal::GetCapturedStderr();
    EXPECT_NE(warnings.find("range=\"2 3x\" is not one or two whole numbers; it is ignored"),
              std::string::npos)
        << warnings;
}

TEST_F(ParticleTest, StartsCopyTheTemplatesWithTheirVariations) {
    const auto effect = parse(
        "time='2' num_particles='3' velocity='1 0 0'",
        "<particle index='0' start='0.25' end='0.5' velocity='1 0 0'>"
        "<velocity_scaler><key t='0.5' v='3'/></velocity_scaler></particle>"
        "<particle index='1' start_variation='1' end='0.1' end_variation='1'/>" +
            std::string(one_halo));
    ASSERT_NE(effect, nullptr);
    const auto& templates = static_cast<const ParticleEffect&>(*effect).templates();
    EXPECT_EQ(templates[0].start_time, 0.5f);
    EXPECT_EQ(templates[0].end_time, 1.0f);
    float scale = 0.0f;
    templates[0].velocity_scaler->evaluate(0.75f, &scale);
    EXPECT_EQ(scale, 3.0f) << "a key t of 0.5 lies half way through the particle's window";

    for (int run = 0; run < 20; ++run) {
        ParticleEffect::Instance& instance = start(*effect);
        const auto& p = instance.particles().particles;
        EXPECT_EQ(p[0].velocity, (Vector3{2, 0, 0})) << "twice a template's own velocity";
        EXPECT_EQ(p[2].velocity, (Vector3{1, 0, 0})) << "the effect's velocity once";
        EXPECT_GE(p[1].start_time, 0.0f);
        EXPECT_LE(p[1].start_time, 1.0f);
        EXPECT_GE(p[1].end_time, p[1].start_time) << "an end drawn before the start is the start";
        instance.release();
    }
}

TEST_F(ParticleTest, VelocityRangesAndNormals) {
    struct Case {
        std::string attributes;
        Vector3 low, high;
    };
    const Case cases[] = {
        {"velocity_variation='2 0 0' velocity='9 9 9'", {-1, 0, 0}, {1, 0, 0}},
        {"velocity_min='5 5 5'", {0, 0, 0}, {0, 0, 0}},
        {"velocity_min='1 2 3' velocity_max='1 2 4'", {1, 2, 3}, {1, 2, 4}},
    };
    for (const Case& c : cases) {
        const auto effect = parse(c.attributes + " num_particles='20'", one_halo);
        for (const auto& p : start(*effect).particles().particles) {
            EXPECT_GE(p.velocity.x, c.low.x) << c.attributes;
            EXPECT_LE(p.velocity.x, c.high.x);
            EXPECT_GE(p.velocity.z, c.low.z);
            EXPECT_LE(p.velocity.z, c.high.z);
        }
    }
    // Ends within the float range whose span is not: a finite velocity.
    const auto wide =
        parse("velocity_min='-3e38 0 -3e38' velocity_max='3e38 0 3e38' num_particles='20'", one_halo);
    for (const auto& p : start(*wide).particles().particles) {
        EXPECT_TRUE(std::isfinite(p.velocity.x) && std::isfinite(p.velocity.z));
    }
    const auto aligned = parse("normal_align='velocity' velocity='0 3 0'", one_halo);
    EXPECT_EQ(start(*aligned).particles().particles[0].normal, (Vector3{0, 1, 0}));
}

TEST_F(ParticleTest, InstancesLiveForTheEffectsTimeAndAreReused) {
    const auto effect = parse("time='1'", one_halo);
    ParticleEffect::Instance& late = start(*effect, {}, 0.25f);
    EXPECT_FLOAT_EQ(late.time(), 0.25f);
    timer.advance(0.75f);
    EXPECT_FALSE(late.is_alive()) << "alive while its time is at most 0.75";
    late.release();
    ParticleEffect::Instance& again = start(*effect);
    EXPECT_EQ(&again, &late) << "the released instance is started again";
    EXPECT_EQ(again.time(), 0.0f);
    timer.advance(1.0f);
    EXPECT_TRUE(again.is_alive());
    again.release();
}

TEST_F(ParticleTest, AnInstanceFollowsItsObjectAndEndsWithIt) {
    const auto effect = parse("time='10' velocity='1 0 0'", one_halo);
    auto carrier = std::make_unique<Object3D>();
    carrier->set_local_position({100, 0, 0});
    carrier->update_world_transform();
    EffectSpawnParameters params;
    params.parent = script::ScriptValue::from_object(carrier.get());
    params.position = {0, 5, 0};
    ParticleEffect::Instance& instance = start(*effect, params);
    timer.advance(1.0f);
    instance.update();
    EXPECT_EQ(instance.particles().particles[0].world_position, (Vector3{101, 5, 0}));
    params.parent = {};
    carrier.reset();
    const Vector3 before = instance.particles().particles[0].world_position;
    timer.advance(1.0f);
    instance.update();
    EXPECT_FALSE(instance.is_alive());
    EXPECT_EQ(instance.particles().particles[0].world_position, before) << "nothing moved";
    instance.release();
}

}  // namespace
}  // namespace kvr::test
