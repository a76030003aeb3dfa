// Start-up registration: every table made once, in its order, and found by
// the objects of its class.
#include "application/start_up_registration.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "application/application.h"
#include "application/game_viewports.h"
#include "script/member_set.h"

namespace {

TEST(StartUpRegistration, TablesAreTheClassesOwnInTheirOrder) {
    const std::vector<StartUpTable> tables = register_start_up_names_and_tables();
    std::vector<std::string> names;
    std::set<const kvr::script::MemberSet*> distinct;
    for (const StartUpTable& table : tables) {
        names.emplace_back(table.class_name);
        distinct.insert(table.table);
    }
    EXPECT_EQ(distinct.size(), tables.size()) << "each class has a table of its own";
    const std::vector<std::string> first = {"ScriptFile", "NullScriptFile", "Timer", "ChildTimer", "TimerManager"};
    EXPECT_TRUE(std::equal(first.begin(), first.end(), names.begin()));
    const auto position = [&names](const char* name) { return std::find(names.begin(), names.end(), name) - names.begin(); };
    EXPECT_LT(position("TextureWrapper"), position("RenderableObject3D"));
    EXPECT_EQ(position("Application") + 1, position("SystemInfo"));
    EXPECT_LT(position("SceneViewPort"), position("Input"));

    // A second call makes nothing new; the objects find the same tables.
    const std::vector<StartUpTable> again = register_start_up_names_and_tables();
    ASSERT_EQ(again.size(), tables.size());
    for (std::size_t i = 0; i < tables.size(); ++i) EXPECT_EQ(again[i].table, tables[i].table) << names[i];
    Application application;
    EXPECT_EQ(&application.member_set(), tables[static_cast<std::size_t>(position("Application"))].table);
    EXPECT_EQ(application.member_set().size(), 92u);
    SceneViewPort viewport(0, 0, 1, 1);
    EXPECT_EQ(&viewport.member_set(), tables[static_cast<std::size_t>(position("SceneViewPort"))].table);
}

}  // namespace
