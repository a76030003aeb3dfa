// Any bytes as a save-game file, loaded by the Save object into a running
// world over a memory file system: the world holds two saved units and a
// unit of the level when the load starts; the load deletes the saved types
// and re-creates what the file lists (barrels and crates with one box body
// each, of the fixed unit file), restores bodies and constraints and
// resolves unit references, or is refused with a range error that names
// the file, applying nothing: the same units stay. The script members
// refuse what the load refuses (with a warning) and so agree with it; the
// info block and the world script data are read alone too; then the world
// steps a frame and its units go. Nothing crashes or leaks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "application/start_up.h"
#include "game/units/unit.h"
#include "game/units/unit_database.h"
#include "game/units/unit_manager.h"
#include "game/world/keyed_script_data.h"
#include "game/world/save/save.h"
#include "game/world/world.h"
#include "physics/body_template_database.h"
#include "physics/havok_base_system.h"
#include "render/d3d9/d3d_render_device.h"
#include "render/render_system.h"
#include "render/rendering_environment.h"
#include "scene/model/scene_model.h"
#include "scene/object_database.h"
#include "script/script_error.h"
#include "script/script_value.h"
#include "utility/files/path.h"

#include "box_model_file.h"
#include "input_file_system.h"

namespace {

using kvr::script::idstring;

constexpr const char* save_file = "\\saves\\input.sav";

// Barrels and crates are saved (their network sync is not "none"); the rock
// belongs to the level.
constexpr const char* units_text = R"(<units>
  <unit name="barrel" type="prop" slot="2"><model file="units\box\box.xml"/><network sync="bodies"/></unit>
  <unit name="crate" type="prop" slot="3"><model file="units\box\box.xml"/><network sync="bodies"/></unit>
  <unit name="rock" type="prop" slot="2"><model file="units\box\box.xml"/></unit>
</units>)";

constexpr const char* box_text = R"(<dynamic_object>
<torvan file="units\box\box.mdl" orientation_object="root"/>
<object name="root"/>
<object name="box"/>
<body name="box_body"><shape name="box" collision_type="box"/></body>
</dynamic_object>)";

class SaveFiles final : public fuzz::MappedFileSystem {
public:
    std::string input;
    std::string units = units_text;
    std::string box = box_text;
    std::string model = fuzz::box_model_file();

    const std::string* find(const std::string& path) const override {
        const std::string name = kvr::normalize_path(path);
        const auto is = [&name](const char* wanted) { return name == kvr::normalize_path(wanted); };
        if (is(save_file)) return &input;
        if (is("\\units\\u_fuzz.xml")) return &units;
        if (is("\\units\\box\\box.xml")) return &box;
        if (is("\\units\\box\\box.mdl")) return &model;
        return nullptr;
    }
    void list(std::vector<std::string>& names, const std::string& folder, const std::string&,
              bool directories) override {
        if (!directories && kvr::normalize_path(folder) == kvr::normalize_path("\\units")) names.emplace_back("u_fuzz.xml");
    }
};

struct Fixture {
    Fixture() {
        kvr::start_up<kvr::StartUpLibrary::game_world>();
        system.set_device(&device);
        kvr::init_havok_base_system();
        auto* virtual_files = new kvr::VirtualFileSystem;
        files = new SaveFiles;
        virtual_files->mount("/", files, true);
        database.load("\\units");
        world.make_unit_manager(database, {});
        world.create_physics_world();
        save = std::make_unique<kvr::Save>();
    }
    // Kept for the whole run.
    SaveFiles* files;
    kvr::RenderingEnvironment environment;
    kvr::RenderSystem system{""};
    kvr::wd3d::D3DRenderDevice device;
    kvr::BodyTemplateDatabase templates;
    UnitDatabase database;
    World world{"\\data\\textures\\fuzz\\"};
    std::unique_ptr<kvr::Save> save;
};

Fixture& fixture() {
    static Fixture* const made = new Fixture;
    return *made;
}

}  // namespace

namespace fuzz::save_game {

int test_one_input(const std::uint8_t* data, std::size_t size) {
    Fixture& f = fixture();
    f.files->input.assign(reinterpret_cast<const char*>(data), size);
    UnitManager& units = *f.world.unit_manager();
    kvr::Unit* const tagged = units.spawn_unit(idstring("barrel"), {0, 0, 50}, kvr::GQuat{}, {});
    if (tagged == nullptr) std::abort();
    tagged->set_editor_id(12);
    units.spawn_unit(idstring("crate"), {100, 0, 50}, kvr::GQuat{}, {});
    units.spawn_unit(idstring("rock"), {0, 300, 0}, kvr::GQuat{}, {});
    const auto expected = [](const std::exception& error) {
        if (std::string(error.what()).find("input.sav") == std::string::npos) std::abort();
    };
    const std::vector<kvr::Unit*> before = units.units();
    bool loaded = true;
    try {
        f.save->load_file(save_file);
    } catch (const std::range_error& error) {
        expected(error);
        loaded = false;
        if (units.units() != before) std::abort();
    }
    if (f.save->load(save_file) != loaded) std::abort();
    f.save->load(std::string());
    try {
        (void)f.save->load_info(save_file);
    } catch (const std::range_error& error) {
        expected(error);
    } catch (const kvr::script::TSError&) {
    }
    try {
        if (kvr::KeyedScriptData* read = f.save->load_script_data(save_file)) {
            const kvr::script::ScriptValue held = read->make_value();  // goes with the value
        }
    } catch (const std::range_error& error) {
        expected(error);
    } catch (const kvr::script::TSError&) {
    }
    f.world.update(1.0f / 30.0f);
    units.delete_all_units();
    return 0;
}

}  // namespace fuzz::save_game
