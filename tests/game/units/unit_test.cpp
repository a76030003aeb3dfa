// The unit on its own: defaults, identity and the editor-id map, what the
// manager hears, stats-block access, and what destruction undoes.
#include "game/units/unit.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "game/units/extension.h"
#include "online/stats_block.h"
#include "physics/physics_handlers.h"
#include "script/libraries/timer.h"
#include "script/libraries/timer_manager.h"
#include "script/member_set.h"
#include "script/script_error.h"
#include "sound/nil_sound_device.h"
#include "support/started_up.h"

namespace kvr {
namespace {

using script::idstring;

class UnitTest : public ::testing::Test, private test::StartedUp<StartUpLibrary::game_units> {
protected:
    std::unique_ptr<Unit> make() { return std::make_unique<Unit>(-1); }
};

// What the manager hears, in order.
struct RecordingManager final : UnitManagerLink {
    RecordingManager() { Unit::set_manager_link(this); }
    ~RecordingManager() override { Unit::set_manager_link(nullptr); }
    void queue_slot_change(Unit& unit) override { heard.push_back("slot " + std::to_string(unit.slot())); }
    void set_unit_updating(Unit&, bool updating) override { heard.push_back(updating ? "updating" : "idle"); }
    void unit_enabled_changed(Unit&, bool) override { heard.push_back("enabled"); }
    std::vector<std::string> heard;
};

struct Watcher final : UnitWatcher {
    void unit_destroyed(Unit& unit) override {
        gone.push_back(&unit);
        // Still whole while it is told.
        name = unit.name();
    }
    std::vector<Unit*> gone;
    idstring name;
};

TEST_F(UnitTest, StartsInertWithItsDefaults) {
    auto unit = make();
    EXPECT_EQ(unit->name(), idstring("noname"));
    EXPECT_EQ(unit->editor_id(), -1);
    EXPECT_EQ(unit->slot(), -1);
    EXPECT_EQ(unit->network_id(), -1);
    EXPECT_TRUE(unit->enabled() && unit->visible() && unit->active() && unit->updating());
    EXPECT_EQ(unit->timer(), &TimerManager::instance().game);
    EXPECT_EQ(unit->animation_timer(), &TimerManager::instance().game_animation);
    EXPECT_EQ(unit->driving_mode(), Unit::driven_by_orientation_object);
    EXPECT_FLOAT_EQ(unit->separate_distance(), 80.0f);
    EXPECT_EQ(unit->network_sync(), "unknown");
    // Seen by scripts as a unit and as an object of the object model.
    EXPECT_EQ(unit->description(), "<Unit>");
    EXPECT_TRUE(unit->is_kind_of(0x1b630b6f) && unit->is_kind_of(0x2eb43c77) && unit->is_kind_of(0x63be3013));
    EXPECT_TRUE(unit->is_a(0x1b630b6f));
    EXPECT_EQ(unit->type_id(), 0x1b630b6fu);
    EXPECT_EQ(&unit->member_set(), &script::StaticMemberSet<Unit>::members());
}

TEST_F(UnitTest, NamesTheNetworkSyncModes) {
    const std::pair<int, const char*> cases[] = {{0, "none"},    {1, "spawn"},   {2, "bodies"}, {3, "client"},
                                                 {4, "husk"},    {5, "unknown"}, {-1, "unknown"}};
    for (const auto& [mode, name] : cases) EXPECT_EQ(Unit::network_sync_name(mode), name) << mode;
}

TEST_F(UnitTest, TheLastUnitGivenAnEditorIdOwnsIt) {
    auto first = make();
    auto second = make();
    first->set_editor_id(12);
    EXPECT_EQ(Unit::find_by_id(12), first.get());
    second->set_editor_id(12);
    EXPECT_EQ(Unit::find_by_id(12), second.get());
    // Either one leaving the id empties the entry.
    first->set_editor_id(30);
    EXPECT_EQ(Unit::find_by_id(12), nullptr);
    EXPECT_EQ(Unit::find_by_id(30), first.get());
    first->set_editor_id(-1);
    EXPECT_EQ(Unit::find_by_id(30), nullptr);
    EXPECT_EQ(Unit::find_by_id(-1), nullptr);
    second->set_editor_id(40);
    second.reset();
    EXPECT_EQ(Unit::find_by_id(40), nullptr);
}

TEST_F(UnitTest, ASlotChangeIsQueuedWithTheManagerOnlyWhenTheNumberChanges) {
    RecordingManager manager;
    auto unit = make();
    unit->set_slot(4);
    unit->set_slot(4);
    unit->set_slot(70);  // not range-checked here
    EXPECT_EQ(manager.heard, (std::vector<std::string>{"slot 4", "slot 70"}));
    // Without a scene model, extension, mover or filter the unit has nothing to update.
    unit->refresh_update_state();
    EXPECT_FALSE(unit->updating());
    unit->set_detached(true);
    unit->collision_from_.emplace_back();
    unit->refresh_update_state();
    EXPECT_TRUE(unit->updating());
    EXPECT_EQ(manager.heard, (std::vector<std::string>{"slot 4", "slot 70", "idle"}));
}

// Assigning a block to the unit's copies as the block's own "assign" does:
// in order, up to the first value whose kind or name differs.
TEST_F(UnitTest, StatsBlocksAreReachedByIndexAndTakeValuesAsAssignDoes) {
    auto make_block = [](const char* name, std::vector<const char*> values) {
        auto* block = new StatsBlock;
        block->set_name(idstring(name));
        for (const char* value : values) block->add_value(idstring(value), StatsBlock::kind_number);
        block->register_members();
        return block;
    };
    auto unit = make();
    unit->set_statsblocks({make_block("health", {"hp", "armour"}), make_block("ammo", {"rounds"})});
    EXPECT_EQ(unit->find_statsblock(idstring("ammo")), 1);
    EXPECT_EQ(unit->find_statsblock(idstring("fuel")), -1);
    EXPECT_EQ(unit->statsblock(-1), nullptr);
    EXPECT_EQ(unit->statsblock(2), nullptr);

    std::unique_ptr<StatsBlock> same(make_block("other", {"hp", "armour"}));
    same->set_value(0, script::ScriptValue::from_number(5));
    same->set_value(1, script::ScriptValue::from_number(6));
    std::unique_ptr<StatsBlock> different(make_block("other", {"hp", "shield"}));
    different->set_value(0, script::ScriptValue::from_number(9));
    different->set_value(1, script::ScriptValue::from_number(7));
    std::unique_ptr<StatsBlock> longer(make_block("other", {"hp", "armour", "rounds"}));
    longer->set_value(0, script::ScriptValue::from_number(4));

    unit->set_statsblock(0, different.get());
    EXPECT_EQ(unit->statsblock(0)->get_value(0).to_number(), 9.0f);
    EXPECT_EQ(unit->statsblock(0)->get_value(1).to_number(), 0.0f);
    unit->set_statsblock(0, longer.get());  // another count: nothing
    EXPECT_EQ(unit->statsblock(0)->get_value(0).to_number(), 9.0f);
    unit->set_statsblock(0, same.get());
    EXPECT_EQ(unit->statsblock(0)->get_value(1).to_number(), 6.0f);
    EXPECT_EQ(unit->statsblock(0)->name(), idstring("health"));
    unit->set_statsblock(5, same.get());
}

TEST_F(UnitTest, DestructionEndsItsLinksAndTellsItsWatchersFirst) {
    auto parent = make();
    auto child = make();
    auto sibling = make();
    auto grandchild = make();
    // parent <- child, sibling; child <- grandchild (on the child's timer).
    TimerManager& timers = TimerManager::instance();
    ChildTimer& slow = timers.make_timer(idstring("unit_test_slow"), &timers.game);
    for (Unit* linked : {child.get(), sibling.get()}) {
        linked->link_parent_ = parent.get();
        parent->linked_units_.push_back(linked);
    }
    grandchild->link_parent_ = child.get();
    grandchild->attached_ = true;
    grandchild->timer_ = &slow;
    child->linked_units_.push_back(grandchild.get());

    Watcher watcher;
    child->set_name(idstring("child"));
    child->add_watcher(&watcher);
    child->add_watcher(&watcher);
    Unit* const gone = child.get();
    child.reset();

    EXPECT_EQ(watcher.gone, std::vector<Unit*>{gone});
    EXPECT_EQ(watcher.name, idstring("child"));
    EXPECT_EQ(parent->linked_units(), std::vector<Unit*>{sibling.get()});
    EXPECT_EQ(grandchild->link_parent(), nullptr);
    EXPECT_FALSE(grandchild->attached_);
    EXPECT_EQ(grandchild->timer(), &timers.game);

    // A watcher that let go hears nothing.
    sibling->add_watcher(&watcher);
    sibling->remove_watcher(&watcher);
    sibling.reset();
    EXPECT_EQ(watcher.gone.size(), 1u);
    EXPECT_TRUE(parent->linked_units().empty());
}

// An extension that acts on its unit as it goes, as a "destroy" member
// may: the unit's end has begun, and scripts still reach it.
struct EndingExtension final : UnitExtension {
    using UnitExtension::UnitExtension;
    ~EndingExtension() override { on_end(); }
    std::function<void()> on_end;
};

// Counts the sound objects it makes.
struct CountingSounds final : NilSoundDevice {
    Sound* create_sound_from_bank(idstring bank, idstring cue) override {
        ++made;
        return NilSoundDevice::create_sound_from_bank(bank, cue);
    }
    int made = 0;
};

// What a unit takes once its end began would outlive it: a sound object,
// a link either way, an id map entry, a watcher that is never told.
TEST_F(UnitTest, AnEndingUnitTakesNothingAndTellsALateWatcherAtOnce) {
    CountingSounds sounds;
    auto unit = make();
    auto parent = make();
    auto child = make();
    unit->sound_banks_ = {idstring("feet")};
    Watcher watcher;
    std::vector<bool> linked;
    auto* extension = new EndingExtension(unit.get(), nullptr);
    extension->on_end = [&, ending = unit.get()] {
        linked.push_back(parent->link({script::ScriptValue::from_object(ending)}));
        linked.push_back(ending->link({script::ScriptValue::from_object(child.get())}));
        EXPECT_EQ(ending->play_cue(idstring("death"), {}), 0);
        ending->set_editor_id(4711);
        ending->add_watcher(&watcher);
    };
    unit->attach_extension(extension, 0);
    Unit* const gone = unit.get();
    unit.reset();
    EXPECT_EQ(linked, std::vector<bool>(2, false));
    EXPECT_TRUE(parent->linked_units().empty());
    EXPECT_EQ(child->link_parent(), nullptr);
    EXPECT_EQ(sounds.made, 0);
    EXPECT_EQ(Unit::find_by_id(4711), nullptr);
    EXPECT_EQ(watcher.gone, std::vector<Unit*>{gone});
}

// Physics hands units to scripts and back; a value whose unit is gone, or
// that is no unit, is refused.
TEST_F(UnitTest, PhysicsSeesUnitsAsScriptValues) {
    auto unit = make();
    const script::ScriptValue value = unit_script_value(unit.get());
    EXPECT_EQ(script_value_unit(value), unit.get());
    EXPECT_EQ(script_value_unit(script::ScriptValue{}), nullptr);
    EXPECT_TRUE(unit_script_value(nullptr).is_void());
    unit.reset();
    EXPECT_THROW(script_value_unit(value), script::TSError);
    try {
        script_value_unit(script::ScriptValue::from_number(1));
        ADD_FAILURE();
    } catch (const script::TSError& error) {
        EXPECT_EQ(std::string(error.what()), "Value is not of type <Unit> it is of type <number>");
    }
}

TEST_F(UnitTest, PropertiesReadAbsentPastTheEndAndWhenUnset) {
    auto unit = make();
    std::uint32_t value = 99;
    EXPECT_FALSE(unit->get(3, value));
    unit->set(3, 7);
    EXPECT_EQ(unit->property_count(), 4u);
    EXPECT_TRUE(unit->get(3, value));
    EXPECT_EQ(value, 7u);
    EXPECT_FALSE(unit->get(1, value));
    unit->clear(3);
    EXPECT_FALSE(unit->get(3, value));
    EXPECT_EQ(value, 7u);
}

// Scripts and saved reference lists rely on the shared members' order; the
// members that libraries above add keep their places.
TEST_F(UnitTest, TheSharedTableListsItsMembersInTheirOrder) {
    // clang-format off
    static const char* const expected[] = {
        "play", "play_at", "is_playing", "is_playing_id", "set_control", "set_control_for_new",
        "set_control_id", "set_control_ramp", "set_control_ramp_id", "set_ambient", "stop", "stop_id",
        "stop_all", "release_animation", "set_animations_enabled", "set_animatable_enabled",
        "set_sweeper_active", "add_collision_from", "remove_collision_from", "reset_collision_from",
        "set_body_collision_callback", "set_water_collision_callback", "set_body_activation_callback",
        "clear_body_activation_callbacks", "add_body_activation_callback", "remove_body_activation_callback",
        "can_activate_mover", "activate_mover", "kill_mover", "mover", "mover_by_name", "slot", "in_slot",
        "rumble", "set_rumble_enabled", "rumble_enabled", "editor_id", "set_editor_id", "deactivate",
        "activate", "active", "type", "name", "script_data", "find_statsblock", "statsblock", "author",
        "last_export_source", "geometry_memory_use", "nr_models", "is_model_instance", "is_visible",
        "model_name", "vertex_count", "triangle_count", "atom_count", "index_list", "torvan_filename",
        "material_filename", "used_texture_names", "used_texture_categories", "used_texture_checker",
        "used_texture_memory_sizes", "used_texture_atlases", "unit_test", "radius", "set_driving", "move",
        "warp_to", "warp_to_floor", "rotate_with", "set_rotation", "set_position", "position", "rotation",
        "airborn", "push", "push_sphere", "push_at", "push_rnd", "push_cone", "num_bodies", "body",
        "body_by_index", "get_body_index", "num_phantoms", "phantom", "phantom_by_index", "get_phantom_index",
        "find_bodies_in_sphere", "set_velocity", "add_velocity", "velocity", "gravity", "switch_body_on",
        "switch_body_on_with_no_velocity", "switch_body_off", "enable_constraint", "disable_constraint",
        "configure_constraint", "remove_constraint", "has_constraint", "is_constraint_enabled",
        "make_limited_hinge", "link", "link2", "unlink", "get_object", "get_objects", "get_objects_by_type",
        "effect_surface", "water_surface", "material", "disable_rendering_permanent", "separate",
        "separate_distance", "anim_play", "anim_play_to", "anim_set_time", "anim_time", "anim_stop",
        "anim_is_playing", "anim_is_playing_to", "anim_playing_to", "anim_playing_speed", "anim_length",
        "anim_groups", "enabled", "visible", "set_object_visibility", "visibility", "set_visibility",
        "activate_graphic_group", "play_state", "play_redirect", "anim_state_machine", "raycast",
        "ballistic_raycast", "find_units", "find_bodies", "find_units_quick", "water_depth", "water_velocity",
        "in_water_surface", "timer", "set_timer", "animation_timer", "set_animation_timer", "vehicle",
        "bounding_sphere_radius", "mass_unit_data", "debug_callback", "decal_surface",
        "update_render_templates", "network_sync", "set_animation_lod", "occluded", "occlusion_time",
    };
    script::MemberSet set;
    Unit::register_members(set);
    ASSERT_EQ(set.size(), std::size(expected));
    for (std::size_t i = 0; i < set.size(); ++i) EXPECT_EQ(set.entry(i).id.text(), expected[i]) << i;
}

TEST_F(UnitTest, ScriptsSwitchItAndHandItTimers) {
    auto unit = make();
    const script::ScriptValue value = script::ScriptValue::from_object(unit.get());
    const auto call = [&](const char* member, script::ArgumentList arguments) {
        return value.get_member(idstring(member), true).call(arguments);
    };
    RecordingManager manager;
    value.get_member(idstring("enabled"), true).assign(script::ScriptValue::from_bool(false));
    value.get_member(idstring("visible"), true).assign(script::ScriptValue::from_bool(false));
    EXPECT_FALSE(unit->enabled());
    EXPECT_FALSE(value.get_member(idstring("visible"), true).get_value().to_bool());
    EXPECT_EQ(manager.heard.front(), "enabled");

    Timer timer;
    call("set_timer", {script::ScriptValue::from_object(&timer)});
    call("set_animation_timer", {script::ScriptValue{}});  // void: the frame update keeps a timer
    EXPECT_EQ(unit->timer(), &timer);
    EXPECT_EQ(unit->animation_timer(), &TimerManager::instance().game_animation);
    void* const answered = call("timer", {}).cast_to(Timer::class_id);
    EXPECT_EQ(static_cast<Timer*>(static_cast<script::ScriptInterface*>(answered)), &timer);

    // Members that answer nothing, and those a unit without a model answers
    // with nothing.
    for (const char* member : {"unit_test", "debug_callback", "vehicle", "decal_surface", "in_water_surface"})
        EXPECT_TRUE(call(member, {}).is_void()) << member;
    EXPECT_TRUE(call("water_surface", {script::ScriptValue::from_idstring(idstring("pool"))}).is_void());
    unit->set_timer(&TimerManager::instance().game);
}

}  // namespace
}  // namespace kvr
