// Ray casts as scripts make them: argument lists in both forms, the result
// tables, the pass-through function, casts of a unit and the debug lines.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "online/stats_block.h"
#include "physics/collectors.h"
#include "physics/physic.h"
#include "physics/physics_handlers.h"
#include "physics/physics_test_support.h"
#include "physics/physics_world.h"
#include "physics/raycast.h"
#include "render/line_object_3d.h"
#include "script/libraries/script_vector.h"
#include "script/member_conversion.h"
#include "script/script_error.h"
#include "script/value_test_support.h"

namespace kvr {
namespace {

using script::ArgumentList;
using script::idstring;
using script::ScriptValue;
using script::test::error_text;
using script::test::num;
using script::test::str;
using script::test::vec;

// A script function: true as a boolean, as compiled functions are.
class PassListener final : public script::ScriptClass {
public:
    static PassListener& instance() {
        static PassListener* const object = new PassListener;
        return *object;
    }
    ScriptValue call(std::uint32_t, ArgumentList& arguments) override { return body(arguments); }
    bool to_bool(std::uint32_t) override { return true; }
    std::string type_name(std::uint32_t) override { return "<function>"; }

    std::function<ScriptValue(ArgumentList&)> body;
};

class ScriptRaycasts : public test::PhysicsTest {
protected:
    ScriptRaycasts() {
        saved_ = physics_handlers();
        // Stand-in units: scripts see them as two script objects.
        for (int i = 0; i < 2; ++i) unit_objects[i] = &stand_ins_[i];
        physics_handlers().unit_value = [](const Unit* u) {
            return ScriptValue::from_object(unit_objects[u == unit_at(alpha) ? 0 : 1]);
        };
        physics_handlers().to_unit = [](const ScriptValue& v) -> const Unit* {
            if (v.is_void()) return nullptr;
            const void* part = v.cast_to(script::ScriptVector::class_id);
            for (int i = 0; i < 2; ++i) {
                if (part == static_cast<script::ScriptInterface*>(unit_objects[i]))
                    return unit_at(i == 0 ? alpha : bravo);
            }
            script::detail::throw_not_of_type("Unit", v);
        };
        set_unit_slot_lookup([](const Unit* u) { return u == unit_at(alpha) ? 1 : 2; });
    }
    ~ScriptRaycasts() override {
        set_unit_slot_lookup(nullptr);
        physics_handlers() = saved_;
    }

    Body& fixed(const char* name, const Vector3& position, const std::string& extra = "") {
        model(name, position, {10, 10, 10});
        std::unique_ptr<Physic> made =
            describe(std::string("<body name='") + name + "' fixed='true' " + extra + "><s name='" + name +
                     "' collision_type='box'/></body>")
                ->create();
        auto* b = static_cast<Body*>(made.release());
        bodies_.emplace_back(b);
        b->set_in_world(true, false);
        return *b;
    }

    // The cast's table as a value that owns it; void for a miss.
    static ScriptValue cast(const ArgumentList& arguments, bool ballistic = false,
                            const Unit* caller = nullptr) {
        StatsBlock* table = script_raycast(arguments, ballistic, caller);
        return table != nullptr ? ScriptValue::from_object(table) : ScriptValue();
    }
    static Body* struck(const ScriptValue& table) {
        return table.is_void() ? nullptr
                               : script::to_native<Body>(script::to_native<StatsBlock>(table)->get_value(0));
    }

    enum StandIn { alpha, bravo };
    static const Unit* unit_at(StandIn which) {
        static const char names[2] = {};
        return reinterpret_cast<const Unit*>(&names[which]);
    }
    static ScriptValue unit_value(StandIn which) { return ScriptValue::from_object(unit_objects[which]); }
    static inline script::ScriptVector* unit_objects[2] = {};
    script::ScriptVector stand_ins_[2] = {script::ScriptVector(false), script::ScriptVector(false)};
    PhysicsWorld world{PhysicsWorldSettings{}};
    std::vector<std::unique_ptr<Body>> bodies_;
    PhysicsHandlers saved_;
};

TEST_F(ScriptRaycasts, ArgumentListsInBothForms) {
    Body& ground = fixed("ground", {0, 0, -100});
    Body& top = fixed("top", {0, 0, 100});
    top.set_unit(unit_at(alpha));
    model("zone", {0, 0, 150}, {10, 10, 10});
    std::unique_ptr<Physic> zone =
        describe("<phantom name='zone'><s name='zone' collision_type='box'/></phantom>")->create();
    const ScriptValue down_from = vec(0, 0, 300);
    const ScriptValue down_to = vec(0, 0, -300);
    const ScriptValue ground_value = ScriptValue::from_object(&ground);
    struct Case {
        const char* what;
        ArgumentList arguments;
        Body* expected;
    };
    const Case cases[] = {
        {"no arguments", {}, nullptr},
        {"a name without value", {str("ray"), down_from, down_to, str("ray_type")}, nullptr},
        {"a void value", {str("ignore_body"), ScriptValue(), str("ray"), down_from, down_to}, nullptr},
        {"not a key", {str("beam"), down_from}, nullptr},
        {"no ray: origin to origin", {str("ray_type"), str("body")}, nullptr},
        {"two vectors only", {down_from, down_to}, nullptr},
        {"positional", {down_from, down_to, ScriptValue()}, &top},
        {"positional slots", {down_from, down_to, ScriptValue(), num(2)}, &ground},
        {"positional ray type then slots", {down_from, down_to, ScriptValue(), str("body"), num(1)}, &top},
        {"named", {str("ray"), down_from, down_to}, &top},
        {"named, last key wins",
         {str("ray"), vec(500, 0, 300), vec(500, 0, -300), str("ray"), down_from, down_to},
         &top},
        {"ignore body",
         {str("ray"), down_from, down_to, str("ignore_body"), ScriptValue::from_object(&top)},
         &ground},
        {"target body", {str("target_body"), ground_value, str("ray"), down_from, down_to}, &ground},
        {"ignore unit", {str("ignore_unit"), unit_value(alpha), str("ray"), down_from, down_to}, &ground},
        {"target unit", {str("target_unit"), unit_value(bravo), str("ray"), down_from, down_to}, nullptr},
        {"slot run", {str("slot_mask"), num(0), num(2), num(3), str("ray"), down_from, down_to}, &ground},
        {"a sphere",
         {str("ray"), vec(-100, 15, 100), vec(100, 15, 100), str("sphere_cast_radius"), num(10)},
         &top},
        {"trajectory", {str("trajectory"), down_from, vec(0, 0, 0), num(1000)}, &top},
    };
    for (const Case& c : cases) EXPECT_EQ(struck(cast(c.arguments)), c.expected) << c.what;

    // The phantom's own ray type strikes it: the table names it.
    const ScriptValue phantom_hit = cast({down_from, down_to, ScriptValue(), str("phantom")});
    ASSERT_FALSE(phantom_hit.is_void());
    EXPECT_EQ(script::to_native<Phantom>(script::to_native<StatsBlock>(phantom_hit)->get_value(0)),
              zone.get());

    const struct {
        const char* what;
        ArgumentList arguments;
        const char* error;
    } errors[] = {
        {"ray short of a vector",
         {str("ray"), down_from},
         "Unexpected type in variant call. A vector is wanted, not void (an argument left out, or a deleted object)"},
        {"number for a body",
         {str("ignore_body"), num(1)},
         "Unexpected type in variant call. An object is wanted, not a number"},
        {"text for a radius",
         {str("sphere_cast_radius"), str("big")},
         "Unexpected type in variant call. A number is wanted, not a text"},
        {"phantom for a body",
         {str("target_body"), ScriptValue::from_object(zone.get())},
         "Value is not of type <Body> it is of type <Phantom>"},
        {"body for a unit",
         {str("ignore_unit"), ground_value},
         "Value is not of type <Unit> it is of type <Body>"},
        {"positional number",
         {num(1), down_to, ScriptValue()},
         "Value is not of type <vector3>, it is of type<number>"},
        // A path or a sphere of no finite size is no cast.
        {"endless radius",
         {str("ray"), down_from, down_to, str("sphere_cast_radius"),
          num(std::numeric_limits<float>::infinity())},
         "An infinite number where a finite number is expected"},
        {"no number for a drag",
         {str("trajectory"), down_from, vec(0, 0, 0), num(1000), str("drag"), num(std::nanf(""))},
         "Not a number where a number is expected"},
        {"endless path",
         {str("trajectory"), down_from, vec(0, 0, 0), num(std::numeric_limits<float>::infinity())},
         "An infinite number where a finite number is expected"},
    };
    for (const auto& e : errors) EXPECT_EQ(error_text([&] { cast(e.arguments); }), e.error) << e.what;
}

TEST_F(ScriptRaycasts, TheTableHoldsTheHitByNameAndIndex) {
    Body& top = fixed("top", {0, 0, 100});
    top.set_unit(unit_at(bravo));
    const ScriptValue value = cast({vec(0, 0, 300), vec(0, 0, -300), ScriptValue()});
    ASSERT_FALSE(value.is_void());
    StatsBlock& table = *script::to_native<StatsBlock>(value);
    EXPECT_TRUE(table.script_owned());
    const char* const names[] = {"body", "unit", "distance", "position", "ray", "normal"};
    for (std::int32_t i = 0; i < 6; ++i) EXPECT_EQ(table.find_value(idstring(names[i])), i) << names[i];
    EXPECT_EQ(script::to_native<Body>(script::test::member(value, "body").get_value()), &top);
    EXPECT_EQ(table.get_value(1).cast_to(script::ScriptVector::class_id),
              static_cast<script::ScriptInterface*>(unit_objects[bravo]));
    EXPECT_NEAR(table.get_value(2).to_number(), 189.0f, 0.01f);
    EXPECT_NEAR(table.get_value(3).to_vector3().z, 111.0f, 0.01f);
    EXPECT_EQ(table.get_value(4).to_vector3(), (Vector3{0, 0, -1}));
    EXPECT_NEAR(table.get_value(5).to_vector3().z, 1.0f, 1e-4f);

    // A unit's own cast never strikes the unit, whatever it names.
    const Unit* const caller = unit_at(bravo);
    EXPECT_TRUE(
        cast({str("ignore_unit"), unit_value(alpha), str("ray"), vec(0, 0, 300), vec(0, 0, 0)}, false, caller)
            .is_void());
}

TEST_F(ScriptRaycasts, APassedFunctionHearsEachPassThroughNearestFirst) {
    Body& ground = fixed("ground", {0, 0, 0});
    Body& glass_low = fixed("glass_low", {0, 0, 60}, "ray='pass'");
    Body& glass_high = fixed("glass_high", {0, 0, 120}, "ray='pass'");
    fixed("cellar", {0, 0, -100}, "ray='pass'");
    PassListener& function = PassListener::instance();
    std::vector<Body*> heard;
    std::vector<float> distances;
    function.body = [&](ArgumentList& arguments) {
        StatsBlock* table = script::to_native<StatsBlock>(arguments.at(0));
        heard.push_back(script::to_native<Body>(table->get_value(0)));
        distances.push_back(table->get_value(2).to_number());
        return ScriptValue();
    };
    const ScriptValue passed = function.make_value(0);
    EXPECT_EQ(struck(cast({vec(0, 0, 300), vec(0, 0, -300), passed})), &ground);
    ASSERT_EQ(heard, (std::vector<Body*>{&glass_high, &glass_low}));
    EXPECT_NEAR(distances[0], 300.0f - 131.0f, 0.01f);

    // Without a function the glass is invisible; a sphere never hears it.
    heard.clear();
    EXPECT_EQ(struck(cast({str("ray"), vec(0, 0, 300), vec(0, 0, -300)})), &ground);
    EXPECT_EQ(struck(cast({str("passed"), passed, str("sphere_cast_radius"), num(5), str("ray"),
                           vec(0, 0, 300), vec(0, 0, -300)})),
              &ground);
    EXPECT_TRUE(heard.empty());
    function.body = nullptr;
}

// A pass-through body that the ray meets where it starts lies no way along
// it: its table's "ray" is the zero vector, as a hit's there is.
TEST_F(ScriptRaycasts, APassAtTheRaysStartHasNoDirection) {
    fixed("ground", {0, 0, 0});
    fixed("glass", {0, 0, 120}, "ray='pass'");
    PassListener& function = PassListener::instance();
    std::vector<float> distances;
    std::vector<Vector3> rays;
    function.body = [&](ArgumentList& arguments) {
        StatsBlock* table = script::to_native<StatsBlock>(arguments.at(0));
        distances.push_back(table->get_value(2).to_number());
        rays.push_back(table->get_value(4).to_vector3());
        return ScriptValue();
    };
    const ScriptValue passed = function.make_value(0);
    cast({vec(0, 0, 300), vec(0, 0, -300), passed});
    ASSERT_EQ(distances.size(), 1u);
    const float top = 300.0f - distances[0];
    distances.clear();
    rays.clear();
    cast({vec(0, 0, top), vec(0, 0, -300), passed});
    function.body = nullptr;
    ASSERT_EQ(distances.size(), 1u) << "top " << top;
    ASSERT_LT(distances[0], 0.0001f);
    EXPECT_EQ(rays[0], Vector3{});
}

// The function may delete what the ray met (a unit with its bodies): the
// ground the ray stops at and a pane still to be heard then show as gone.
TEST_F(ScriptRaycasts, APassedFunctionMayDeleteWhatTheRayMet) {
    Body& ground = fixed("ground", {0, 0, 0});
    Body& glass_low = fixed("glass_low", {0, 0, 60}, "ray='pass'");
    fixed("glass_high", {0, 0, 120}, "ray='pass'");
    PassListener& function = PassListener::instance();
    std::vector<bool> bodies_seen;
    function.body = [&](ArgumentList& arguments) {
        bodies_seen.push_back(script::to_native<StatsBlock>(arguments.at(0))->get_value(0).to_bool());
        std::erase_if(bodies_,
                      [&](const auto& body) { return body.get() == &ground || body.get() == &glass_low; });
        return ScriptValue();
    };
    const ScriptValue hit = cast({vec(0, 0, 300), vec(0, 0, -300), function.make_value(0)});
    function.body = nullptr;
    EXPECT_EQ(bodies_seen, (std::vector<bool>{true, false}));
    ASSERT_FALSE(hit.is_void());
    EXPECT_FALSE(script::to_native<StatsBlock>(hit)->get_value(0).to_bool());
}

TEST_F(ScriptRaycasts, BallisticListsNeedSevenArguments) {
    Body& ground = fixed("ground", {0, 0, 0});
    const ArgumentList thrown{vec(-300, 0, 200), vec(500, 0, 0), num(3000),    vec(0, 0, -982),
                              vec(0, 0, 0),      num(0),         ScriptValue()};
    const ScriptValue hit = cast(thrown, true);
    EXPECT_EQ(struck(hit), &ground);
    ArgumentList six(thrown.begin(), thrown.end() - 1);
    EXPECT_TRUE(cast(six, true).is_void());
    ArgumentList phantoms_only = thrown;
    phantoms_only.push_back(str("phantom"));
    EXPECT_TRUE(cast(phantoms_only, true).is_void());
    for (const std::size_t at : {2u, 5u}) {
        ArgumentList endless = thrown;
        endless[at] = num(at == 2 ? std::numeric_limits<float>::infinity() : std::nanf(""));
        EXPECT_THROW(cast(endless, true), script::TSError) << at;
    }
}

TEST_F(ScriptRaycasts, DebugSettingsDrawScriptCastsAndTrajectories) {
    fixed("ground", {0, 0, 0});
    static StatsBlock* settings = nullptr;
    StatsBlock block;
    block.add_value(idstring("show_raycast"), StatsBlock::kind_boolean);
    block.add_value(idstring("show_ballistics"), StatsBlock::kind_boolean);
    settings = &block;
    physics_handlers().debug_settings = []() -> const StatsBlock* { return settings; };
    LineObject3D& frame_lines = *debug_lines[0];
    LineObject3D& trajectories = *debug_lines[2];
    frame_lines.clear();
    trajectories.clear();

    cast({vec(0, 0, 300), vec(0, 0, -300), ScriptValue()});
    EXPECT_EQ(frame_lines.vertex_count(), 0) << "off";
    block.set_bool_at(0, true);
    cast({vec(100, 0, 300), vec(100, 0, -300), ScriptValue()});
    ASSERT_EQ(frame_lines.vertex_count(), 2) << "a miss: one green line";
    EXPECT_EQ(frame_lines.batch(0)[0].color, 0xff00ff00u);
    cast({vec(0, 0, 300), vec(0, 0, -300), ScriptValue()});
    EXPECT_EQ(frame_lines.batch(0)[2].color, 0xffff0000u) << "a hit: red to the hit";
    EXPECT_EQ(frame_lines.batch(0)[4].color, 0xffffff00u) << "then the yellow normal";
    EXPECT_GT(frame_lines.vertex_count(), 6) << "the marker sphere and the struck shape";

    const ArgumentList thrown{vec(-300, 0, 200), vec(500, 0, 0), num(3000),    vec(0, 0, -982),
                              vec(0, 0, 0),      num(0),         ScriptValue()};
    cast(thrown, true);
    EXPECT_EQ(trajectories.vertex_count(), 0);
    block.set_bool_at(1, true);
    cast(thrown, true);
    const std::int64_t drawn = trajectories.vertex_count();
    EXPECT_GT(drawn, 2);
    EXPECT_EQ(trajectories.batch(0)[0].color, 0xffffffffu);
    cast(thrown, true);
    EXPECT_EQ(trajectories.vertex_count(), 2 * drawn) << "trajectory lines stay";
    block.set_bool_at(1, false);
    cast(thrown, true);
    EXPECT_EQ(trajectories.vertex_count(), 0) << "cleared once the setting is off";
    frame_lines.clear();
}

// The trajectory walks its range in segments whose sag grows by a tenth
// each: however long the range and slow or pushed the throw, it ends within
// a fixed count of segments (each drawn as a line or two while the
// trajectories are shown).
TEST_F(ScriptRaycasts, EveryFiniteTrajectoryEndsWithinASegmentBudget) {
    static StatsBlock* settings = nullptr;
    StatsBlock block;
    block.add_value(idstring("show_raycast"), StatsBlock::kind_boolean);
    block.add_value(idstring("show_ballistics"), StatsBlock::kind_boolean);
    block.set_bool_at(1, true);
    settings = &block;
    physics_handlers().debug_settings = []() -> const StatsBlock* { return settings; };
    LineObject3D& trajectories = *debug_lines[2];
    const float largest = std::numeric_limits<float>::max();
    const float tiny = std::numeric_limits<float>::denorm_min();
    struct Case {
        Vector3 velocity;
        float range;
        Vector3 gravity;
        float drag;
    };
    const Case cases[] = {
        {{500, 0, 0}, largest, {0, 0, -982}, 0},     {{tiny, 0, 0}, largest, {0, 0, -982}, 0},
        {{0, 0, 0}, largest, {0, 0, -tiny}, 0},      {{tiny, 0, 0}, largest, {0, 0, 0}, 0},
        {{1e-20f, 0, 0}, largest, {1e-20f, 0, 0}, 0}, {{largest, 0, 0}, largest, {0, 0, -largest}, 0},
        {{500, 0, 0}, largest, {0, 0, -982}, largest}, {{500, 0, 0}, 1e30f, {0, 0, -982}, 0.5f},
        {{0, 0, 1}, 134217728.0f, {0, 0, -1}, 0},
    };
    constexpr std::int64_t segment_budget = 1000;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.velocity.x << " range " << c.range << " drag " << c.drag);
        trajectories.clear();
        cast({vec(0, 0, 1e6f), ScriptValue::from_vector3(c.velocity), num(c.range),
              ScriptValue::from_vector3(c.gravity), vec(0, 0, 0), num(c.drag), ScriptValue()},
             true);
        EXPECT_LE(trajectories.vertex_count(), 3 * 2 * segment_budget);
    }
    block.set_bool_at(1, false);
    cast({vec(0, 0, 1e6f), vec(500, 0, 0), num(1), vec(0, 0, 0), vec(0, 0, 0), num(0), ScriptValue()}, true);
}

}  // namespace
}  // namespace kvr
