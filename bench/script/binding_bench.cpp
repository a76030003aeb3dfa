// Bound native members against Lua 5.4's C API, in one run: a call of a
// bound member through its script value against lua_call of a C function,
// and a member lookup against lua_getfield, for a short member table
// (scanned) and a long one (indexed runs).
#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <string>

#include "script/class.h"
#include "script/member_binding.h"
#include "script/number_classes.h"

namespace kvr::script {
namespace {

constexpr int large_count = 40;

std::string filler_name(int i) {
    std::string name = "large_member_";
    name += std::to_string(i);
    return name;
}

// Five members: looked up by scanning.
class Small : public Class<Small> {
public:
    static constexpr std::uint32_t class_id = 0x0BE7C401;
    static constexpr std::string_view script_name = "Small";
    static void register_members(MemberSet& set) {
        set.add("first", &Small::get);
        set.add("second", &Small::get);
        set.add("third", &Small::get);
        set.add("fourth", &Small::get);
        set.add("add", &Small::add);
    }
    float add(float x) { return total += x; }
    float get() const { return total; }
    float total = 0.0f;
};

// Forty members: looked up through the run index.
class Large : public Class<Large> {
public:
    static constexpr std::uint32_t class_id = 0x0BE7C402;
    static constexpr std::string_view script_name = "Large";
    static void register_members(MemberSet& set) {
        for (int i = 0; i < large_count - 1; ++i) set.add(filler_name(i), &Large::get);
        set.add("large_add", &Large::add);
    }
    float add(float x) { return total += x; }
    float get() const { return total; }
    float total = 0.0f;
};

int lua_add(lua_State* state) {
    static float total = 0.0f;
    total += static_cast<float>(luaL_checknumber(state, 1));
    lua_pushnumber(state, total);
    return 1;
}

// A Lua state with a table of `fields` C functions, "add" among them, at
// stack index 1 and the function "add" at index 2.
lua_State* lua_with_table(int fields) {
    lua_State* const state = luaL_newstate();
    lua_createtable(state, 0, fields);
    for (int i = 0; i < fields - 1; ++i) {
        lua_pushcfunction(state, lua_add);
        lua_setfield(state, 1, filler_name(i).c_str());
    }
    lua_pushcfunction(state, lua_add);
    lua_setfield(state, 1, "add");
    lua_getfield(state, 1, "add");
    return state;
}

void BM_BoundCall(benchmark::State& state) {
    Small object;
    const ScriptValue add = object.make_value().get_member(idstring("add"), true);
    ArgumentList arguments(1);
    for (auto _ : state) {
        arguments[0] = ScriptValue::from_number(1.0f);
        benchmark::DoNotOptimize(add.call(arguments));
    }
}
BENCHMARK(BM_BoundCall);

void BM_LuaCall(benchmark::State& state) {
    lua_State* const lua = lua_with_table(5);
    for (auto _ : state) {
        lua_pushvalue(lua, 2);
        lua_pushnumber(lua, 1.0);
        lua_call(lua, 1, 1);
        benchmark::DoNotOptimize(lua_tonumber(lua, -1));
        lua_pop(lua, 1);
    }
    lua_close(lua);
}
BENCHMARK(BM_LuaCall);

void BM_MemberLookupScanned(benchmark::State& state) {
    Small object;
    const ScriptValue value = object.make_value();
    const idstring add("add");
    for (auto _ : state) benchmark::DoNotOptimize(value.get_member(add, false));
}
BENCHMARK(BM_MemberLookupScanned);

void BM_MemberLookupIndexed(benchmark::State& state) {
    Large object;
    const ScriptValue value = object.make_value();
    const idstring add("large_add");
    for (auto _ : state) benchmark::DoNotOptimize(value.get_member(add, false));
}
BENCHMARK(BM_MemberLookupIndexed);

void BM_LuaFieldLookup(benchmark::State& state) {
    lua_State* const lua = lua_with_table(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        lua_getfield(lua, 1, "add");
        benchmark::DoNotOptimize(lua_tocfunction(lua, -1));
        lua_pop(lua, 1);
    }
    lua_close(lua);
}
BENCHMARK(BM_LuaFieldLookup)->Arg(5)->Arg(large_count);

// obj.add(1): look the member up, then call it.
void BM_BoundLookupAndCall(benchmark::State& state) {
    Small object;
    const ScriptValue value = object.make_value();
    const idstring add("add");
    ArgumentList arguments(1);
    for (auto _ : state) {
        arguments[0] = ScriptValue::from_number(1.0f);
        benchmark::DoNotOptimize(value.get_member(add, false).call(arguments));
    }
}
BENCHMARK(BM_BoundLookupAndCall);

void BM_LuaLookupAndCall(benchmark::State& state) {
    lua_State* const lua = lua_with_table(5);
    for (auto _ : state) {
        lua_getfield(lua, 1, "add");
        lua_pushnumber(lua, 1.0);
        lua_call(lua, 1, 1);
        benchmark::DoNotOptimize(lua_tonumber(lua, -1));
        lua_pop(lua, 1);
    }
    lua_close(lua);
}
BENCHMARK(BM_LuaLookupAndCall);

}  // namespace
}  // namespace kvr::script
