// Saved games:
// - BM_SaveWorld / BM_LoadWorld: the world's stream of 1,000 and 10,000
//   units, each with one body, written to memory and read back (the load
//   deletes the saved units and spawns them again), the main script's data
//   holding one entry per unit that refers to it. us_per_unit should stay
//   flat from 1,000 to 10,000: both ways are linear.
// - BM_WriteValues / BM_ReadValues against BM_MsgpackWrite / BM_MsgpackRead:
//   the same 1,000 keyed values (a number, a name, a position and a flag
//   each) through our serialiser with its name table, and through msgpack-c
//   into and out of plain C++ values. Ours builds script objects when it
//   reads, msgpack's read converts into structs. Each side's timed loop
//   makes its values and frees them again (msgpack's zone and vector, our
//   keyed block and its name table); the bytes read are made once, before
//   the loop, and are warm on both sides.
//   msgpack's zone takes its chunks from malloc. Left as it is, glibc gives
//   the top of its heap back at every free past 128 KB (brk down, then up
//   again: about 44 page faults an iteration), and whether the zone's chunks
//   lie at that top depends on the process's layout, so msgpack's read time
//   moved by half between builds. The trim and mmap thresholds are fixed at
//   start, so malloc keeps its pages as the engine's allocator keeps its own:
//   neither side returns memory to the system inside the loop.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <msgpack.hpp>

#include <array>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "game/units/unit.h"
#include "game/units/unit_database.h"
#include "game/units/unit_manager.h"
#include "game/units/unit_manager_fixture.h"
#include "game/world/keyed_script_data.h"
#include "game/world/save/save.h"
#include "game/world/script_value_serializer.h"
#include "game/world/world.h"
#include "script/libraries/script_vector.h"
#include "script/library_helper.h"
#include "support/bench_engine.h"
#include "utility/files/Archive.h"
#include "utility/files/archive_name_table.h"

namespace {

using kvr::script::idstring;
using kvr::script::ScriptValue;

const bool malloc_keeps_its_pages = [] {
    return mallopt(M_TRIM_THRESHOLD, 256 << 20) == 1 && mallopt(M_MMAP_THRESHOLD, 32 << 20) == 1;
}();

constexpr const char* unit_text = R"(<units><unit name="barrel" type="prop" slot="2">
  <model file="units\box\box.xml"/><network sync="bodies"/></unit></units>)";

constexpr const char* box_text = R"(<dynamic_object>
<torvan file="units\box\box.mdl" orientation_object="root"/>
<object name="root"/><object name="box"/>
<body name="box_body"><shape name="box" collision_type="box"/></body>
</dynamic_object>)";

struct Engine : kvr::bench::BenchEngine<kvr::StartUpLibrary::game_world> {
    Engine() {
        data.write("units/u_save.xml", unit_text);
        data.write("units/box/box.xml", box_text);
        data.write("units/box/box.mdl", kvr::test::box_model_file());
        database.load("\\units");
        world.make_unit_manager(database, {});
        world.create_physics_world();
        // One entry per barrel: a vector of the unit and its number.
        save.main_script().save = [this](kvr::KeyedScriptData& script_data) {
            std::int32_t n = 0;
            for (kvr::Unit* unit : world.unit_manager()->units()) {
                auto* entry = new kvr::script::ScriptVector(true);
                const ScriptValue value = entry->make_value();
                entry->push_back(ScriptValue::from_object(unit));
                entry->push_back(ScriptValue::from_number(static_cast<float>(n)));
                script_data.save(idstring("barrel" + std::to_string(n++)), value);
            }
        };
    }
    ~Engine() {
        world.delete_all_units();
    }

    void spawn(int count) {
        world.delete_all_units();
        kvr::script::safe_point();
        for (int n = 0; n < count; ++n) {
            const kvr::Vector3 at{static_cast<float>(n % 100) * 60.0f, static_cast<float>(n / 100) * 60.0f, 30.0f};
            if (world.unit_manager()->spawn_unit(idstring("barrel"), at, kvr::GQuat{}, {}) == nullptr) std::abort();
        }
    }

    UnitDatabase database;
    World world{"\\data\\textures\\world\\"};
    kvr::Save save;
};

Engine& engine() {
    static Engine made;
    return made;
}

void per_unit(benchmark::State& state, int count) {
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["us_per_unit"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * count,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::OneK::kIs1000);
}

void BM_SaveWorld(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    Engine& e = engine();
    e.spawn(count);
    std::int64_t bytes = 0;
    for (auto _ : state) {
        Archive archive("memory", new kvr::MemoryDataStore(), 0, 0, true);
        if (!e.save.write_world(archive)) std::abort();
        bytes = archive.position();
    }
    state.counters["bytes_per_unit"] = static_cast<double>(bytes) / count;
    per_unit(state, count);
}
BENCHMARK(BM_SaveWorld)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_LoadWorld(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    Engine& e = engine();
    e.spawn(count);
    auto* store = new kvr::MemoryDataStore();
    Archive saved("memory", store, 0, 0, true);
    if (!e.save.write_world(saved)) std::abort();
    const std::vector<std::uint8_t> bytes(store->data(), store->data() + store->size());
    for (auto _ : state) {
        Archive archive("bytes", new kvr::ConstMemoryDataStore(bytes.data(), bytes.size()), 0,
                        static_cast<std::int64_t>(bytes.size()), false);
        if (!e.save.read_world(archive)) std::abort();
    }
    if (e.world.unit_manager()->units().size() != static_cast<std::size_t>(count)) std::abort();
    per_unit(state, count);
}
BENCHMARK(BM_LoadWorld)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// The values both serialisers carry.
constexpr int value_count = 1000;

struct Plain {
    float number = 0.0f;
    std::string name;
    std::array<float, 3> position{};
    bool flag = false;
    MSGPACK_DEFINE(number, name, position, flag)
};

std::string key_of(int n) { return "key" + std::to_string(n); }
std::string name_of(int n) { return "name" + std::to_string(n % 50); }

kvr::KeyedScriptData& script_values() {
    static kvr::KeyedScriptData* made = [] {
        engine();  // started up
        auto* data = new kvr::KeyedScriptData;
        data->make_value();
        for (int n = 0; n < value_count; ++n) {
            auto* entry = new kvr::script::ScriptVector(true);
            const ScriptValue value = entry->make_value();
            const auto f = static_cast<float>(n);
            entry->push_back(ScriptValue::from_number(f));
            entry->push_back(ScriptValue::from_string(name_of(n)));
            entry->push_back(ScriptValue::from_vector3(kvr::Vector3{f, 2 * f, 3 * f}));
            entry->push_back(ScriptValue::from_bool(n % 2 == 0));
            data->save(idstring(key_of(n)), value);
        }
        return data;
    }();
    return *made;
}

// The block and its name table into a new memory store, as msgpack packs
// into a new buffer.
void write_script_values(kvr::ScriptValueSerializer& serializer, Archive& archive) {
    kvr::ArchiveNameTable names(2);
    serializer.set_name_table(&names);
    script_values().write(archive, serializer);
    serializer.set_name_table(nullptr);
    names.write(archive);
}

std::vector<std::uint8_t> write_script_values(kvr::ScriptValueSerializer& serializer) {
    auto* store = new kvr::MemoryDataStore();
    Archive archive("memory", store, 0, 0, true);
    write_script_values(serializer, archive);
    return {store->data(), store->data() + store->size()};
}

void BM_WriteValues(benchmark::State& state) {
    kvr::ScriptValueSerializer& serializer = engine().save.serializer();
    std::size_t size = 0;
    for (auto _ : state) {
        auto* store = new kvr::MemoryDataStore();
        Archive archive("memory", store, 0, 0, true);
        write_script_values(serializer, archive);
        size = store->size();
    }
    state.counters["bytes"] = static_cast<double>(size);
    state.SetItemsProcessed(state.iterations() * value_count);
}
BENCHMARK(BM_WriteValues)->Unit(benchmark::kMicrosecond);

// The block, then its table, written once for every read benchmark run (so
// that instruction counts per run are the loop's alone); the table's place
// is where the block ends.
struct WrittenValues {
    std::vector<std::uint8_t> bytes;
    std::int64_t table_at = 0;
};

const WrittenValues& written_values() {
    static const WrittenValues made = [] {
        kvr::ScriptValueSerializer& serializer = engine().save.serializer();
        WrittenValues written{write_script_values(serializer), 0};
        auto* probe = new kvr::MemoryDataStore();
        Archive measure("memory", probe, 0, 0, true);
        kvr::ArchiveNameTable probe_names(2);
        serializer.set_name_table(&probe_names);
        script_values().write(measure, serializer);
        serializer.set_name_table(nullptr);
        written.table_at = static_cast<std::int64_t>(probe->size());
        return written;
    }();
    return made;
}

void BM_ReadValues(benchmark::State& state) {
    kvr::ScriptValueSerializer& serializer = engine().save.serializer();
    // The table is read first, as a save stream does.
    const std::vector<std::uint8_t>& bytes = written_values().bytes;
    const std::int64_t table_at = written_values().table_at;
    for (auto _ : state) {
        Archive archive("bytes", new kvr::ConstMemoryDataStore(bytes.data(), bytes.size()), 0,
                        static_cast<std::int64_t>(bytes.size()), false);
        kvr::ArchiveNameTable names(2);
        archive.set_position(table_at, 0);
        names.read(archive);
        archive.set_position(0, 0);
        serializer.set_name_table(&names);
        kvr::KeyedScriptData data;
        data.read(archive, serializer);
        serializer.set_name_table(nullptr);
        benchmark::DoNotOptimize(data.load(idstring(key_of(value_count - 1)), ScriptValue()));
    }
    state.SetItemsProcessed(state.iterations() * value_count);
}
BENCHMARK(BM_ReadValues)->Unit(benchmark::kMicrosecond);

const std::vector<std::pair<std::string, Plain>>& plain_values() {
    static const std::vector<std::pair<std::string, Plain>> made = [] {
        std::vector<std::pair<std::string, Plain>> values;
        for (int n = 0; n < value_count; ++n) {
            const auto f = static_cast<float>(n);
            values.push_back({key_of(n), Plain{f, name_of(n), {f, 2 * f, 3 * f}, n % 2 == 0}});
        }
        return values;
    }();
    return made;
}

void BM_MsgpackWrite(benchmark::State& state) {
    std::size_t size = 0;
    for (auto _ : state) {
        msgpack::sbuffer buffer;
        msgpack::pack(buffer, plain_values());
        size = buffer.size();
    }
    state.counters["bytes"] = static_cast<double>(size);
    state.SetItemsProcessed(state.iterations() * value_count);
}
BENCHMARK(BM_MsgpackWrite)->Unit(benchmark::kMicrosecond);

const msgpack::sbuffer& packed_values() {
    static const msgpack::sbuffer made = [] {
        msgpack::sbuffer buffer;
        msgpack::pack(buffer, plain_values());
        return buffer;
    }();
    return made;
}

void BM_MsgpackRead(benchmark::State& state) {
    const msgpack::sbuffer& buffer = packed_values();
    for (auto _ : state) {
        const msgpack::object_handle handle = msgpack::unpack(buffer.data(), buffer.size());
        std::vector<std::pair<std::string, Plain>> values;
        handle.get().convert(values);
        benchmark::DoNotOptimize(values.back().second.number);
    }
    state.SetItemsProcessed(state.iterations() * value_count);
}
BENCHMARK(BM_MsgpackRead)->Unit(benchmark::kMicrosecond);

}  // namespace
