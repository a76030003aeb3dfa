#include "online/stats_block_declarations.h"

#include <gtest/gtest.h>

#include <string>

#include "online/stats_block_database.h"
#include "script/value_test_support.h"
#include "xml/xml_file_support.h"

namespace kvr {
namespace {

using script::idstring;

class StatsBlockDeclarationsTest : public ::testing::Test {
protected:
    // Before the database reads the folder.
    static bool write_templates(const test::XMLFiles& files) {
        files.data.write("data/sb_templates/sb_units.xml",
                         "<t><block name='soldier'>"
                         "<var name='hp' type='number' default='100'/>"
                         "<var name='callsign' type='string' default='alpha'/>"
                         "<var name='alive' type='boolean' default='true'/>"
                         "<var name='gear' type='list'/>"
                         "<var name='note' type='object'/>"
                         "</block>"
                         "<block name='score'><var name='kills' type='number'/></block></t>");
        return true;
    }

    // Reads the `stats` children of the unit definition text.
    void read(const char* definition) {
        XMLParser document;
        ASSERT_TRUE(document.parse_memory(definition));
        for (auto it = document.root.children_begin(XMLNode::element); it != document.root.children_end(); ++it) {
            if ((*it)->name() == "stats") declarations.read_stats_element(**it);
        }
    }

    test::XMLFiles files;
    bool written = write_templates(files);
    StatsBlockDatabase database{StatsBlockDatabase::default_folder};
    StatsBlockDeclarations declarations{database, idstring("rifleman")};
};

TEST_F(StatsBlockDeclarationsTest, OverridesInOrder) {
    testing::internal::CaptureStderr();
    read("<unit name='rifleman'>\n"
         "<stats block='soldier' name='stats'>\n"
         "  <var name='hp' value='250'/>\n"
         "  <var name='callsign' value='bravo two'/>\n"
         "  <var name='alive' value='false'/>\n"
         "  <var name='hp' value='2.5'/>\n"
         "  <var name='hp' value='2.5rounds'/>\n"  // not wholly a number: skipped
         "  <var name='hp' value='abc'/>\n"        // no number: skipped
         "  <var name='alive' value='True'/>\n"    // only true and false
         "  <var name='unknown' value='1'/>\n"
         "  <var name='gear' value='1'/>\n"
         "  <var name='note' value='1'/>\n"
         "  <var name='callsign'/>\n"
         "  <other name='hp' value='1'/>\n"
         "</stats>\n"
         "<stats block='score'/>\n"
         "<stats name='no_template'/>\n"
         "<stats block='score' name='stats'><var name='kills' value='3'/></stats>\n"
         "</unit>");
    const std::string warnings = testing::internal::GetCapturedStderr();
    EXPECT_NE(warnings.find("(7): value=\"2.5rounds\" is not wholly a number; it is ignored"), std::string::npos)
        << warnings;
    EXPECT_NE(warnings.find("(8): value=\"abc\" is not a number; it is ignored"), std::string::npos) << warnings;
    // Misspelt words and names are said as well, not dropped unseen.
    for (const char* said : {"(9): value=\"True\" is neither true nor false; it is ignored",
                             "(10): name=\"unknown\" names no value of template soldier; it is ignored",
                             "(11): name=\"gear\" names an object, list, vector or map",
                             "(12): name=\"note\" names an object, list, vector or map"}) {
        EXPECT_NE(warnings.find(said), std::string::npos) << said << "\n" << warnings;
    }
    ASSERT_EQ(declarations.declarations().size(), 2u);
    const StatsBlockDeclaration& stats = declarations.declarations()[0];
    EXPECT_EQ(stats.name, idstring("stats"));
    EXPECT_EQ(stats.template_name, idstring("soldier"));
    ASSERT_EQ(stats.overrides.size(), 4u);
    EXPECT_EQ(stats.overrides[0].index, 0);
    EXPECT_EQ(std::get<float>(stats.overrides[0].datum), 250.0f);
    EXPECT_EQ(std::get<std::string>(stats.overrides[1].datum), "bravo two");
    EXPECT_EQ(stats.overrides[2].kind, StatsBlock::kind_boolean);
    EXPECT_FALSE(std::get<bool>(stats.overrides[2].datum));
    EXPECT_EQ(std::get<float>(stats.overrides[3].datum), 2.5f);

    // The block: the template's copy with the overrides applied in order.
    const std::unique_ptr<StatsBlock> block = declarations.make_block_named(idstring("stats"));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->name(), idstring("stats"));
    EXPECT_EQ(block->get_number_at(0), 2.5f);
    EXPECT_EQ(block->get_string_at(1), "bravo two");
    EXPECT_FALSE(block->get_bool_at(2));
    EXPECT_EQ(&block->layout(), &database.get_template(idstring("soldier")).layout());
    EXPECT_EQ(database.get_template(idstring("soldier")).get_number_at(0), 100.0f);

    // The second declaration is named after its template; the later `stats`
    // named like the first is ignored.
    EXPECT_EQ(declarations.index_of(idstring("score")), 1);
    EXPECT_EQ(declarations.index_of(idstring("stats")), 0);
    EXPECT_EQ(declarations.index_of(idstring("nothing")), -1);
    EXPECT_EQ(declarations.declared_names(), (std::vector<idstring>{idstring("stats"), idstring("score")}));
    const auto blocks = declarations.make_blocks();
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0]->find_value(idstring("hp")), 0);
    EXPECT_EQ(blocks[1]->name(), idstring("score"));
    EXPECT_EQ(blocks[1]->get_number_at(0), 0.0f);
    EXPECT_EQ(declarations.make_block_named(idstring("undeclared")), nullptr);

    declarations.clear();
    EXPECT_TRUE(declarations.declared_names().empty());
}

// An unknown template skips its declaration, says so, and reading goes on.
TEST_F(StatsBlockDeclarationsTest, AnUnknownTemplateIsSkipped) {
    testing::internal::CaptureStderr();
    read("<unit>\n<stats block='score'/>\n<stats block='armour' name='plates'/>\n<stats block='soldier'/>\n</unit>");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[StatsBlockDeclarations] #internal_file(3): unit type rifleman declares the stats block plates from "
              "the unknown template armour; it is skipped\n");
    EXPECT_EQ(declarations.declared_names(), (std::vector<idstring>{idstring("score"), idstring("soldier")}));
    // Named like an earlier declaration, it is said and ignored before the
    // template is looked at.
    testing::internal::CaptureStderr();
    read("<unit>\n<stats block='armour' name='score'><var name='kills' value='3'/></stats></unit>");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[StatsBlockDeclarations] #internal_file(2): unit type rifleman declares the stats block score "
              "again; "
              "the first is kept\n");
    EXPECT_EQ(declarations.declarations().size(), 2u);
}

}  // namespace
}  // namespace kvr
