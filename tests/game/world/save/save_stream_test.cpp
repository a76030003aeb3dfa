#include "game/world/save/save_stream.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "game/world/script_value_serializer.h"
#include "script/libraries/script_map.h"
#include "script/libraries/script_vector.h"
#include "network/unpack_error.h"
#include "support/started_up.h"
#include "utility/files/Archive.h"
#include "utility/system/error.h"

namespace kvr::test {
namespace {

using script::idstring;
using script::ScriptValue;

std::vector<std::uint8_t> stream_bytes(const SaveStream& stream, ScriptValueSerializer& serializer) {
    auto* store = new MemoryDataStore();
    Archive archive("memory", store, 0, 0, true);
    stream.write(archive, serializer);
    return {store->data(), store->data() + store->size()};
}

void read_stream(SaveStream& stream, const std::vector<std::uint8_t>& bytes,
                 ScriptValueSerializer& serializer) {
    Archive archive("save", new ConstMemoryDataStore(bytes.data(), bytes.size()), 0,
                    static_cast<std::int64_t>(bytes.size()), false);
    stream.read(archive, serializer);
}

std::uint32_t stream_u32_at(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    std::uint32_t n = 0;
    std::memcpy(&n, bytes.data() + at, 4);
    return n;
}

SavedUnit& add_saved_unit(SaveStream& stream, const char* type) {
    stream.units.push_back(std::make_unique<SavedUnit>());
    SavedUnit& unit = *stream.units.back();
    unit.stream_key = static_cast<std::uint32_t>(stream.units.size()) * 10;
    unit.type_name = type;
    return unit;
}

class SaveStreamTest : public ::testing::Test, private StartedUp<StartUpLibrary::game_world> {
protected:
    ScriptValueSerializer serializer;
};

// A unit block's integers take the bits of their ranges; the rotation sends
// its largest component's index in 2 bits and the others in 8 each.
TEST(SaveStreamPacking, TheUnitBlocksIntegersTakeTheBitsOfTheirRanges) {
    const SaveQuantizers& q = save_quantizers();
    const QuantizedInt* integers[] = {&q.rotation.index, &q.constraint_count, &q.body_count,
                                      &q.network_id,     &q.editor_id,        &q.motion_type};
    std::vector<std::int32_t> bits;
    for (const QuantizedInt* integer : integers) bits.push_back(integer->bits);
    EXPECT_EQ(bits, (std::vector<std::int32_t>{2, 7, 7, 12, 16, 2}));
    EXPECT_EQ(q.rotation.component.bits, 8);
}

TEST_F(SaveStreamTest, EmptyAndMinimalStreamsHaveTheirFixedSizes) {
    SaveStream empty;
    const auto bytes = stream_bytes(empty, serializer);
    EXPECT_EQ(bytes.size(), 18u);
    EXPECT_EQ(stream_u32_at(bytes, 0), 1u);
    EXPECT_EQ(stream_u32_at(bytes, 4), 14u);

    SaveStream one;
    add_saved_unit(one, "crate");
    const auto with_unit = stream_bytes(one, serializer);
    // Key, type index, 34-byte block; then the world data, and the table
    // with "crate".
    EXPECT_EQ(stream_u32_at(with_unit, 4), 12u + 4 + 2 + 34 + 2);
    EXPECT_EQ(with_unit.size(), 12u + 40 + 2 + 4 + 6);
    EXPECT_EQ(serializer.name_table(), nullptr);
}

TEST_F(SaveStreamTest, RecordsComeBackWithTheirBodiesConstraintsAndData) {
    SaveStream stream;
    SavedUnit& barrel = add_saved_unit(stream, "barrel");
    barrel.position = {250.5f, -3, 1e6f};
    barrel.rotation = {0, 0, 0.6f, 0.8f};
    barrel.enabled = false;
    barrel.mass_unit = true;
    barrel.network_id = 5000;
    barrel.editor_id = -1;
    barrel.constraint_flags = {true, false, true};
    SavedBody moving;
    moving.in_world = true;
    moving.active = true;
    moving.motion_type = 1;
    moving.position = {250000, 12, -250000};
    moving.rotation = {0, 0, 0, 1};
    moving.linear_velocity = {12345, -20, 0};
    moving.angular_velocity = {1.25f, 0, -50};
    SavedBody keyframed;
    keyframed.in_world = true;
    keyframed.motion_type = 2;
    keyframed.position = {1, 2, 3};
    barrel.bodies = {moving, keyframed};
    barrel.script_data.save("label", ScriptValue::from_string("red"));
    add_saved_unit(stream, "crate").editor_id = 77;
    stream.world_script_data.save("level", ScriptValue::from_number(4));
    stream.world_script_data.save("label", ScriptValue::from_string("red"));

    SaveStream read;
    read_stream(read, stream_bytes(stream, serializer), serializer);
    ASSERT_EQ(read.units.size(), 2u);
    const SavedUnit& back = *read.units[0];
    EXPECT_EQ(back.stream_key, 10u);
    EXPECT_EQ(back.unit.get(), nullptr);
    EXPECT_EQ(back.type_name, idstring("barrel"));
    EXPECT_EQ(back.position.z, 1e6f);  // the unit's own transform is not quantised
    EXPECT_EQ(back.rotation.z, 0.6f);
    EXPECT_FALSE(back.enabled);
    EXPECT_TRUE(back.mass_unit);
    EXPECT_EQ(back.network_id, 4094);
    EXPECT_EQ(back.editor_id, -1);
    EXPECT_EQ(back.constraint_flags, (std::vector<bool>{true, false, true}));
    ASSERT_EQ(back.bodies.size(), 2u);
    EXPECT_EQ(back.bodies[0].position.x, 100000.0f);
    EXPECT_EQ(back.bodies[0].position.y, 12.0f);
    EXPECT_EQ(back.bodies[0].position.z, -100000.0f);
    EXPECT_EQ(back.bodies[0].linear_velocity.x, 10000.0f);
    EXPECT_NEAR(back.bodies[0].angular_velocity.x, 1.2f, 0.051f);
    EXPECT_EQ(back.bodies[0].angular_velocity.z, -40.0f);
    EXPECT_TRUE(back.bodies[0].active);
    EXPECT_EQ(back.bodies[1].motion_type, 2);
    EXPECT_EQ(back.bodies[1].position.x, 0.0f);  // a keyframed body carries no state
    EXPECT_EQ(back.script_data.load("label", ScriptValue()).to_string(), "red");
    EXPECT_EQ(read.units[1]->editor_id, 77);
    EXPECT_TRUE(read.units[1]->script_data.empty());
    EXPECT_EQ(read.world_script_data.load("level", ScriptValue()).to_number(), 4.0f);
}

// A stream written by an earlier build (tests/data/game/world/saved_stream.bin):
// writing the same records gives the same bytes, and the file reads back.
// TORVAN_WRITE_SAVED_STREAM=<path> writes the bytes of this build there.
TEST_F(SaveStreamTest, StreamsWrittenBeforeReadBackAndAreWrittenAlike) {
    // Keys go in the order of their ids: these are made here first, in order.
    for (const char* key : {"saved_count", "saved_label", "saved_things", "saved_none"}) static_cast<void>(idstring(key));
    SaveStream stream;
    SavedUnit& barrel = add_saved_unit(stream, "barrel");
    barrel.position = {1, 2, 3};
    barrel.script_data.save("saved_label", ScriptValue::from_string("red"));
    barrel.script_data.save("saved_count", ScriptValue::from_number(7));
    auto* list = new script::ScriptVector(true);
    const ScriptValue list_value = list->make_value();
    list->push_back(ScriptValue::from_vector3({4, 5, 6}));
    list->push_back(ScriptValue::from_bool(true));
    list->push_back(ScriptValue::from_string("red"));
    auto* map = new script::ScriptMap(true);
    const ScriptValue map_value = map->make_value();
    map->insert(ScriptValue::from_string("green"), ScriptValue::from_rotation({0, 0, 0.6f, 0.8f}));
    list->push_back(map_value);
    stream.world_script_data.save("saved_things", list_value);
    stream.world_script_data.save("saved_none", ScriptValue());
    const std::vector<std::uint8_t> bytes = stream_bytes(stream, serializer);
    if (const char* path = std::getenv("TORVAN_WRITE_SAVED_STREAM"))
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));

    std::ifstream file(TORVAN_TEST_DATA "/game/world/saved_stream.bin", std::ios::binary);
    const std::vector<std::uint8_t> saved{std::istreambuf_iterator<char>(file), {}};
    EXPECT_EQ(bytes, saved);
    SaveStream read;
    read_stream(read, saved, serializer);
    ASSERT_EQ(read.units.size(), 1u);
    EXPECT_EQ(read.units[0]->script_data.load("saved_label", ScriptValue()).to_string(), "red");
    EXPECT_EQ(read.units[0]->script_data.load("saved_count", ScriptValue()).to_number(), 7.0f);
    EXPECT_TRUE(read.world_script_data.load("saved_none", ScriptValue::from_number(1)).is_void());
    const ScriptValue things = read.world_script_data.load("saved_things", ScriptValue());
    // Containers compare by identity: compare what they hold through their bytes.
    const auto bytes_of = [this](const ScriptValue& value) {
        auto* store = new MemoryDataStore();
        Archive archive("memory", store, 0, 0, true);
        EXPECT_TRUE(serializer.write_value(archive, value));
        return std::vector<std::uint8_t>(store->data(), store->data() + store->size());
    };
    EXPECT_EQ(bytes_of(things), bytes_of(list_value));
}

// Fills the data with `count` entries of distinct keys.
void fill_script_data(KeyedScriptData& data, std::size_t count) {
    for (std::size_t n = 0; n < count; ++n)
        data.entries().assign(idstring("limit key " + std::to_string(n)), ScriptValue::from_number(1));
}

// What the layout holds round-trips; one more is refused with the unit and
// the limit named, before a byte is written.
TEST_F(SaveStreamTest, NothingPastTheLayoutsCountsIsCut) {
    enum Part { bodies, constraints, unit_data, world_data };
    struct Case {
        Part part;
        std::size_t count;
        const char* said;  // empty: written
    };
    const std::size_t most = KeyedScriptData::max_written;
    const Case cases[] = {
        {bodies, 127, ""},
        {bodies, 128, "[Save] The unit \"barrel\" has 128 bodies; a saved unit holds at most 127"},
        {constraints, 127, ""},
        {constraints, 128, "[Save] The unit \"barrel\" has 128 constraints; a saved unit holds at most 127"},
        {unit_data, most, ""},
        {unit_data, most + 1, "[Save] The script data of the unit \"barrel\" holds 65536 entries; a save holds at most 65535"},
        {world_data, most, ""},
        {world_data, most + 1, "[Save] The script data of the world holds 65536 entries; a save holds at most 65535"},
    };
    for (const Case& c : cases) {
        SaveStream stream;
        SavedUnit& barrel = add_saved_unit(stream, "barrel");
        SavedBody moving;
        moving.in_world = true;
        moving.motion_type = 1;
        moving.position = {1, 2, 3};
        if (c.part == bodies) barrel.bodies.assign(c.count, moving);
        if (c.part == constraints) barrel.constraint_flags.assign(c.count, true);
        if (c.part == unit_data) fill_script_data(barrel.script_data, c.count);
        if (c.part == world_data) fill_script_data(stream.world_script_data, c.count);
        auto* store = new MemoryDataStore();
        Archive archive("memory", store, 0, 0, true);
        if (*c.said != '\0') {
            try {
                stream.write(archive, serializer);
                ADD_FAILURE() << c.said;
            } catch (const ErrorWithCStack& error) {
                EXPECT_STREQ(error.what(), c.said);
            }
            EXPECT_EQ(store->size(), 0u) << c.said;
            EXPECT_EQ(serializer.name_table(), nullptr);
            continue;
        }
        stream.write(archive, serializer);
        SaveStream read;
        read_stream(read, {store->data(), store->data() + store->size()}, serializer);
        ASSERT_EQ(read.units.size(), 1u);
        const SavedUnit& back = *read.units[0];
        EXPECT_EQ(back.bodies.size(), barrel.bodies.size());
        if (!back.bodies.empty()) {
            EXPECT_EQ(back.bodies.back().position.z, 3.0f);
        }
        EXPECT_EQ(back.constraint_flags, barrel.constraint_flags);
        EXPECT_EQ(back.script_data.entries().size(), barrel.script_data.entries().size());
        EXPECT_EQ(read.world_script_data.entries().size(), stream.world_script_data.entries().size());
    }
}

// Whatever is not a stream of this engine is refused with the archive's
// name and what is damaged.
TEST_F(SaveStreamTest, BadStreamsAreRefusedWithWhatIsDamaged) {
    SaveStream stream;
    add_saved_unit(stream, "crate").script_data.save("x", ScriptValue::from_number(1));
    const auto bytes = stream_bytes(stream, serializer);

    auto version_two = bytes;
    version_two[0] = 2;
    SaveStream other_version;
    try {
        read_stream(other_version, version_two, serializer);
        ADD_FAILURE() << "another version read";
    } catch (const std::range_error& error) {
        EXPECT_STREQ(
            error.what(),
            "[Save] The saved game save is damaged: it is no saved game of this engine (version 2, not 1)");
    }
    EXPECT_TRUE(other_version.units.empty());

    // Cut inside the header, or before the name table it points at.
    for (std::size_t cut : {std::size_t{3}, std::size_t{10}, std::size_t{stream_u32_at(bytes, 4) - 1}}) {
        SaveStream truncated;
        EXPECT_THROW(read_stream(truncated, {bytes.begin(), bytes.begin() + cut}, serializer),
                     std::range_error)
            << cut;
        EXPECT_EQ(serializer.name_table(), nullptr);
    }
    // More records than the stream holds: the last ones run into the name
    // table and past the end.
    auto more_records = bytes;
    more_records[8] = 200;
    SaveStream counted;
    try {
        read_stream(counted, more_records, serializer);
        ADD_FAILURE() << "a stream of more records than it holds read";
    } catch (const std::range_error& error) {
        EXPECT_NE(std::string(error.what()).find("[Save] The saved game save is damaged: "),
                  std::string::npos)
            << error.what();
    }
}

}  // namespace
}  // namespace kvr::test
