#include "effects/particles/game_visualizers.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "effects/effect_test_support.h"
#include "render/model/interleaved_archive_gp.h"
#include "render/model/model.h"
#include "render/model/model_instance_group.h"
#include "render/model/topology_ip.h"
#include "render/viewport.h"
#include "scene/object_3d.h"
#include "script/script_error.h"

namespace kvr::test {
namespace {

using script::ScriptValue;

// Scene objects stand in for units: the handlers spawn, move, switch and
// name them.
class FakeUnits {
public:
    FakeUnits() {
        EffectHandlers& h = effect_handlers();
        h.spawn_unit = [this](script::idstring, const Vector3& position, const GQuat&) {
            units.push_back(std::make_unique<Object3D>());
            units.back()->set_local_position(position);
            active[units.back().get()] = true;
            return ScriptValue::from_object(units.back().get());
        };
        h.spawn_hidden_unit = [this](script::idstring type) {
            ++hidden_spawns;
            return type == script::idstring("crate") ? ScriptValue::from_object(&template_unit) : ScriptValue();
        };
        h.unit_type = [](const ScriptValue& value) {
            return value.cast_to(Object3D::class_id) != nullptr ? script::idstring("crate") : script::idstring();
        };
        h.place_unit = [](const ScriptValue& value, const Vector3& position, const GQuat*) {
            object(value)->set_local_position(position);
        };
        h.set_unit_active = [this](const ScriptValue& value, bool on) { active[object(value)] = on; };
        h.unit_object = [this](const ScriptValue& value, script::idstring) {
            return object(value) == &template_unit && model != nullptr ? ScriptValue::from_object(model)
                                                                       : ScriptValue();
        };
    }
    static Object3D* object(const ScriptValue& value) {
        return static_cast<Object3D*>(static_cast<script::ScriptInterface*>(value.cast_to(Object3D::class_id)));
    }

    KeptEffectHandlers kept;
    Object3D template_unit;
    Model* model = nullptr;
    int hidden_spawns = 0;
    std::vector<std::unique_ptr<Object3D>> units;
    std::map<Object3D*, bool> active;
};

class GameVisualizers : public EffectTest {
protected:
    GameVisualizers() {
        const float v[] = {0, 0, 0, 10, 0, 0, 0, 10, 0};
        vertices.set_vertices({{StreamFormat::float3, StreamUsage::position}}, 3, v);
        triangle.set_indices(3, {0, 1, 2});
        IndexedRenderAtom atom;
        atom.geometry = {&vertices};
        atom.indices = &triangle;
        atom.primitive_count = 1;
        atom.vertex_count = 3;
        model.set_groups({atom}, nullptr, {0});
    }
    FakeUnits units;
    InterleavedArchiveGP vertices;
    TopologyArchiveIP triangle;
    Model model;
};

TEST_F(GameVisualizers, ModelCopiesOfAllInstancesDrawInOneBatch) {
    units.model = &model;
    load("<effect name='crates'><particle_effect time='10' num_particles='3'>"
         "<visualizer type='model'><data unit='crate' model='body'/><assign_particle range='0 3'/></visualizer>"
         "</particle_effect></effect>");
    ASSERT_NE(spawn("crates"), -1);
    ASSERT_NE(spawn("crates", {100, 0, 0}), -1);
    step(0.1f);
    const auto& visualizer = dynamic_cast<const EffectClasses::ModelVisualizer&>(
        *dynamic_cast<EffectClasses::ParticleEffect&>(*manager.effect(0)).visualizers().at(0));
    ASSERT_NE(visualizer.group(), nullptr);
    EXPECT_EQ(visualizer.group()->instance_count(), 6) << "the copies of both";
    EXPECT_EQ(units.hidden_spawns, 1) << "one template unit";
    EXPECT_EQ(draw().size(), 1u) << "drawn once, by the first instance";
    manager.kill_all_effects();
    EXPECT_EQ(visualizer.group()->instance_count(), 0);
}

TEST_F(GameVisualizers, AModelThatCannotBeHadShowsNothing) {
    load("<effect name='ghosts'><particle_effect time='10'>"
         "<visualizer type='model'><data unit='nothing' model='body'/><assign_particle index='0'/></visualizer>"
         "</particle_effect></effect>");
    ASSERT_NE(spawn("ghosts"), -1);
    step(0.1f);
    EXPECT_TRUE(draw().empty());
}

TEST_F(GameVisualizers, UnitsFollowTheirParticleAndAreReusedAfterIt) {
    load("<effect name='drops'><particle_effect time='10' num_particles='2' velocity='0 0 10'>"
         "<particle index='0' start='0' end='0.1'/><particle index='1' start='0.2' end='0.5'/>"
         "<visualizer type='unit'><data unit='crate' orientation='sideways'/><assign_particle range='0 2'/>"
         "</visualizer></particle_effect></effect>");
    const auto& unit_visualizer = dynamic_cast<const EffectClasses::UnitVisualizer&>(
        *dynamic_cast<EffectClasses::ParticleEffect&>(*manager.effect(0)).visualizers().at(0));
    EXPECT_TRUE(unit_visualizer.orient_velocity) << "an unknown orientation faces the velocity";
    ASSERT_NE(spawn("drops", {0, 0, 100}), -1);
    step(0.5f);
    ASSERT_EQ(units.units.size(), 1u);
    Object3D* const first = units.units[0].get();
    EXPECT_GT(first->local_position().z, 100.0f) << "it follows its particle";
    step(1.0f);
    EXPECT_FALSE(units.active[first]) << "handed back when its particle died";
    EXPECT_EQ(manager.unit_pool().idle_count(script::idstring("crate")), 1u);
    step(1.5f);
    EXPECT_EQ(units.units.size(), 1u) << "reused, not spawned";
    EXPECT_TRUE(units.active[first]);
    manager.kill_all_effects();
    EXPECT_EQ(manager.unit_pool().idle_count(script::idstring("crate")), 0u);
}

// Making a unit runs its scripts, which may stop the effect whose update
// asked for the unit: the instance went back to its pool in the middle of
// its own update, and the unit it then stored was never handed back.
TEST_F(GameVisualizers, AUnitWhoseMakingStopsItsEffectIsHandedBack) {
    load(
        "<effect name='drops'><particle_effect time='10' num_particles='1'>"
        "<particle index='0' start='0' end='5'/>"
        "<visualizer type='unit'><data unit='crate'/><assign_particle index='0'/></visualizer>"
        "</particle_effect></effect>");
    const std::int32_t id = spawn("drops");
    ASSERT_NE(id, -1);
    EffectHandlers& h = effect_handlers();
    const auto spawn_unit = h.spawn_unit;
    h.spawn_unit = [this, id, spawn_unit](script::idstring type, const Vector3& position,
                                          const GQuat& rotation) {
        manager.stop_effect(id);
        return spawn_unit(type, position, rotation);
    };
    step(0.1f);
    ASSERT_EQ(units.units.size(), 1u);
    EXPECT_FALSE(units.active[units.units[0].get()]);
    EXPECT_EQ(manager.unit_pool().idle_count(script::idstring("crate")), 1u);
}

// Once a unit's scripts stopped the effect, the rest of its update takes
// no more units for it.
TEST_F(GameVisualizers, AnEffectStoppedByItsUnitTakesNoMoreUnits) {
    load(
        "<effect name='drops'><particle_effect time='10' num_particles='3'>"
        "<particle index='0' start='0' end='5'/><particle index='1' start='0' end='5'/>"
        "<particle index='2' start='0' end='5'/>"
        "<visualizer type='unit'><data unit='crate'/><assign_particle range='0 3'/></visualizer>"
        "</particle_effect></effect>");
    const std::int32_t id = spawn("drops");
    ASSERT_NE(id, -1);
    EffectHandlers& h = effect_handlers();
    const auto spawn_unit = h.spawn_unit;
    h.spawn_unit = [this, id, spawn_unit](script::idstring type, const Vector3& position,
                                          const GQuat& rotation) {
        manager.stop_effect(id);
        return spawn_unit(type, position, rotation);
    };
    step(0.1f);
    EXPECT_EQ(units.units.size(), 1u);
    EXPECT_EQ(manager.unit_pool().idle_count(script::idstring("crate")), 1u);
    // The instance's next life (the pool's) takes units again.
    h.spawn_unit = spawn_unit;
    ASSERT_NE(spawn("drops"), -1);
    step(0.1f);
    EXPECT_EQ(units.units.size(), 3u) << "the idle one and two new";
}

// A unit made for an effect runs scripts that stop the effect: no later
// particle of that update gets a unit, whether the particles are the
// effect's own, a group's child's, or a spawner's.
TEST_F(GameVisualizers, AnEffectStoppedByAUnitItMadeMakesNoMoreInThatUpdate) {
    const char* const particles =
        "time='10' num_particles='3'><particle index='0' start='0' end='5'/>"
        "<particle index='1' start='0' end='5'/><particle index='2' start='0' end='5'/>";
    load(std::string("<effect name='group'><particle_effect ") + particles +
         "<visualizer type='unit'><data unit='crate'/><assign_particle range='0 3'/></visualizer>"
         "</particle_effect><particle_effect " +
         particles +
         "<visualizer type='unit'><data unit='crate'/><assign_particle range='0 3'/></visualizer>"
         "</particle_effect></effect>"
         "<effect name='spawner'><particle_effect " +
         particles +
         "<visualizer type='unit_spawner'><data unit='crate'/><assign_particle range='0 3'/></visualizer>"
         "</particle_effect></effect>");
    EffectHandlers& h = effect_handlers();
    const auto spawn_unit = h.spawn_unit;
    for (const char* name : {"group", "spawner"}) {
        SCOPED_TRACE(name);
        units.units.clear();
        const std::int32_t id = spawn(name);
        ASSERT_NE(id, -1);
        h.spawn_unit = [this, id, spawn_unit](script::idstring type, const Vector3& position,
                                              const GQuat& rotation) {
            manager.stop_effect(id);
            return spawn_unit(type, position, rotation);
        };
        step(0.1f);
        h.spawn_unit = spawn_unit;
        EXPECT_EQ(units.units.size(), 1u) << "only the unit whose scripts stopped it";
        EXPECT_FALSE(manager.stop_effect(id));
        manager.kill_all_effects();
    }
}

// The template unit went with its model (the world unloaded it): making
// another runs the unit's scripts, which may start effects. Drawing walks
// the instance lists and must not call out; the next update makes it.
TEST_F(GameVisualizers, ATemplateLostIsMadeAgainByTheUpdateNotWhileDrawing) {
    std::vector<std::unique_ptr<Object3D>> templates;
    auto lost_model = std::make_unique<Model>();
    Model* current = lost_model.get();
    bool starts_effects = false;
    EffectHandlers& h = effect_handlers();
    h.spawn_hidden_unit = [&](script::idstring) {
        ++units.hidden_spawns;
        if (starts_effects) {
            for (int i = 0; i < 8; ++i) spawn("dust");
        }
        templates.push_back(std::make_unique<Object3D>());
        return ScriptValue::from_object(templates.back().get());
    };
    h.unit_object = [&](const ScriptValue&, script::idstring) { return ScriptValue::from_object(current); };
    load(
        "<effect name='crates'><particle_effect time='10'>"
        "<visualizer type='model'><data unit='crate' model='body'/><assign_particle index='0'/></visualizer>"
        "</particle_effect></effect>"
        "<effect name='spark'><particle_effect time='10'>"
        "<visualizer type='model'><data unit='crate' model='body'/><assign_particle index='0'/></visualizer>"
        "</particle_effect></effect>"
        "<effect name='dust'><particle_effect time='10'>"
        "<visualizer type='halo'><data image='dot'/><assign_particle index='0'/></visualizer>"
        "</particle_effect></effect>");
    ASSERT_NE(spawn("crates"), -1);
    ASSERT_NE(spawn("spark"), -1);
    step(0.1f);
    draw();
    ASSERT_EQ(units.hidden_spawns, 2);

    templates.clear();
    lost_model.reset();
    current = &model;
    starts_effects = true;
    draw();
    EXPECT_EQ(units.hidden_spawns, 2) << "nothing made while drawing";
    step(0.1f);
    EXPECT_EQ(units.hidden_spawns, 4) << "both templates made again";
    starts_effects = false;
    const auto& visualizer = dynamic_cast<const EffectClasses::ModelVisualizer&>(
        *dynamic_cast<EffectClasses::ParticleEffect&>(*manager.effect(0)).visualizers().at(0));
    ASSERT_NE(visualizer.group(), nullptr);
    EXPECT_FALSE(draw().empty());
}

// A template unit whose scripts start the effect that needs the template.
TEST_F(GameVisualizers, ATemplateWhoseMakingStartsItsOwnEffectIsMadeOnce) {
    units.model = &model;
    load(
        "<effect name='crates'><particle_effect time='10'>"
        "<visualizer type='model'><data unit='crate' model='body'/><assign_particle index='0'/></visualizer>"
        "</particle_effect></effect>");
    EffectHandlers& h = effect_handlers();
    const auto spawn_hidden = h.spawn_hidden_unit;
    h.spawn_hidden_unit = [this, spawn_hidden](script::idstring type) {
        EXPECT_NE(spawn("crates"), -1);
        return spawn_hidden(type);
    };
    ASSERT_NE(spawn("crates"), -1);
    EXPECT_EQ(units.hidden_spawns, 1);
    step(0.1f);
    EXPECT_FALSE(draw().empty());
}

// A template whose making fails (an error of its unit's scripts) is made
// at the next start: the failed making left the old code building it for
// good, so that its effect never drew again.
TEST_F(GameVisualizers, ATemplateWhoseMakingFailsIsMadeAtTheNextStart) {
    units.model = &model;
    load("<effect name='crates'><particle_effect time='10'>"
         "<visualizer type='model'><data unit='crate' model='body'/><assign_particle index='0'/></visualizer>"
         "</particle_effect></effect>");
    EffectHandlers& h = effect_handlers();
    const auto spawn_hidden = h.spawn_hidden_unit;
    bool fail = true;
    h.spawn_hidden_unit = [spawn_hidden, &fail](script::idstring type) {
        if (std::exchange(fail, false)) throw script::TSError("no template");
        return spawn_hidden(type);
    };
    EXPECT_THROW(spawn("crates"), script::TSError);
    ASSERT_NE(spawn("crates"), -1);
    EXPECT_EQ(units.hidden_spawns, 1);
    step(0.1f);
    EXPECT_FALSE(draw().empty());
}

// The template's scripts start an effect for every viewport (or stop them
// all) while a start bound to one viewport is being made: that start and
// its quads still belong to its own viewport's list.
TEST_F(GameVisualizers, EffectsStartedByATemplateLeaveTheOuterStartInItsList) {
    units.model = &model;
    const std::string crates =
        "<particle_effect time='10'>"
        "<visualizer type='model'><data unit='crate' model='body'/><assign_particle index='0'/></visualizer>"
        "<visualizer type='halo'><data image='dot'/><assign_particle index='0'/></visualizer>"
        "</particle_effect></effect>";
    // One definition a round: each makes its template on its first start.
    load("<effect name='crates0'>" + crates + "<effect name='crates1'>" + crates +
         "<effect name='dust'><particle_effect time='10'>"
         "<visualizer type='halo'><data image='dot'/><assign_particle index='0'/></visualizer>"
         "</particle_effect></effect>");
    SimpleViewPort mine;
    EffectHandlers& h = effect_handlers();
    const auto spawn_hidden = h.spawn_hidden_unit;
    for (const bool kill : {false, true}) {
        SCOPED_TRACE(kill ? "all stopped" : "one started");
        h.spawn_hidden_unit = [this, spawn_hidden, kill](script::idstring type) {
            EXPECT_NE(spawn("dust"), -1);
            if (kill) manager.kill_all_effects();
            return spawn_hidden(type);
        };
        EffectSpawnParameters params;
        const script::idstring name(kill ? "crates1" : "crates0");
        ASSERT_NE(manager.spawn_effect(name, params, {}, 0.0f, only_viewport, &mine, &timer), -1);
        ASSERT_EQ(manager.viewport_lists().size(), 1u);
        const EffectInstanceList& own = *manager.viewport_lists()[0].first;
        EXPECT_EQ(own.entries.size(), 1u);
        EXPECT_EQ(own.groups.size(), 1u) << "its halos go to its own list's group";
        EXPECT_EQ(manager.main_list().entries.size(), kill ? 0u : 1u);
        manager.kill_all_effects();
    }
}

// Lists bound to a viewport are updated while it is drawn; a unit made
// there runs scripts that may start effects in new lists or stop them all.
TEST_F(GameVisualizers, UnitsMadeWhileAViewportIsDrawnMayStartOrStopEffects) {
    load(
        "<effect name='drops'><particle_effect time='10'>"
        "<visualizer type='unit'><data unit='crate'/><assign_particle index='0'/></visualizer>"
        "</particle_effect></effect>");
    SimpleViewPort mine;
    std::vector<std::unique_ptr<SimpleViewPort>> others;
    EffectHandlers& h = effect_handlers();
    const auto spawn_unit = h.spawn_unit;
    for (const bool kill : {false, true}) {
        SCOPED_TRACE(kill ? "all stopped" : "others started");
        h.spawn_unit = [&, kill](script::idstring type, const Vector3& position, const GQuat& rotation) {
            if (kill) {
                manager.kill_all_effects();
            } else {
                for (int i = 0; i < 8; ++i) {
                    others.push_back(std::make_unique<SimpleViewPort>());
                    manager.spawn_effect(script::idstring("drops"), {}, {}, 0.0f, only_viewport,
                                         others.back().get(), &timer);
                }
            }
            return spawn_unit(type, position, rotation);
        };
        EffectSpawnParameters params;
        ASSERT_NE(
            manager.spawn_effect(script::idstring("drops"), params, {}, 0.0f, only_viewport, &mine, &timer),
            -1);
        step(0.1f);
        environment.viewport = &mine;
        draw();
        environment.viewport = nullptr;
        EXPECT_EQ(manager.viewport_lists().size(), kill ? 0u : 9u);
        h.spawn_unit = spawn_unit;
        manager.kill_all_effects();
    }
}

}  // namespace
}  // namespace kvr::test
