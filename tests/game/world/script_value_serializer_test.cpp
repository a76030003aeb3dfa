#include "game/world/script_value_serializer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "game/world/keyed_script_data.h"
#include "online/stats_block.h"
#include "script/int64_class.h"
#include "script/libraries/script_map.h"
#include "script/libraries/script_vector.h"
#include "script/member_conversion.h"
#include "script/number_classes.h"
#include "support/started_up.h"
#include "utility/files/Archive.h"
#include "utility/files/archive_name_table.h"
#include "utility/math/math_types.h"
#include "utility/system/error.h"

namespace kvr::test {
namespace {

using script::idstring;
using script::ScriptValue;

std::vector<std::uint8_t> serialized_bytes(ScriptValueSerializer& serializer, const ScriptValue& value,
                                           bool* ok = nullptr) {
    auto* store = new MemoryDataStore();
    Archive archive("memory", store, 0, 0, true);
    const bool written = serializer.write_value(archive, value);
    if (ok != nullptr) *ok = written;
    return {store->data(), store->data() + store->size()};
}

ScriptValue read_serialized(ScriptValueSerializer& serializer, const std::vector<std::uint8_t>& bytes) {
    Archive archive("bytes", new ConstMemoryDataStore(bytes.data(), bytes.size()), 0,
                    static_cast<std::int64_t>(bytes.size()), false);
    return serializer.read_value(archive);
}

std::vector<std::uint8_t> u32_bytes(std::uint32_t n) {
    return {std::uint8_t(n), std::uint8_t(n >> 8), std::uint8_t(n >> 16), std::uint8_t(n >> 24)};
}

std::vector<std::uint8_t> joined_bytes(std::initializer_list<std::vector<std::uint8_t>> parts) {
    std::vector<std::uint8_t> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

ScriptValue script_vector_of(std::initializer_list<ScriptValue> elements) {
    auto* vector = new script::ScriptVector(true);
    ScriptValue value = vector->make_value();
    for (const ScriptValue& element : elements) vector->push_back(element);
    return value;
}

class ScriptValueSerializerTest : public ::testing::Test, private StartedUp<StartUpLibrary::game_world> {
protected:
    ScriptValueSerializer serializer;
};

TEST_F(ScriptValueSerializerTest, WritesTheFixedEncodingsOfScalars) {
    float one_and_half = 1.5f;
    std::vector<std::uint8_t> float_bytes(4);
    std::memcpy(float_bytes.data(), &one_and_half, 4);
    const struct {
        ScriptValue value;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {ScriptValue(), u32_bytes(0xcab8111f)},
        {ScriptValue::from_number(1.5f), joined_bytes({u32_bytes(0xb2ee912b), float_bytes})},
        {ScriptValue::from_string("abc"), joined_bytes({u32_bytes(0x27118326), {'a', 'b', 'c', 0}})},
        {ScriptValue::from_bool(true), joined_bytes({u32_bytes(0xc26f15e8), {1}})},
        {script_vector_of({}), joined_bytes({u32_bytes(0x35b5db93), {0, 0}})},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(serialized_bytes(serializer, c.value), c.bytes) << c.value.type_name();
        EXPECT_TRUE(read_serialized(serializer, c.bytes).equals(c.value).to_bool() ||
                    c.value.cast_to(0x35b5db93))
            << c.value.type_name();
    }
}

TEST_F(ScriptValueSerializerTest, NestedContainersComeBackEqual) {
    auto* map = new script::ScriptMap(true);
    ScriptValue map_value = map->make_value();
    map->insert(ScriptValue::from_string("z"), ScriptValue::from_vector3(Vector3{1, 2, 3}));
    map->insert(ScriptValue::from_string("a"), ScriptValue::from_rotation(GQuat{0, 0, 0.6f, 0.8f}));
    const ScriptValue value =
        script_vector_of({ScriptValue::from_number(-7), map_value, ScriptValue::from_bool(false)});

    const ScriptValue back = read_serialized(serializer, serialized_bytes(serializer, value));
    const script::ScriptVector* vector = back.to_script_vector();
    ASSERT_NE(vector, nullptr);
    ASSERT_EQ(vector->size(), 3);
    EXPECT_EQ(vector->get(0).to_number(), -7.0f);
    EXPECT_FALSE(vector->get(2).to_bool());
    const script::ScriptMap* map_back = vector->get(1).to_script_map();
    ASSERT_NE(map_back, nullptr);
    EXPECT_EQ(map_back->get(ScriptValue::from_string("z")).to_vector3().y, 2.0f);
    EXPECT_EQ(map_back->get(ScriptValue::from_string("a")).to_rotation().w, 0.8f);
    // Key order, whatever the insertion order: "a" is written first.
    const auto bytes = serialized_bytes(serializer, map_value);
    EXPECT_EQ(bytes[6 + 4], 'a');
}

// A vector writes its scalars in runs: its bytes are still its count and
// each element's bytes as written alone, across runs and around elements
// that break them (strings, rotations, containers, a value without handler).
TEST_F(ScriptValueSerializerTest, VectorBytesAreItsElementsBytesInTurn) {
    KeyedScriptData native;
    const auto element_at = [&native](int i) {
        const auto f = static_cast<float>(i);
        if (i == 70) return native.make_value();  // no handler
        if (i == 100) return script_vector_of({ScriptValue::from_number(f)});
        if (i % 61 == 0) return ScriptValue();
        if (i % 6 == 5) return ScriptValue::from_rotation({0, 0, 0.6f, 0.8f});
        switch (i % 4) {
        case 0:
            return ScriptValue::from_number(f);
        case 1:
            return ScriptValue::from_bool(i % 8 == 1);
        case 2:
            return ScriptValue::from_vector3({f, -f, 2 * f});
        default:
            return ScriptValue::from_string("s" + std::to_string(i % 7));
        }
    };
    ArchiveNameTable names(2);
    for (ArchiveNameTable* table : {static_cast<ArchiveNameTable*>(nullptr), &names}) {
        serializer.set_name_table(table);
        auto* vector = new script::ScriptVector(true);
        const ScriptValue value = vector->make_value();
        std::vector<std::uint8_t> expected = joined_bytes({u32_bytes(0x35b5db93), {150, 0}});
        bool all_ok = true;
        for (int i = 0; i < 150; ++i) {
            const ScriptValue element = element_at(i);
            vector->push_back(element);
            bool ok = true;
            const auto alone = serialized_bytes(serializer, element, &ok);
            all_ok = all_ok && ok;
            expected.insert(expected.end(), alone.begin(), alone.end());
        }
        bool ok = true;
        EXPECT_EQ(serialized_bytes(serializer, value, &ok), expected) << (table != nullptr);
        EXPECT_FALSE(all_ok);
        EXPECT_FALSE(ok);
    }
    serializer.set_name_table(nullptr);
}

TEST_F(ScriptValueSerializerTest, StatsBlockKeepsNamesKindsAndValuesInOrder) {
    StatsBlock block;
    block.add_value("hp", StatsBlock::kind_number);
    block.add_value("name", StatsBlock::kind_string);
    block.add_value("alive", StatsBlock::kind_boolean);
    block.register_members();
    block.set_number_at(0, 42);
    block.set_string_at(1, "grunt");
    block.set_bool_at(2, true);

    const ScriptValue back = read_serialized(serializer, serialized_bytes(serializer, block.make_value()));
    const StatsBlock* read = to_native<StatsBlock>(back);
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->value_count(), 3);
    EXPECT_TRUE(read->locked());
    EXPECT_EQ(read->name_at(1), idstring("name"));
    EXPECT_EQ(read->value_type_at(2), StatsBlock::kind_boolean);
    EXPECT_EQ(read->get_number_at(0), 42.0f);
    EXPECT_EQ(read->get_string_at(1), "grunt");
    EXPECT_TRUE(read->get_bool_at(2));
}

TEST_F(ScriptValueSerializerTest, ValuesWithoutHandlerAreRefusedAndReadAsVoid) {
    KeyedScriptData native;  // a native object that no handler takes
    const ScriptValue value = script_vector_of({ScriptValue::from_number(1), native.make_value()});
    bool ok = true;
    const auto bytes = serialized_bytes(serializer, value, &ok);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(serializer.can_write(value));
    const ScriptValue back = read_serialized(serializer, bytes);
    EXPECT_EQ(back.to_script_vector()->get(0).to_number(), 1.0f);
    EXPECT_TRUE(back.to_script_vector()->get(1).is_void());

    // A vector that holds itself ends at the depth limit.
    const ScriptValue loop = script_vector_of({});
    loop.to_script_vector()->push_back(loop);
    EXPECT_FALSE(serializer.can_write(loop));
    loop.to_script_vector()->clear();

    // One vector through two parents 40 times over is 2^40 paths, each
    // written again: refused once it passes the work of one value.
    ScriptValue shared = script_vector_of({ScriptValue::from_number(1)});
    for (int i = 0; i < 40; ++i) shared = script_vector_of({shared, shared});
    EXPECT_FALSE(serializer.can_write(shared));
}

// The depth limit counts the innermost value, a number too: inside
// max_depth - 1 vectors it is written and read back, inside max_depth it is
// refused, and reading it (its payload added) ends with the depth error.
TEST_F(ScriptValueSerializerTest, DepthLimitCountsTheInnermostScalar) {
    for (const std::int32_t vectors : {ScriptValueSerializer::max_depth - 1, ScriptValueSerializer::max_depth}) {
        ScriptValue value = ScriptValue::from_number(5);
        for (std::int32_t i = 0; i < vectors; ++i) value = script_vector_of({value});
        const bool fits = vectors < ScriptValueSerializer::max_depth;
        bool ok = !fits;
        const auto bytes = serialized_bytes(serializer, value, &ok);
        EXPECT_EQ(ok, fits) << vectors;
        if (!fits) {
            EXPECT_THROW(read_serialized(serializer, joined_bytes({bytes, u32_bytes(0)})), std::range_error);
            continue;
        }
        ScriptValue inner = read_serialized(serializer, bytes);
        for (std::int32_t i = 0; i < vectors; ++i) inner = inner.to_script_vector()->get(0);
        EXPECT_EQ(inner.to_number(), 5.0f);
    }
}

TEST_F(ScriptValueSerializerTest, BadInputEndsWithAnErrorOrVoid) {
    EXPECT_TRUE(read_serialized(serializer, u32_bytes(0)).is_void());  // a value of no saved kind
    EXPECT_THROW(read_serialized(serializer, u32_bytes(0x12345678)), std::range_error);  // no kind at all
    EXPECT_THROW(read_serialized(serializer, joined_bytes({u32_bytes(0xb2ee912b), {0, 0}})),
                 std::range_error);
    std::vector<std::uint8_t> deep;
    for (int i = 0; i < 1000; ++i) deep = joined_bytes({deep, u32_bytes(0x35b5db93), {1, 0}});
    EXPECT_THROW(read_serialized(serializer, deep), std::range_error);

    ArchiveNameTable names(2);
    names.add_name("only");
    serializer.set_name_table(&names);
    EXPECT_THROW(read_serialized(serializer, joined_bytes({u32_bytes(0x27118326), {5, 0}})),
                 std::range_error);
    EXPECT_EQ(read_serialized(serializer, joined_bytes({u32_bytes(0x27118326), {0, 0}})).to_string(), "only");
    serializer.set_name_table(nullptr);
}

TEST_F(ScriptValueSerializerTest, KeyedDataStoresOnlyWhatCanBeWritten) {
    KeyedScriptData data;
    KeyedScriptData native;
    data.save("n", ScriptValue::from_number(3));
    data.save("bad", native.make_value());
    data.save("nothing", ScriptValue());
    EXPECT_EQ(data.load("n", ScriptValue()).to_number(), 3.0f);
    EXPECT_EQ(data.load("bad", ScriptValue::from_number(9)).to_number(), 9.0f);
    EXPECT_TRUE(data.load("nothing", ScriptValue::from_number(9)).is_void());
}

TEST_F(ScriptValueSerializerTest, FirstHandlerOfAClassWinsAndAFailedWriteLeavesNothingStaged) {
    // A later handler of the number class is never chosen.
    serializer.add_handler(
        0x51, &script::ClassNumber::instance(),
        [](ScriptValueSerializer&, ArchiveWriteBuffer&, const ScriptValue&) { return true; }, nullptr);
    // One that throws after staging bytes of its own.
    serializer.add_handler(
        0x52, &script::ClassInt64::instance(),
        [](ScriptValueSerializer&, ArchiveWriteBuffer& bytes, const ScriptValue&) -> bool {
            bytes.put<std::uint32_t>(0xdeadbeef);
            throw std::runtime_error("refused");
        },
        nullptr);
    const auto number_bytes = joined_bytes({u32_bytes(0xb2ee912b), u32_bytes(0x3f800000)});
    EXPECT_EQ(serialized_bytes(serializer, ScriptValue::from_number(1.0f)), number_bytes);

    auto* store = new MemoryDataStore();
    Archive archive("memory", store, 0, 0, true);
    EXPECT_THROW(serializer.write_value(archive, script_vector_of({ScriptValue::from_int64(5)})),
                 std::runtime_error);
    EXPECT_EQ(store->size(), 0u);
    EXPECT_EQ(serialized_bytes(serializer, ScriptValue::from_number(1.0f)), number_bytes);
}

TEST_F(ScriptValueSerializerTest, KeyedDataReadReplacesKeysReadAndKeepsTheRest) {
    KeyedScriptData data;
    data.save("keep", ScriptValue::from_number(1));
    data.save("b_key", ScriptValue::from_number(2));
    // Keys as texts (no name table), not in the order of their ids.
    const auto text = [](const char* t) { return std::vector<std::uint8_t>(t, t + std::strlen(t) + 1); };
    const auto number = [](float x) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &x, 4);
        return joined_bytes({u32_bytes(0xb2ee912b), u32_bytes(bits)});
    };
    const auto bytes = joined_bytes(
        {{3, 0}, text("zz_key"), number(30), text("b_key"), number(20), text("a_key"), number(10)});
    Archive archive("bytes", new ConstMemoryDataStore(bytes.data(), bytes.size()), 0,
                    static_cast<std::int64_t>(bytes.size()), false);
    data.read(archive, serializer);
    EXPECT_EQ(data.entries().size(), 4u);
    const std::pair<const char*, float> expected[] = {
        {"keep", 1}, {"a_key", 10}, {"b_key", 20}, {"zz_key", 30}};
    for (const auto& [key, value] : expected)
        EXPECT_EQ(data.load(key, ScriptValue()).to_number(), value) << key;

    // A value cut short: the entries before it stay, its key is not added.
    const auto cut =
        joined_bytes({{2, 0}, text("first"), number(1), text("second"), u32_bytes(0xb2ee912b), {0}});
    Archive short_archive("cut", new ConstMemoryDataStore(cut.data(), cut.size()), 0,
                          static_cast<std::int64_t>(cut.size()), false);
    KeyedScriptData partial;
    EXPECT_THROW(partial.read(short_archive, serializer), std::range_error);
    EXPECT_EQ(partial.load("first", ScriptValue()).to_number(), 1.0f);
    EXPECT_EQ(partial.entries().count(idstring("second")), 0u);
}

// A key goes to the name table with its id's kept hash, a string value with
// its text's: a key and a value of one text share an entry, also when the
// key's text was interned before the table saw it as a value.
TEST_F(ScriptValueSerializerTest, KeysAndStringValuesOfOneTextShareANameEntry) {
    KeyedScriptData data;
    data.save("shared_name", ScriptValue::from_string("other_name"));
    data.save("other_name", ScriptValue::from_string("shared_name"));
    auto* store = new MemoryDataStore();
    Archive archive("memory", store, 0, 0, true);
    ArchiveNameTable names(2);
    serializer.set_name_table(&names);
    data.write(archive, serializer);
    serializer.set_name_table(nullptr);
    EXPECT_EQ(names.size(), 2u);

    const std::vector<std::uint8_t> bytes(store->data(), store->data() + store->size());
    Archive back("bytes", new ConstMemoryDataStore(bytes.data(), bytes.size()), 0,
                 static_cast<std::int64_t>(bytes.size()), false);
    serializer.set_name_table(&names);
    KeyedScriptData read;
    read.read(back, serializer);
    serializer.set_name_table(nullptr);
    EXPECT_EQ(read.load("shared_name", ScriptValue()).to_string(), "other_name");
    EXPECT_EQ(read.load("other_name", ScriptValue()).to_string(), "shared_name");
}

// Keys saved out of order, saved again, looked up between saves and added
// in the middle: the entries come out in key order, one per key, each with
// its last value.
TEST(KeyedEntries, OutOfOrderKeysEndInOrderWithTheirLastValues) {
    const idstring keys[] = {idstring("entries k0"), idstring("entries k1"), idstring("entries k2"),
                             idstring("entries k3"), idstring("entries k4")};
    KeyedEntries entries;
    entries.assign(keys[3], ScriptValue::from_number(3));
    entries.assign(keys[1], ScriptValue::from_number(1));
    entries.assign(keys[3], ScriptValue::from_number(30));
    EXPECT_EQ(entries.find(keys[3])->second.to_number(), 30.0f);
    entries.assign(keys[4], ScriptValue::from_number(4));
    entries.assign(keys[1], ScriptValue::from_number(10));
    entries.assign(keys[1], ScriptValue::from_number(11));
    entries[keys[2]] = ScriptValue::from_number(2);
    entries.assign(keys[0], ScriptValue::from_number(0));
    EXPECT_EQ(entries.count(keys[0]), 1u);

    const std::pair<idstring, float> expected[] = {
        {keys[0], 0}, {keys[1], 11}, {keys[2], 2}, {keys[3], 30}, {keys[4], 4}};
    ASSERT_EQ(entries.size(), std::size(expected));
    auto entry = entries.begin();
    for (const auto& [key, number] : expected) {
        EXPECT_EQ(entry->first, key) << key.text();
        EXPECT_EQ(entry->second.to_number(), number) << key.text();
        ++entry;
    }
    EXPECT_EQ(entries.find(idstring("entries none")), entries.end());
}

TEST_F(ScriptValueSerializerTest, KeyedDataPastTheCountsRangeIsRefusedNotCut) {
    KeyedScriptData data;
    for (std::size_t n = 0; n < KeyedScriptData::max_written; ++n)
        data.entries()[idstring("many" + std::to_string(n))] = ScriptValue::from_number(1);
    auto* store = new MemoryDataStore();
    Archive archive("memory", store, 0, 0, true);
    data.write(archive, serializer);
    KeyedScriptData read;
    archive.set_position(0, 0);
    read.read(archive, serializer);
    EXPECT_EQ(read.entries().size(), KeyedScriptData::max_written);

    data.entries()[idstring("one too many")] = ScriptValue::from_number(1);
    auto* untouched = new MemoryDataStore();
    Archive refused("memory", untouched, 0, 0, true);
    EXPECT_THROW(data.write(refused, serializer), ErrorWithCStack);
    EXPECT_EQ(untouched->size(), 0u);
}

TEST_F(ScriptValueSerializerTest, AMapOrVectorPastTheCountsRangeIsRefusedAndTheBytesAfterItStillRead) {
    auto* map = new script::ScriptMap(true);
    auto* vector = new script::ScriptVector(true);
    const ScriptValue held_map = map->make_value();
    const ScriptValue held_vector = vector->make_value();
    for (int n = 0; n <= 0xffff; ++n) {
        map->insert(ScriptValue::from_number(static_cast<float>(n)), ScriptValue());
        vector->push_back(ScriptValue::from_number(static_cast<float>(n)));
    }
    // Refused, not cut to the count's remainder: a keyed data block takes
    // neither, and a save that meets one grown since says so.
    EXPECT_FALSE(serializer.can_write(held_vector));
    auto* store = new MemoryDataStore();
    Archive archive("memory", store, 0, 0, true);
    EXPECT_FALSE(serializer.write_value(archive, held_map));
    EXPECT_FALSE(serializer.write_value(archive, held_vector));
    serializer.write_value(archive, ScriptValue::from_number(7));
    archive.set_position(0, 0);
    const ScriptValue back = serializer.read_value(archive);
    const script::ScriptMap* empty = back.to_script_map();
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->entries().empty());
    const ScriptValue back_vector = serializer.read_value(archive);
    const auto* empty_vector = script::native_or_null<script::ScriptVector>(back_vector);
    ASSERT_NE(empty_vector, nullptr);
    EXPECT_EQ(empty_vector->size(), 0);
    EXPECT_EQ(serializer.read_value(archive).to_number(), 7.0f);
}

}  // namespace
}  // namespace kvr::test
