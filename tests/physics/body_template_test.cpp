#include "physics/body_template.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "physics/body_template_database.h"
#include "script/value_test_support.h"
#include "utility/system/error.h"
#include "xml/xml_file_support.h"

namespace kvr {
namespace {

using namespace body_flags;
using script::idstring;
using script::test::error_text;

constexpr const char* settings_text =
    "<physics>\n"
    "  <havok parameter='collision_tolerance' value='12'/>\n"
    "  <havok parameter='unknown' value='5'/>\n"
    "  <material name='steel' density='7800'/>\n"
    "  <material name='foam' density='30'/>\n"
    "  <body_templates>\n"
    "    <template name='early'/>\n"
    "    <note name='skipped'/>\n"
    "  </body_templates>\n"
    "  <havok parameter='friction' value='0.9'/>\n"
    "  <havok parameter='linear_damping'/>\n"
    "  <body_templates>\n"
    "    <template name='crate' material='steel' collision_group='3' ray='pass' add_ray_type='water'\n"
    "              max_angular_velocity='1' sweep_velocity='100'\n"
    "              max_walk_angle='90' collision_effect='sparks' collision_effect_filter='2.5'>\n"
    "      <more restitution='0.1' collides_with='1 2' collision_effect_slot_mask='1 2'/>\n"
    "    </template>\n"
    "    <template name='child' template='crate' tag='kid'/>\n"
    "    <template name='ghost' keyframed='true'/>\n"
    "    <template name='ghost_child' template='early' keyframed='true'/>\n"
    "    <template name='door' editable='true' keyframed='true'/>\n"
    "    <template name='pebble' minor_body='true'/>\n"
    "    <template name='plank' minor_body='false' collides_with_wheels='false' material='unknown'/>\n"
    "    <template collision_group='-1'/>\n"
    "  </body_templates>\n"
    "</physics>\n";

class BodyTemplates : public ::testing::Test {
protected:
    test::XMLFiles files;
    BodyTemplateDatabase database;

    void load(const std::string& text) {
        files.data.write("physics.xml", text);
        database.load("physics.xml");
    }
    const BodyTemplate& get(const char* name) {
        const BodyTemplate* found = database.find_template(idstring(name));
        EXPECT_NE(found, nullptr) << name;
        static BodyTemplate none;
        return found != nullptr ? *found : none;
    }
};

TEST_F(BodyTemplates, SettingsFileFillsParametersMaterialsAndTemplates) {
    testing::internal::CaptureStderr();
    load(settings_text);
    // What names nothing is said, and taken as before.
    EXPECT_NE(
        testing::internal::GetCapturedStderr().find(
            "[BodyTemplate] physics.xml(23): material=\"unknown\" names no physics material; \"default\" is "
            "taken\n"),
        std::string::npos);
    EXPECT_FLOAT_EQ(database.collision_tolerance, 12.0f);
    EXPECT_FLOAT_EQ(database.friction, 0.9f);
    EXPECT_FLOAT_EQ(database.linear_damping, 0.1f);
    ASSERT_EQ(database.materials().size(), 4u);
    EXPECT_EQ(database.material_index("steel"), 2);
    EXPECT_FLOAT_EQ(database.material_density(2), 7800.0f);
    EXPECT_FLOAT_EQ(database.material_density(database.material_index("foam")), 30.0f);
    EXPECT_EQ(database.material_index("missing"), 1);
    EXPECT_EQ(database.templates().size(), 9u);

    // Templates copy the defaults current when they are made.
    EXPECT_FLOAT_EQ(get("early").friction, 0.5f);
    const BodyTemplate& crate = get("crate");
    EXPECT_FLOAT_EQ(crate.friction, 0.9f);
    EXPECT_EQ(crate.material, 2);
    EXPECT_EQ(crate.collision_group, 0x8u);
    EXPECT_EQ(crate.collides_with, 0x6u) << "collides_with wins over collision_group";
    EXPECT_EQ(crate.ray_mode, ray_pass);
    EXPECT_EQ(crate.ray_types, 0x7u) << "water is ray type 2";
    EXPECT_EQ(crate.collision.effect_slot_mask.to_string(), "[1 2]");
    EXPECT_EQ(crate.collision.script_slot_mask, SlotMask::all());
    EXPECT_EQ(crate.collision.effect, idstring("sparks"));
    EXPECT_FLOAT_EQ(crate.collision.effect_filter, 2.5f);
    EXPECT_FLOAT_EQ(crate.max_angular_velocity, 6.2831855f);
    EXPECT_FLOAT_EQ(crate.sweep_velocity, 600.0f);
    EXPECT_TRUE(crate.max_walk_angle_given);
    EXPECT_FLOAT_EQ(crate.max_walk_cosine, 0.01f);
    EXPECT_FLOAT_EQ(crate.restitution, 0.1f);

    // A derived template takes the base's values, but never its slot masks.
    const BodyTemplate& child = get("child");
    EXPECT_EQ(child.name, idstring("child"));
    EXPECT_EQ(child.tag, idstring("kid"));
    EXPECT_EQ(child.collides_with, 0x6u);
    EXPECT_EQ(child.collision.effect_slot_mask, SlotMask::all());

    EXPECT_EQ(get("ghost").flags, (defaults | keyframed | no_collision | ignore_static) &
                                      ~(collides_with_mover | pushed_by_mover));
    EXPECT_EQ(get("ghost_child").flags, defaults | keyframed) << "a template key keeps the collision flags";
    EXPECT_EQ(get("door").flags & (keyframed | fixed), fixed);
    EXPECT_FALSE(get("pebble").has(collides_with_wheels));
    EXPECT_TRUE(get("pebble").has(minor_body));
    EXPECT_FALSE(get("plank").has(collides_with_wheels)) << "an explicit value wins";
    EXPECT_EQ(get("plank").material, 1);
    EXPECT_EQ(get("").collision_group, 0xffffffffu);
    EXPECT_EQ(get("").collides_with, 0xffffffffu);
}

TEST_F(BodyTemplates, ReadAppliesCollisionKeysAndModes) {
    XMLParser document;
    struct Case {
        const char* element;
        std::uint32_t group;
        std::uint32_t collides_with;
    } const cases[] = {
        {"<t collision_group='3'/>", 0x8u, ~0x8u},
        {"<t collides_with='1 2' collision_group='3'/>", 0x8u, 0x6u},
        {"<t collision_group='35'/>", 0x8u, ~0x8u},
        {"<t collision_group='3' collides_with='2 word 5'/>", 0x8u, ~0x8u},
        {"<t collision_group='3' collides_with='2 5x'/>", 0x8u, ~0x8u},
        {"<t collides_with=''/>", 0xffffffffu, 0u},
    };
    testing::internal::CaptureStderr();
    for (const Case& c : cases) {
        ASSERT_TRUE(document.parse_memory(c.element));
        BodyTemplate record;
        record.read(document.root);
        EXPECT_EQ(record.collision_group, c.group) << c.element;
        EXPECT_EQ(record.collides_with, c.collides_with) << c.element;
    }
    const std::string warnings = testing::internal::GetCapturedStderr();
    EXPECT_NE(warnings.find("[BodyTemplate] "), std::string::npos) << warnings;
    EXPECT_NE(warnings.find("collides_with=\"2 5x\" is not up to 32 whole numbers; it is ignored"),
              std::string::npos)
        << warnings;
    database.set_editor_mode(true);
    ASSERT_TRUE(document.parse_memory("<t editable='true' fixed='true' ray='sideways' stiffness='2'/>"));
    BodyTemplate record;
    testing::internal::CaptureStderr();
    record.read(document.root);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("ray=\"sideways\" is none of block, ignore, pass"),
              std::string::npos);
    EXPECT_EQ(record.flags & (keyframed | fixed), keyframed);
    EXPECT_EQ(record.ray_mode, ray_block);
    ASSERT_TRUE(document.parse_memory("<t collision_script_slot_mask='64'/>"));
    EXPECT_THROW(record.read(document.root), ErrorWithCStack);
}

// A flag reads "true" or "false"; any other word reads as false and is said.
TEST_F(BodyTemplates, AFlagThatIsNeitherTrueNorFalseIsSaid) {
    XMLParser document;
    ASSERT_TRUE(document.parse_memory("<t keyframed='true' fixed='ture' ignore_static='false'/>"));
    BodyTemplate record;
    record.flags = fixed | ignore_static;
    testing::internal::CaptureStderr();
    record.read(document.root);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[XML] #internal_file(1): fixed=\"ture\" is neither true nor false; it reads as false\n");
    EXPECT_EQ(record.flags & (keyframed | fixed | ignore_static), keyframed);
}

TEST_F(BodyTemplates, RepeatedNamesFailWithFileAndLineAndChangeNothing) {
    load("<p><material name='steel' density='1'/><body_templates><template name='a'/></body_templates></p>");
    struct Case {
        const char* text;
        const char* error;
    } const cases[] = {
        {"<p>\n<havok parameter='friction' value='0.2'/>\n<body_templates>\n<template name='b'/>\n"
         "<template name='b'/>\n</body_templates></p>",
         "[BodyTemplateDatabase] physics.xml(5): Template b is named twice"},
        {"<p>\n<material name='glass' density='2'/>\n<material name='glass' density='3'/></p>",
         "[BodyTemplateDatabase] physics.xml(3): Material glass is named twice"},
        {"<p><body_templates><template name='a'/></body_templates></p>",
         "[BodyTemplateDatabase] physics.xml(1): Template a is named twice"},
        {"<p><body_templates><template name='c'>\n<x collision_script_slot_mask='7 "
         "70'/></template></body_templates></p>",
         "[BodyTemplateDatabase] physics.xml(2): [SlotMask] Slot number 70 is not one of the slots 0 to 63 "
         "in "
         "\"7 70\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(error_text([&] { load(c.text); }), c.error);
        EXPECT_FLOAT_EQ(database.friction, 0.5f);
        EXPECT_EQ(database.materials().size(), 3u);
        EXPECT_EQ(database.templates().size(), 1u);
    }
    database.load("missing.xml");
    EXPECT_EQ(database.templates().size(), 1u);
}

// A density that weighs nothing or overflows a body's mass, and a world
// distance or template default that is no number of its range, stop the
// load at their element, naming what they belong to.
TEST_F(BodyTemplates, NumbersOutOfTheirRangeFailWithFileLineAndName) {
    const char* const at = "[BodyTemplateDatabase] physics.xml(2): ";
    const struct Case {
        const char* element;
        const char* error;
    } cases[] = {
        {"<material name='lead' density='1e40'/>",
         "Material lead: density \"1e40\" is not a number above 0 and at most 1000000 (kilograms a cubic "
         "metre); the material \"none\" weighs nothing"},
        {"<material name='air' density='0'/>", "Material air: density \"0\""},
        {"<material name='ice' density='-900'/>", "Material ice: density \"-900\""},
        {"<material name='mud' density='heavy'/>", "Material mud: density \"heavy\""},
        {"<material name='clay' density='7OO'/>", "Material clay: density \"7OO\" is not a number above 0"},
        {"<havok parameter='friction' value='0.5 0.2'/>", "friction \"0.5 0.2\" is not a finite number"},
        {"<material name='foam'/>", "Material foam has no density"},
        {"<material name='cork' denisty='240'/>",
         "Material cork has no density (denisty=\"240\": did you mean density?)"},
        {"<havok parameter='collision_radius' value='-1'/>",
         "collision_radius \"-1\" is not a number from 0 to 1000 (engine units)"},
        {"<havok parameter='collision_tolerance' value='5000'/>", "collision_tolerance \"5000\""},
        {"<havok parameter='friction' value='nan'/>", "friction \"nan\" is not a finite number of 0 or more"},
        {"<havok parameter='restitution' value='-0.5'/>", "restitution \"-0.5\""},
    };
    for (const Case& c : cases) {
        const std::string error = error_text([&] { load(std::string("<p>\n") + c.element + "</p>"); });
        EXPECT_TRUE(error.starts_with(at + std::string(c.error))) << error;
        EXPECT_EQ(database.materials().size(), 2u);
        EXPECT_FLOAT_EQ(database.collision_radius, 1.0f);
        EXPECT_FLOAT_EQ(database.collision_tolerance, 30.0f);
    }
    // The reader's own errors name the file too.
    const std::string unclosed = error_text([&] { load("<p>\n<material name='a' density='1'>\n</p>"); });
    EXPECT_NE(unclosed.find("physics.xml"), std::string::npos) << unclosed;
    // The bounds themselves are numbers of the range.
    load(
        "<p><material name='osmium' density='1e6'/><havok parameter='collision_tolerance' value='1000'/>"
        "<havok parameter='collision_radius' value='0'/></p>");
    EXPECT_FLOAT_EQ(database.material_density(2), 1.0e6f);
    EXPECT_FLOAT_EQ(database.collision_tolerance, 1000.0f);
}

// atof reads "nan" and "inf"; one such damping or friction reaches the kit
// and spreads through every body that touches the body. They are refused
// with the file and line, and the field keeps what it had.
TEST_F(BodyTemplates, NumbersThatAreNotFiniteAreRefusedWhereTheyAreRead) {
    testing::internal::CaptureStderr();
    load(
        "<p><body_templates>\n"
        "<template name='odd' lin_damping='nan' friction='inf' restitution='-inf' max_velocity='nan'\n"
        " sweep_velocity='nan' max_angular_velocity='inf' max_walk_angle='nan' stiffness='nan'\n"
        " collision_effect_filter='nan' enter_water_script_filter='inf'/>\n"
        "</body_templates></p>");
    const std::string warnings = testing::internal::GetCapturedStderr();
    const BodyTemplate& odd = get("odd");
    const BodyTemplate plain;
    for (const auto& [value, expected, what] :
         {std::tuple{odd.linear_damping, plain.linear_damping, "lin_damping"},
          {odd.friction, plain.friction, "friction"},
          {odd.restitution, plain.restitution, "restitution"},
          {odd.max_velocity, plain.max_velocity, "max_velocity"},
          {odd.sweep_velocity, plain.sweep_velocity, "sweep_velocity"},
          {odd.max_angular_velocity, plain.max_angular_velocity, "max_angular_velocity"},
          {odd.max_walk_cosine, plain.max_walk_cosine, "max_walk_angle"},
          {odd.collision.effect_filter, plain.collision.effect_filter, "collision_effect_filter"},
          {odd.enter_water.script_filter, plain.enter_water.script_filter, "enter_water_script_filter"}})
        EXPECT_EQ(value, expected) << what;
    EXPECT_FALSE(odd.max_walk_angle_given);
    EXPECT_EQ(odd.flags, plain.flags) << "stiffness";
    EXPECT_NE(
        warnings.find("[BodyTemplate] physics.xml(2): lin_damping=\"nan\" is not a finite number; it is "
                      "ignored\n"),
        std::string::npos)
        << warnings;
    EXPECT_NE(warnings.find("[BodyTemplate] physics.xml(2): enter_water_script_filter=\"inf\""),
              std::string::npos)
        << warnings;
}

TEST_F(BodyTemplates, AFileMaterialNamedLikeAPresetLeavesThePreset) {
    load("<p><material name='default' density='2'/><material name='steel' density='7'/></p>");
    EXPECT_EQ(database.materials().size(), 4u);
    EXPECT_EQ(database.material_index("default"), 1);
    EXPECT_FLOAT_EQ(database.materials()[1].density, 900.0f);
    EXPECT_EQ(database.material_index("steel"), 3);
}

TEST_F(BodyTemplates, RayTypeNamesAreNumberedAsTheyAreMet) {
    EXPECT_EQ(database.parse_group_mask("all"), 0xffffffffu);
    EXPECT_EQ(database.parse_group_mask("body phantom"), 3u);
    EXPECT_EQ(database.parse_group_mask(""), 0u);
    std::uint32_t include = 9;
    std::uint32_t exclude = 9;
    database.parse_group_filter("body -phantom +water", include, exclude);
    EXPECT_EQ(include, 0x5u);
    EXPECT_EQ(exclude, 0x2u);
    database.parse_group_filter("all", include, exclude);
    EXPECT_EQ(include, 0xffffffffu);
    EXPECT_EQ(exclude, 0u);
    EXPECT_EQ(database.ray_type_index(idstring("water")), 2);
    EXPECT_EQ(database.parse_group_mask("  smoke   water "), 0xcu);
    // Past 32 names, numbers share bits: number 32 is body's bit again.
    for (int n = 4; n < 32; ++n) database.ray_type_index(idstring("kind" + std::to_string(n)));
    EXPECT_EQ(database.ray_type_index(idstring("kind31")), 31);
    EXPECT_EQ(database.parse_group_mask("kind31 late"), 0x80000001u);
    database.parse_group_filter("-late kind31", include, exclude);
    EXPECT_EQ(include, 0x80000000u);
    EXPECT_EQ(exclude, 0x1u);
}

TEST_F(BodyTemplates, PairTestByGroupUnitAndFlags) {
    const Unit* unit_a = reinterpret_cast<const Unit*>(0x10);
    const Unit* unit_b = reinterpret_cast<const Unit*>(0x20);
    auto make = [](std::uint32_t flags, std::uint32_t group = 0xffffffffu, std::uint32_t with = 0xffffffffu) {
        BodyTemplate t;
        t.flags = flags;
        t.collision_group = group;
        t.collides_with = with;
        return t;
    };
    const BodyTemplate plain = make(defaults);
    const BodyTemplate group3 = make(defaults, 0x8, ~0x8u);
    const BodyTemplate minor = make(minor_body);
    const BodyTemplate ghost = make(no_collision);
    const BodyTemplate ray = make(collides_as_ray);
    const BodyTemplate loner = make(ignore_static);
    struct Case {
        CollisionPairSubject a;
        CollisionPairSubject b;
        bool collide;
        const char* why;
    } const cases[] = {
        {{&plain, unit_a}, {&plain, unit_b}, true, "plain bodies"},
        {{&group3, unit_a}, {&group3, unit_a}, false, "one group within a unit"},
        {{&group3, unit_a}, {&group3, unit_b}, true, "groups apply within a unit only"},
        {{&group3}, {&group3}, false, "no unit counts as one unit"},
        {{&plain, unit_a, unit_b}, {&plain, unit_b}, false, "a ignores b's unit"},
        {{&plain, unit_a}, {&plain, unit_b, unit_a}, false, "b ignores a's unit"},
        {{&plain, nullptr, nullptr}, {&plain, unit_b}, true, "no ignored unit"},
        {{&ray, unit_a}, {&ghost, unit_b, nullptr, ray_block}, true, "as a ray against a blocking body"},
        {{&plain, unit_a, nullptr, ray_pass}, {&ray, unit_b}, false, "as a ray against a passing body"},
        {{&minor, unit_a}, {&minor, unit_b}, false, "two minor bodies"},
        {{&minor, unit_a}, {&plain, unit_b}, true, "one minor body"},
        {{&ghost, unit_a}, {&plain, unit_b}, false, "no_collision"},
        {{&plain, unit_a, nullptr, 0, true}, {&plain, unit_b, nullptr, 0, true}, false, "two static bodies"},
        {{&loner, unit_a}, {&plain, unit_b, nullptr, 0, true}, false, "ignore_static against static"},
        {{&plain, unit_a, nullptr, 0, true}, {&loner, unit_b}, false, "static against ignore_static"},
        {{&loner, unit_a}, {&plain, unit_b}, true, "ignore_static against dynamic"},
    };
    for (const Case& c : cases) EXPECT_EQ(test_collision_pair(c.a, c.b), c.collide) << c.why;
}

}  // namespace
}  // namespace kvr
