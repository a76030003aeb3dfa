#include "online/stats_block_database.h"

#include <gtest/gtest.h>

#include <string>

#include "script/value_test_support.h"
#include "xml/xml_file_support.h"

namespace kvr {
namespace {

using script::idstring;
using script::test::error_text;

std::string names_and_kinds(const StatsBlock& block) {
    std::string text;
    for (std::int32_t i = 0; i < block.value_count(); ++i) {
        text += block.name_at(i).text() + ":" + std::to_string(block.value_type_at(i)) + " ";
    }
    return text;
}

class StatsBlockDatabaseTest : public ::testing::Test {
protected:
    test::XMLFiles files;
};

TEST_F(StatsBlockDatabaseTest, TemplateTree) {
    files.data.write("data/sb_templates/sb_units.xml",
                     "<templates>\n"
                     "  <block name='soldier'>\n"
                     "    <var name='hp' type='number' default=' 2.5 '/>\n"
                     "    <var name='callsign' type='string' default='alpha one'/>\n"
                     "    <var name='kit' type='Vector'/>\n"
                     "    <var name='alive' type='BOOLEAN' default='TRUE'/>\n"
                     "    <var name='no_type'/>\n"
                     "    <var type='number'/>\n"
                     "    <note name='skipped' type='number'/>\n"
                     "    <var name='misc' type='object' default='ignored'/>\n"
                     "    <var name='list' type='list' default='ignored'/>\n"
                     "    <var name='m' type='map'/>\n"
                     "  </block>\n"
                     "  <block><var name='x' type='number'/></block>\n"
                     "  <block name='empty'/>\n"
                     "  <other name='ignored'/>\n"
                     "</templates>\n");
    // Files of a folder before its subfolders: the root's tank wins over the
    // nested one, the nested file adds medic.
    files.data.write("data/sb_templates/sb_vehicles.xml",
                     "<t><block name='tank'><var name='armour' type='number' default='9'/></block></t>");
    files.data.write("data/sb_templates/more/deeper/sb_more.xml",
                     "<t><block name='tank'><var name='other' type='string'/></block>"
                     "<block name='medic'><var name='heal' type='number'/></block></t>");
    files.data.write("data/sb_templates/more/not_a_template.xml", "<t><block name='no'/></t>");
    files.data.write("data/sb_templates/more/sb_empty.xml", "");
    files.data.write("data/sb_templates/sb_notes.txt", "<t><block name='no'/></t>");

    const StatsBlockDatabase database(StatsBlockDatabase::default_folder);
    EXPECT_EQ(&StatsBlockDatabase::instance(), &database);
    EXPECT_EQ(database.template_count(), 4u);

    const StatsBlock& soldier = database.get_template(idstring("soldier"));
    EXPECT_EQ(soldier.name(), idstring("soldier"));
    EXPECT_TRUE(soldier.locked());
    EXPECT_EQ(names_and_kinds(soldier), "hp:0 callsign:1 kit:5 alive:2 misc:3 list:4 m:6 ");
    EXPECT_EQ(soldier.get_number_at(0), 2.5f);
    EXPECT_EQ(soldier.get_string_at(1), "alpha one");
    EXPECT_TRUE(soldier.get_bool_at(3));
    EXPECT_TRUE(soldier.get_value(4).is_void());
    EXPECT_EQ(soldier.find_value(idstring("m")), 6);  // through the member table

    EXPECT_TRUE(database.has_template(idstring("empty")));
    EXPECT_EQ(database.get_template(idstring("empty")).value_count(), 0);
    EXPECT_TRUE(database.get_template(idstring("empty")).locked());
    EXPECT_EQ(names_and_kinds(database.get_template(idstring("tank"))), "armour:0 ");
    EXPECT_EQ(database.get_template(idstring("tank")).get_number_at(0), 9.0f);
    EXPECT_TRUE(database.has_template(idstring("medic")));
    EXPECT_FALSE(database.has_template(idstring("no")));

    // Unknown names give the empty block, whose copies have no members.
    EXPECT_FALSE(database.has_template(idstring("ghost")));
    const StatsBlock& ghost = database.get_template(idstring("ghost"));
    EXPECT_EQ(ghost.value_count(), 0);
    EXPECT_TRUE(ghost.name().empty());
    EXPECT_FALSE(ghost.locked());

    // Copies share the template's layout and members.
    StatsBlock copy(soldier);
    EXPECT_EQ(&copy.layout(), &soldier.layout());
    EXPECT_TRUE(copy.has_member(idstring("callsign")));
    copy.set_number_at(0, 1.0f);
    EXPECT_EQ(soldier.get_number_at(0), 2.5f);
}

TEST_F(StatsBlockDatabaseTest, MissingFolderHasNoTemplates) {
    const StatsBlockDatabase database("\\data\\nowhere");
    EXPECT_EQ(database.template_count(), 0u);
}

// Bad data skips what it spoils, says so, and reading goes on: one broken
// file must not stop the start-up.
TEST_F(StatsBlockDatabaseTest, TemplatesThatDoNotHoldTogetherAreReadAsFarAsTheyMakeSense) {
    struct Case {
        const char* vars;
        const char* kinds;  // of template t; null: t is not stored
        float first_number;
        const char* warning;
    };
    const Case cases[] = {
        {"<var name='hp' type='number' default='4'/>\n<var name='hp' type='string'/>", "hp:0 ", 4.0f,
         "(3): value hp is declared twice in template t; the second is skipped"},
        {"<var name='ok' type='number'/>\n<var name='hp' type='float'/>", nullptr, 0.0f,
         "(3): unknown type \"float\" of value hp; template t is skipped"},
        {"<var name='hp' type='number' default='abc'/>", "hp:0 ", 0.0f,
         "(2): default \"abc\" of value hp in template t is not a finite number"},
        {"<var name='hp' type='number' default='2.5x'/>", "hp:0 ", 0.0f,
         "(2): default \"2.5x\" of value hp in template t is not a finite number"},
        {"<var name='hp' type='number' default='nan'/>", "hp:0 ", 0.0f,
         "(2): default \"nan\" of value hp in template t is not a finite number"},
        {"<var name='hp' type='number' default=''/>", "hp:0 ", 0.0f,
         "(2): default \"\" of value hp in template t is not a finite number"},
        {"<var name='hp' type='number'/>\n<var name='on' type='boolean' default='yes'/>", "hp:0 on:2 ", 0.0f,
         "(3): default \"yes\" of value on in template t is not a boolean"},
        {"<var name='hp' type='number'/>\n<var name='on' default='true'/>", "hp:0 ", 0.0f,
         "(3): value on of template t has no type (number, string, boolean, object, list, vector or map); it "
         "is "
         "not read"},
        {"<var name='hp' type='number'/>\n<var type='number' default='1'/>", "hp:0 ", 0.0f,
         "(3): a <var> without a name is not read; template t has no such value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vars);
        files.data.write("data/sb_templates/sub/sb_bad.xml",
                         std::string("<t><block name='t'>\n") + c.vars + "\n</block><block name='after'/></t>");
        testing::internal::CaptureStderr();
        const StatsBlockDatabase database(StatsBlockDatabase::default_folder);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(log, std::string("[StatsBlockDatabase] \\data\\sb_templates\\sub\\sb_bad.xml") + c.warning + "\n");
        EXPECT_TRUE(database.has_template(idstring("after")));
        ASSERT_EQ(database.has_template(idstring("t")), c.kinds != nullptr);
        if (c.kinds == nullptr) continue;
        const StatsBlock& t = database.get_template(idstring("t"));
        EXPECT_EQ(names_and_kinds(t), c.kinds);
        EXPECT_EQ(t.get_number_at(0), c.first_number);
        if (t.value_count() > 1) {
            EXPECT_FALSE(t.get_bool_at(1));
        }
    }
    // Six values, the last repeating the first: found before the lock.
    files.data.write("data/sb_templates/sub/sb_bad.xml",
                     "<t><block name='t'><var name='a' type='number'/><var name='b' type='number'/>"
                     "<var name='c' type='number'/><var name='d' type='number'/><var name='e' type='number'/>"
                     "<var name='f' type='number'/><var name='a' type='map'/></block></t>");
    testing::internal::CaptureStderr();
    const StatsBlockDatabase database(StatsBlockDatabase::default_folder);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("value a is declared twice"), std::string::npos);
    const StatsBlock& t = database.get_template(idstring("t"));
    EXPECT_EQ(t.value_count(), 6);
    EXPECT_EQ(t.find_value(idstring("a")), 0);
}

// A template of a name that another file gave first is said where written.
TEST_F(StatsBlockDatabaseTest, ATemplateNamedAgainIsSaidAndTheFirstKept) {
    files.data.write("data/sb_templates/sb_a.xml",
                     "<t>\n<block name='tank'><var name='armour' type='number'/></block></t>");
    files.data.write("data/sb_templates/sb_b.xml",
                     "<t>\n\n<block name='tank'><var name='other' type='string'/></block></t>");
    testing::internal::CaptureStderr();
    const StatsBlockDatabase database(StatsBlockDatabase::default_folder);
    EXPECT_EQ(
        testing::internal::GetCapturedStderr(),
        "[StatsBlockDatabase] \\data\\sb_templates\\sb_b.xml(3): template tank is declared again; the first, "
        "in \\data\\sb_templates\\sb_a.xml(2), is kept\n");
    EXPECT_EQ(names_and_kinds(database.get_template(idstring("tank"))), "armour:0 ");
}

// A template file that does not parse (cut short, emptied, zeroed by a power
// cut) spoils its own templates only: it is said, and the start-up goes on
// with the other files'.
TEST_F(StatsBlockDatabaseTest, AFileThatDoesNotParseIsSaidAndTheOthersRead) {
    files.data.write("data/sb_templates/sb_good.xml", "<t><block name='render_settings'/></t>");
    files.data.write("data/sb_templates/sb_cut.xml", "<t>\n<block name='tank'>");
    files.data.write("data/sb_templates/sb_empty.xml", "");
    files.data.write("data/sb_templates/sb_zeroed.xml", std::string(64, '\0'));
    testing::internal::CaptureStderr();
    const StatsBlockDatabase database(StatsBlockDatabase::default_folder);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[StatsBlockDatabase] Cannot read \\data\\sb_templates\\sb_cut.xml: "
              "data\\sb_templates\\sb_cut.xml (2): "
              "Unexpected end of file: <block> of line 2 is not closed; its templates are not read\n"
              "[StatsBlockDatabase] Cannot read \\data\\sb_templates\\sb_empty.xml: Archive "
              "data\\sb_templates\\sb_empty.xml empty (0 bytes); its templates are not read\n"
              "[StatsBlockDatabase] Cannot read \\data\\sb_templates\\sb_zeroed.xml: Archive "
              "data\\sb_templates\\sb_zeroed.xml holds only zero bytes (64), no text: a write cut short, by "
              "a power "
              "cut or a crash, leaves such a file; its templates are not read\n");
    EXPECT_TRUE(database.has_template(idstring("render_settings")));
    EXPECT_FALSE(database.has_template(idstring("tank")));
}

// Templates in a file not named sb_*.xml are not read, which is said; other
// files are not.
TEST_F(StatsBlockDatabaseTest, TemplatesInAFileOfAnotherNameAreSaid) {
    files.data.write("data/sb_templates/units.xml", "<templates>\n  <block name='tank'/>\n</templates>");
    files.data.write("data/sb_templates/notes.xml", "<notes><blocks/></notes>");
    testing::internal::CaptureStderr();
    const StatsBlockDatabase database(StatsBlockDatabase::default_folder);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[StatsBlockDatabase] \\data\\sb_templates\\units.xml holds stats-block templates but is not "
              "read: only "
              "files named sb_*.xml are (rename it sb_units.xml)\n");
    EXPECT_FALSE(database.has_template(idstring("tank")));
}

TEST_F(StatsBlockDatabaseTest, FolderLoopsEndWithAnError) {
    files.data.write("data/sb_templates/a/sb_a.xml", "<t><block name='a'/></t>");
    files.data.link("data/sb_templates/a/up", files.data.path("data/sb_templates"));
    const std::string error = error_text([] { StatsBlockDatabase database(StatsBlockDatabase::default_folder); });
    EXPECT_EQ(error.rfind("[StatsBlockDatabase] Folders nest too deep at \\data\\sb_templates\\a\\up\\a\\up", 0), 0u)
        << error;
}

}  // namespace
}  // namespace kvr
