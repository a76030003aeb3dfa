// The unit database over the definition folders of tests/data/game/units.
#include "game/units/unit_database.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "online/stats_block_database.h"
#include "script/libraries/script_vector.h"
#include "support/started_up.h"
#include "utility/files/virtual_file_system.h"
#include "utility/system/error.h"
#include "xml/xml_node.h"
#include "xml/xml_parser.h"

namespace kvr {
namespace {

using script::idstring;
using unit_database::NetworkSync;
using unit_database::UnitData;

std::string data_folder(const char* name) {
    return std::string(TORVAN_TEST_DATA) + "/game/units/" + name + "/";
}

struct UnitDatabaseTest : ::testing::Test, test::StartedUp<StartUpLibrary::game_units> {
    // The definitions' extension elements are reported; what they say is
    // the extension tests' business.
    explicit UnitDatabaseTest(const char* folder = "good")
        : mount(files.mount_disk("/", data_folder(folder))) {
        ::testing::internal::CaptureStderr();
    }
    ~UnitDatabaseTest() override { (void)::testing::internal::GetCapturedStderr(); }

    const UnitData& record(const char* name) {
        const UnitData* found = database.get_unit_data(idstring(name));
        if (found == nullptr) throw std::runtime_error(std::string("no record ") + name);
        return *found;
    }

    VirtualFileSystem files;
    // Before the templates are read.
    std::int32_t mount;
    StatsBlockDatabase templates{"\\sb_templates"};
    UnitDatabase database{&templates};
};

std::vector<std::string> names_of(const std::vector<idstring>& ids) {
    std::vector<std::string> names;
    for (const idstring id : ids) names.push_back(id.text());
    return names;
}

// Subfolders before the folder's own files, a folder named like a unit file
// scanned as a folder, other roots, nameless and second definitions skipped.
TEST_F(UnitDatabaseTest, FilesTheFirstDefinitionOfEveryNameInScanOrder) {
    database.load("\\units");
    std::vector<std::string> filed;
    for (const auto& [name, data] : database.units()) filed.push_back(name.text());
    std::sort(filed.begin(), filed.end());
    EXPECT_EQ(filed, (std::vector<std::string>{"crate", "jeep", "medic", "nameless_slot", "odd", "scout",
                                               "soldier"}));
    // The subfolder's scout beats its parent folder's; the first soldier
    // beats the later one of its file.
    EXPECT_EQ(record("scout").type(), idstring("vehicle"));
    EXPECT_EQ(record("scout").radius(), 10.0f);
    EXPECT_EQ(record("soldier").type(), idstring("infantry"));
    EXPECT_EQ(database.get_unit_data(idstring("stray")), nullptr);
    EXPECT_EQ(database.get_unit_data(idstring("unlisted")), nullptr);
    EXPECT_EQ(database.get_unit_data(idstring("never_defined")), nullptr);
    // Unit types in a file of another name are said, since they are not read.
    EXPECT_NE(
        ::testing::internal::GetCapturedStderr().find(
            "[UnitDatabase] \\units\\not_a_unit_file.xml holds unit types but is not read: only files named "
            "u_*.xml are (rename it u_not_a_unit_file.xml)\n"),
        std::string::npos);
    ::testing::internal::CaptureStderr();
}

// A second definition of a name is said, with the first one's place; the
// same folder loaded again repeats nothing.
TEST_F(UnitDatabaseTest, ASecondDefinitionIsSaidOnceWithTheFirstsPlace) {
    (void)::testing::internal::GetCapturedStderr();
    const auto warnings_of_a_load = [this] {
        ::testing::internal::CaptureStderr();
        database.load("\\units");
        std::string again;
        std::string text = ::testing::internal::GetCapturedStderr();
        for (std::size_t start = 0, end; start < text.size(); start = end + 1) {
            end = text.find('\n', start);
            const std::string line = text.substr(start, end - start);
            if (line.find("defined again") != std::string::npos) again += line + "\n";
        }
        return again;
    };
    EXPECT_EQ(
        warnings_of_a_load(),
        "[UnitDatabase] \\units\\u_infantry.xml(27): the unit type \"soldier\" is defined again (first at "
        "\\units\\u_infantry.xml(2)); this definition is not read\n"
        "[UnitDatabase] \\units\\u_infantry.xml(29): the unit type \"scout\" is defined again (first at "
        "\\units\\vehicles\\u_vehicles.xml(2)); this definition is not read\n");
    EXPECT_EQ(warnings_of_a_load(), "");
    ::testing::internal::CaptureStderr();
}

TEST_F(UnitDatabaseTest, RecordsHoldWhatTheirDefinitionsSay) {
    database.load("\\units\\");
    struct Row {
        const char* name;
        const char* type;
        std::uint32_t slot;
        float radius;
        float scale;
        NetworkSync sync;
        bool sync_rotation;
        std::vector<std::string> depends_on;
    };
    const Row rows[] = {
        {"soldier", "infantry", 3, 40.5f, 1.25f, NetworkSync::bodies, false, {"rifle", ""}},
        {"medic", "", 0, 0.0f, 1.0f, NetworkSync::none, true, {}},
        {"jeep", "vehicle", 0, 0.0f, 1.0f, NetworkSync::none, true, {"soldier"}},
        {"crate", "prop", 0, 0.0f, 1.0f, NetworkSync::none, true, {}},
        // Malformed numbers keep their defaults (with a warning); a minus
        // slot wraps.
        {"odd", "", 0xffffffffu, 0.0f, 1.0f, NetworkSync::husk, true, {}},
        // A scale that is not finite keeps 1 (with a warning).
        {"nameless_slot", "", 0, 0.0f, 1.0f, NetworkSync::none, true, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const UnitData& data = record(row.name);
        EXPECT_EQ(data.name(), idstring(row.name));
        EXPECT_EQ(data.type(), idstring(row.type));
        EXPECT_EQ(data.slot(), row.slot);
        EXPECT_EQ(data.radius(), row.radius);
        EXPECT_EQ(data.skeleton_scale(), row.scale);
        EXPECT_EQ(data.network_sync(), row.sync);
        EXPECT_EQ(data.sync_rotation(), row.sync_rotation);
        EXPECT_EQ(names_of(data.depends_on()), row.depends_on);
        EXPECT_FALSE(data.preloaded);
        EXPECT_FALSE(data.textures_loaded);
        EXPECT_EQ(data.script_data().name(), "root");
        EXPECT_TRUE(data.script_data().read_only());
    }

    const UnitData& medic = record("medic");
    EXPECT_EQ(medic.model(), "");
    EXPECT_TRUE(medic.soundbanks().empty());
    EXPECT_TRUE(medic.soundsources().empty());
    EXPECT_TRUE(medic.sync_statsblocks().empty());
    EXPECT_EQ(medic.remote_unit(), idstring());
    EXPECT_TRUE(medic.script_data().children().empty());

    const UnitData& soldier = record("soldier");
    // The later "model" wins; one without "file" changes nothing.
    EXPECT_EQ(soldier.model(), "units\\soldier\\soldier");
    EXPECT_EQ(soldier.ai(), "ai\\soldier");
    EXPECT_EQ(soldier.anim(), idstring("soldier_anims"));
    EXPECT_EQ(names_of(soldier.soundbanks()), (std::vector<std::string>{"soldier", ""}));
    EXPECT_EQ(soldier.default_soundsource(), idstring("head"));
    ASSERT_EQ(soldier.soundsources().size(), 1u);
    EXPECT_EQ(soldier.soundsources().at(idstring("step")), idstring("boots"));
    // An unknown "sync" word leaves the earlier one; "TRUE" is not "true".
    EXPECT_EQ(soldier.remote_unit(), idstring("soldier_husk"));
    EXPECT_EQ(names_of(soldier.sync_statsblocks()), (std::vector<std::string>{"stats", ""}));
    std::vector<std::string> data_children;
    for (const XMLNode* child : soldier.script_data().children()) {
        data_children.push_back(child->name());
        EXPECT_TRUE(child->read_only());
    }
    EXPECT_EQ(data_children, (std::vector<std::string>{"loadout", "rank", "squad", "orders"}));
    // Its nameless "controller" is dropped.
    EXPECT_TRUE(soldier.extensions().empty());
}

// The type's blocks come from the stats-block templates with its overrides.
TEST_F(UnitDatabaseTest, StatsBlocksComeFromTheTemplates) {
    database.load("\\units\\");
    UnitData& soldier = *database.get_unit_data(idstring("soldier"));
    const std::unique_ptr<StatsBlock> block = soldier.make_statsblock(idstring("stats"));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->get_number_at(block->find_value(idstring("hp"))), 250.0f);
    EXPECT_TRUE(block->get_bool_at(block->find_value(idstring("alive"))));
    EXPECT_EQ(soldier.make_statsblock(idstring("armour")), nullptr);
    EXPECT_EQ(database.get_unit_data(idstring("medic"))->make_statsblock(idstring("stats")), nullptr);
}

TEST_F(UnitDatabaseTest, TypeLookups) {
    database.load("\\units\\");
    const std::unique_ptr<script::ScriptVector> vehicles(database.get_unit_data_by_type(idstring("vehicle")));
    ASSERT_EQ(vehicles->size(), 2);
    // A kind no type has is said, with the kind a slip would have meant.
    (void)testing::internal::GetCapturedStderr();
    testing::internal::CaptureStderr();
    const std::unique_ptr<script::ScriptVector> none(database.get_unit_data_by_type(idstring("submarine")));
    EXPECT_TRUE(none->empty());
    const std::unique_ptr<script::ScriptVector> slip(database.get_unit_data_by_type(idstring("vehicel")));
    EXPECT_TRUE(slip->empty());
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("No unit type of the kind \"submarine\"; the answer is empty\n"), std::string::npos)
        << said;
    EXPECT_NE(said.find("No unit type of the kind \"vehicel\"; the answer is empty (did you mean vehicle?)"),
              std::string::npos)
        << said;
    testing::internal::CaptureStderr();
    const std::unique_ptr<script::ScriptVector> all(database.get_all_unit_data());
    EXPECT_EQ(all->size(), 7);
    const std::unique_ptr<script::ScriptVector> types(database.get_unit_types());
    std::vector<std::string> texts;
    for (int i = 0; i < types->size(); ++i) texts.push_back(types->get(i).to_string());
    ASSERT_EQ(texts.size(), 4u);
    // In the order of the names' ids, not of their texts; the empty name has id 0.
    EXPECT_EQ(texts.front(), "");
    std::vector<idstring> by_id{idstring(""), idstring("infantry"), idstring("prop"), idstring("vehicle")};
    std::sort(by_id.begin(), by_id.end());
    EXPECT_EQ(texts, names_of(by_id));
}

TEST_F(UnitDatabaseTest, TextureSetIsStoredAsANormalisedFolder) {
    database.set_texture_set("/Units//Vehicles");
    EXPECT_EQ(database.texture_set(), "units\\vehicles\\");
    // A path that names no folder is said, with the folder meant, and the
    // set stays as it was.
    (void)::testing::internal::GetCapturedStderr();
    ::testing::internal::CaptureStderr();
    database.set_texture_set("/Units/Vehicels");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[UnitDatabase] texture_set: \"/Units/Vehicels\" names no folder; the texture set stays "
              "\"units\\vehicles\\\" (did you mean \\units\\vehicles?)\n");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(database.texture_set(), "units\\vehicles\\");
    database.set_texture_set("");
    EXPECT_EQ(database.texture_set(), "");
}

TEST_F(UnitDatabaseTest, MissingFolderGivesAnEmptyDatabase) {
    database.load("\\no_such_folder\\");
    EXPECT_TRUE(database.units().empty());
}

struct UnitRadiiTest : UnitDatabaseTest {
    UnitRadiiTest() : UnitDatabaseTest("radii") {}
};

// A radius below 0, endless, past a kilometre or not wholly a number is
// refused where it is read, with its file, line and unit type; it stays 0.
TEST_F(UnitRadiiTest, ARadiusThatIsNoLengthIsRefusedWithItsPlace) {
    (void)::testing::internal::GetCapturedStderr();
    ::testing::internal::CaptureStderr();
    database.load("\\units\\");
    EXPECT_EQ(
        ::testing::internal::GetCapturedStderr(),
        "[UnitDatabase] \\units\\u_radii.xml(2): Unit pebble: radius \"25cm\" is not a length from 0 to "
        "100000 "
        "(centimetres); it stays 0\n"
        "[UnitDatabase] \\units\\u_radii.xml(3): Unit sunk: radius \"-5\" is not a length from 0 to 100000 "
        "(centimetres); it stays 0\n"
        "[UnitDatabase] \\units\\u_radii.xml(4): Unit galaxy: radius \"1e40\" is not a length from 0 to "
        "100000 (centimetres); it stays 0\n"
        "[UnitDatabase] \\units\\u_radii.xml(5): Unit hill: radius \"200000\" is not a length from 0 to "
        "100000 (centimetres); it stays 0\n"
        "[UnitDatabase] \\units\\u_radii.xml(7): Unit word: radius \"wide\" is not a length from 0 to "
        "100000 (centimetres); it stays 0\n");
    ::testing::internal::CaptureStderr();
    for (const auto& [name, radius] : {std::pair{"pebble", 0.0f},
                                       {"sunk", 0.0f},
                                       {"galaxy", 0.0f},
                                       {"hill", 0.0f},
                                       {"mountain", 100000.0f},
                                       {"word", 0.0f}})
        EXPECT_EQ(record(name).radius(), radius) << name;
}

struct UnitNumbersTest : UnitDatabaseTest {
    UnitNumbersTest() : UnitDatabaseTest("numbers") {}
};

// A slot outside the unit manager's 64 is said where it is written (its
// units are in no slot, as before); a skeleton scale of none or below is
// refused, the default kept.
TEST_F(UnitNumbersTest, ASlotOrScaleOutOfRangeIsRefusedWithItsPlace) {
    (void)::testing::internal::GetCapturedStderr();
    ::testing::internal::CaptureStderr();
    database.load("\\units\\");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[UnitDatabase] \\units\\u_numbers.xml(2): Unit past: slot \"64\" is not one of the slots 0 to "
              "63; its "
              "units are in no slot\n"
              "[UnitDatabase] \\units\\u_numbers.xml(3): Unit below: slot \"-1\" is not one of the slots 0 "
              "to 63; its "
              "units are in no slot\n"
              "[UnitDatabase] \\units\\u_numbers.xml(5): Unit flat: skeleton_scale \"0\" is not a scale "
              "above 0; it "
              "stays 1\n"
              "[UnitDatabase] \\units\\u_numbers.xml(6): Unit mirrored: skeleton_scale \"-2\" is not a scale "
              "above 0; "
              "it stays 1\n");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(record("past").slot(), 64u);
    EXPECT_EQ(record("below").slot(), 0xffffffffu);
    EXPECT_EQ(record("last").slot(), 63u);
    EXPECT_EQ(record("flat").skeleton_scale(), 1.0f);
    EXPECT_EQ(record("mirrored").skeleton_scale(), 1.0f);
    EXPECT_EQ(record("tall").skeleton_scale(), 1.5f);
}

struct UnitNamesTest : UnitDatabaseTest {
    UnitNamesTest() : UnitDatabaseTest("names") {}
};

// A second model, a stats block to synchronise that the type lacks, and a
// unit type named that none is, are said where written, with the name meant.
TEST_F(UnitNamesTest, NamesOfNothingAreSaidWithTheNameMeant) {
    (void)::testing::internal::GetCapturedStderr();
    ::testing::internal::CaptureStderr();
    database.load("\\units\\");
    EXPECT_EQ(
        ::testing::internal::GetCapturedStderr(),
        "[UnitDatabase] \\units\\u_names.xml(4): file=\"units\\crate\\crate\" is a second model of the unit "
        "type "
        "\"crate\"; it replaces the first, units\\crate\\old\n"
        "[UnitDatabase] \\units\\u_names.xml(8): name=\"health\" names no stats block of the unit type "
        "\"barrel\"; nothing of it is synchronised\n"
        "[UnitDatabase] \\units\\u_names.xml(7): unit=\"crat\" names no unit type; it is not loaded with "
        "this "
        "one (did you mean crate?)\n"
        "[UnitDatabase] \\units\\u_names.xml(8): remote_unit=\"barel\" names no unit type; peers are told to "
        "spawn a type they lack (did you mean barrel?)\n");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(record("crate").model(), "units\\crate\\crate");
}

struct BrokenUnitFileTest : UnitDatabaseTest {
    BrokenUnitFileTest() : UnitDatabaseTest("broken") {}
};

// A file that does not parse is said with the parser's place and reason,
// and gives no record, also when the process rethrows parse errors; the
// files before and after it are read.
TEST_F(BrokenUnitFileTest, AFileThatDoesNotParseIsSaidAndTheOthersAreRead) {
    for (const bool rethrow : {false, true}) {
        const ScopedFlagRestore restore(xml_rethrow_enabled(), &set_xml_rethrow);
        set_xml_rethrow(rethrow);
        UnitDatabase own{&templates};
        (void)::testing::internal::GetCapturedStderr();
        ::testing::internal::CaptureStderr();
        own.load("\\units\\");
        const std::string said = ::testing::internal::GetCapturedStderr();
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(xml_rethrow_enabled(), rethrow);
        EXPECT_NE(said.find("[UnitDatabase] Cannot read \\units\\u_beta.xml: "), std::string::npos) << said;
        EXPECT_NE(said.find("(1): "), std::string::npos) << said;
        EXPECT_NE(said.find("; its unit types are not read\n"), std::string::npos) << said;
        EXPECT_NE(own.get_unit_data(idstring("alpha")), nullptr);
        EXPECT_NE(own.get_unit_data(idstring("delta")), nullptr);
        EXPECT_EQ(own.get_unit_data(idstring("beta")), nullptr);
        EXPECT_EQ(own.units().size(), 2u);
    }
}

}  // namespace
}  // namespace kvr
