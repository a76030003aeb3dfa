// Units in movies, over a stand-in for the game's units: spawning and
// removing a unit runs the unit's scripts, which may destroy the element.
// (The game's own units in GUI movies: tests/game/world/world_gui_units_test.cpp.)
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "gui/elements/gui_unit.h"
#include "gui/gui_test_support.h"
#include "scene/camera.h"
#include "script/script_error.h"

namespace kvr {
namespace {

using script::idstring;
using script::ScriptValue;

// Units as numbers; each spawn and removal first runs its hook, as a unit's
// scripts would.
class Units final : public gui::UnitHost {
public:
    ScriptValue spawn(idstring) override {
        if (refusals > 0) {
            --refusals;
            return {};
        }
        const int made = ++last;
        living.insert(made);
        // As the world's spawn: an error of the unit's scripts takes the unit.
        try {
            if (on_spawn) on_spawn();
        } catch (...) {
            living.erase(made);
            throw;
        }
        return ScriptValue::from_int(made);
    }
    bool alive(const ScriptValue& unit) override { return living.count(id(unit)) != 0; }
    SceneModel* scene_model(const ScriptValue&) override { return nullptr; }
    void detach(const ScriptValue&) override {}
    bool enabled(const ScriptValue&) override { return false; }
    void set_enabled(const ScriptValue&, bool) override {}
    void set_drawn(const ScriptValue&, bool) override {}
    void step(const ScriptValue&) override {}
    void remove(const ScriptValue& unit) override {
        removed.push_back(id(unit));
        living.erase(id(unit));
        if (on_remove) on_remove();
    }

    static int id(const ScriptValue& unit) { return static_cast<int>(unit.to_number()); }

    int last = 0;
    int refusals = 0;
    std::set<int> living;
    std::vector<int> removed;
    std::function<void()> on_spawn;
    std::function<void()> on_remove;
};

class GuiUnitElementTest : public test::GuiTest {
protected:
    GuiUnitElementTest() { gui::gui_handlers().units = units; }
    ~GuiUnitElementTest() override { gui::gui_handlers().units = nullptr; }

    std::shared_ptr<Units> units = std::make_shared<Units>();
};

TEST_F(GuiUnitElementTest, AnElementThatItsUnitsScriptsDestroyTakesNoUnit) {
    gui::Movie& movie = play(R"(<movie name="m"><unit name="u" unit="crate"/><unit name="v" unit="crate"/>
        <sprite name="holder"/><frame><place object="holder"/></frame></movie>)",
                             "m");
    // The spawn's scripts destroy the element: the new unit goes at once.
    movie.clone(idstring("u"), "holder/u");
    auto& u = static_cast<gui::Unit&>(object(movie, "holder/u"));
    units->on_spawn = [&] { movie.destroy("holder"); };
    EXPECT_TRUE(u.unit().is_void());
    EXPECT_EQ(units->removed, std::vector<int>{1});
    EXPECT_TRUE(units->living.empty());
    EXPECT_EQ(movie.find_child("holder"), nullptr);

    // The removal's scripts destroy another element, then ask the ending
    // one for its unit again: nothing is spawned for an element that ends.
    units->on_spawn = nullptr;
    auto& v = static_cast<gui::Unit&>(object(movie, "v"));
    gui::Object& other = object(movie, "u");
    ASSERT_EQ(Units::id(v.unit()), 2);
    ASSERT_EQ(Units::id(static_cast<gui::Unit&>(other).unit()), 3);
    bool first = true;
    units->on_remove = [&] {
        if (!std::exchange(first, false)) return;
        movie.destroy("u");
        EXPECT_TRUE(v.unit().is_void());
    };
    movie.destroy("v");
    EXPECT_EQ(units->removed, (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(units->living.empty());
    frame();
}

// The spawn runs the new unit's scripts while the element has no unit yet:
// those that ask for the element's unit (or its aspect, or another type) are
// refused with a script error, which ends the spawn; an update or a draw they
// run spawns nothing. Either way one spawn makes at most one unit.
TEST_F(GuiUnitElementTest, TheUnitsScriptsCannotStartItsSpawnAgain) {
    Camera camera;
    environment.camera = &camera;
    gui::Movie& movie = play(
        R"(<movie name="m"><unit name="u" unit="crate"/><frame><place object="u"/></frame></movie>)", "m");
    auto& u = static_cast<gui::Unit&>(object(movie, "u"));
    units->living.clear();
    struct Case {
        const char* member;
        std::function<void()> ask;
    };
    const Case refused[] = {
        {"unit", [&] { u.unit(); }},
        {"aspect", [&] { u.aspect(); }},
        {"set_unit", [&] { u.set_unit(idstring("bolt")); }},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.member);
        bool asked = false;
        units->on_spawn = [&] {
            if (std::exchange(asked, true)) return;
            c.ask();
        };
        try {
            u.unit();
            ADD_FAILURE() << "the spawn's scripts started it again";
        } catch (const script::TSError& error) {
            EXPECT_EQ(std::string(error.what()),
                      std::string("[GUI] ") + c.member +
                          ": the unit element \"u\" is still making its unit of type "
                          "\"crate\", whose scripts ask for it");
        }
        EXPECT_TRUE(units->living.empty());
        units->on_spawn = nullptr;
    }
    // Asked again afterwards, it spawns; the type is the one it had.
    const int before = units->last;
    EXPECT_EQ(Units::id(u.unit()), before + 1);
    units->living.clear();

    // An update and a draw of the element within the spawn make nothing more.
    int spawns = 0;
    units->on_spawn = [&] {
        if (++spawns > 1) return;
        u.update();
        u.render(&device);
    };
    frame();
    EXPECT_EQ(spawns, 1);
    EXPECT_EQ(units->living, std::set<int>{units->last});
    EXPECT_EQ(Units::id(u.unit()), units->last);
    units->on_spawn = nullptr;
    environment.camera = nullptr;
}

// An element without a unit spawns one as it draws too (here the update's
// spawn found none), and the spawn's scripts may destroy what is being
// drawn: a later sibling, or the container.
TEST_F(GuiUnitElementTest, ADrawsSpawnMayDestroyWhatIsBeingDrawn) {
    Camera camera;
    environment.camera = &camera;
    struct Case {
        const char* placed;
        const char* doomed;
    };
    const Case cases[] = {
        {"box", "box/r"}, {"box", "box"}, {"u\"/><place object=\"after", "after"}, {"t", "t/0,1"}, {"t", "t"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.doomed);
        gui::Movie& movie = play(std::string(R"(<movie name="m"><unit name="u" unit="crate"/><rect name="r"/>
            <rect name="after"/><sprite name="box"><frame><place object="u"/><place object="r"/></frame></sprite>
            <table name="t" rows="1"><column object="u"/><column object="r"/></table>
            <frame><place object=")") +
                                     c.placed + R"("/></frame></movie>)",
                                 "m");
        const gui::Object& doomed = object(movie, c.doomed);
        const std::uint64_t doomed_serial = doomed.serial();
        // Its unit deleted elsewhere, the next update's spawn finds none.
        units->living.clear();
        int spawned = 0;
        units->refusals = 1;
        units->on_spawn = [&] {
            ++spawned;
            movie.destroy(c.doomed);
        };
        frame();
        EXPECT_EQ(spawned, 1);
        EXPECT_FALSE(gui::Object::lives(&doomed, doomed_serial));
        units->on_spawn = nullptr;
        frame();
        gui.clear_workspaces();
    }
}

}  // namespace
}  // namespace kvr
