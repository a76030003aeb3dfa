#include "game/world/surfaces/level_surfaces.h"

#include <algorithm>
#include <utility>

#include "game/world/world.h"
#include "physics/landscape.h"
#include "physics/physic.h"
#include "render/surfaces/landscape.h"
#include "render/surfaces/landscape_parameters.h"
#include "render/surfaces/water_surface.h"
#include "scene/culling_manager.h"
#include "script/interned_name.h"
#include "script/script_warning.h"
#include "xml/xml_node.h"

namespace kvr {

namespace {

// One World lives at a time, and so one joined part.
LevelSurfaces* joined_surfaces = nullptr;

}  // namespace

// Parameters and landscape are null for another body of a landscape of a
// name read before.
struct LevelSurfaces::LevelLandscape {
    std::unique_ptr<LandscapeParameters> parameters;
    std::unique_ptr<Landscape> landscape;
    // The World's, among its level bodies.
    Body* body = nullptr;
};

LevelSurfaces::LevelSurfaces() = default;

LevelSurfaces::~LevelSurfaces() { leave(); }

LevelSurfaces* LevelSurfaces::of(const World& world) {
    return joined_surfaces != nullptr && joined_surfaces->world_ == &world ? joined_surfaces : nullptr;
}

void LevelSurfaces::join(World& world) {
    leave();
    world_ = &world;
    joined_surfaces = this;
    world.add_part(*this, part_order);
}

void LevelSurfaces::leave() {
    if (joined_surfaces == this) joined_surfaces = nullptr;
    if (world_ != nullptr && World::instance() == world_) {
        clear_landscapes();
        clear_water();
        world_->remove_part(*this);
    }
    // A World already gone cleared the surfaces with its level.
    landscapes_.clear();
    water_surfaces_.clear();
    unnamed_water_.clear();
    world_ = nullptr;
}

void LevelSurfaces::load_landscape(const XMLNode& element) {
    if (world_ == nullptr) return;
    World& world = *world_;
    const script::idstring name = element.parameter_id(script::interned<"name">(), script::idstring());
    const auto named = std::find_if(landscapes_.begin(), landscapes_.end(), [name](const auto& entry) {
        return entry->parameters != nullptr && entry->landscape->name() == name;
    });
    if (named != landscapes_.end()) {
        // A name read before keeps its landscape: the element adds only
        // another body for the scene's landscape of that name.
        element.mark_tree_read();
        auto* const existing = kind_cast<Landscape>(world.get_object(name));
        if (existing == nullptr) return;
        auto entry = std::make_unique<LevelLandscape>();
        entry->body = create_landscape_body(*existing);
        world.add_level_body(entry->body);
        entry->body->set_in_world(true, true);
        landscapes_.push_back(std::move(entry));
        return;
    }
    auto parameters = LandscapeParameters::create(world.texture_search_path());
    if (!parameters->parse(element)) {
        // Refused whole: said once, not again for each attribute.
        element.mark_tree_read();
        script::warn("World", parameters->failure() + "; landscape " + name.text() + " left out");
        return;
    }
    auto entry = std::make_unique<LevelLandscape>();
    entry->landscape = Landscape::create(*parameters, Matrix4::identity(), nullptr, world.culling_manager());
    entry->parameters = std::move(parameters);
    Landscape& landscape = *entry->landscape;
    landscape.set_name(name);
    // The body first: should it fail, the landscape goes unlisted.
    entry->body = create_landscape_body(landscape);
    world.add_level_body(entry->body);
    world.name_object(name, &landscape);
    world.default_group()->add_object(&landscape);
    entry->body->set_in_world(true, true);
    landscapes_.push_back(std::move(entry));
}

void LevelSurfaces::load_water_surface(const XMLNode& element) {
    if (world_ == nullptr) return;
    World& world = *world_;
    // A surface without a name is none of the level's.
    const std::string* given = element.find_parameter(script::interned<"name">(), nullptr);
    if (given == nullptr) return;
    const script::idstring name(*given);
    auto surface = std::make_unique<WaterSurface>(world.texture_search_path());
    WaterSurface::Object3DLookup<SceneManager> lookup(world, &SceneManager::get_object);
    if (!surface->load(element, lookup)) {
        // One with a default state but no state to be in said why itself.
        if (element.has_parameter_id(script::interned<"default_state">())) return;
        element.mark_tree_read();
        script::warn("World", element.location_text() + ": water surface " + name.text() +
                                  " has no \"default_state\"; left out");
        return;
    }
    world.add_animated(surface.get());
    // The first surface of a name keeps it; a later one still moves with
    // the level, unnamed.
    auto& slot = water_surfaces_[name];
    if (slot == nullptr)
        slot = std::move(surface);
    else
        unnamed_water_.push_back(std::move(surface));
}

WaterSurface* LevelSurfaces::water_surface(script::idstring name) const {
    const auto found = water_surfaces_.find(name);
    return found != water_surfaces_.end() ? found->second.get() : nullptr;
}

std::vector<std::string_view> LevelSurfaces::water_surface_names() const {
    std::vector<std::string_view> names;
    for (const auto& [name, surface] : water_surfaces_) names.push_back(name.text());
    return names;
}

std::vector<Landscape*> LevelSurfaces::landscapes() const {
    std::vector<Landscape*> out;
    out.reserve(landscapes_.size());
    for (const auto& entry : landscapes_) {
        if (entry->landscape != nullptr) out.push_back(entry->landscape.get());
    }
    return out;
}

void LevelSurfaces::level_reset(World& /*world*/) { reset_water(); }

void LevelSurfaces::units_cleared(World& /*world*/) {
    clear_landscapes();
    reset_water();
}

void LevelSurfaces::level_unloaded(World& /*world*/) { clear_water(); }

void LevelSurfaces::clear_landscapes() {
    if (world_ == nullptr) return;
    for (auto& entry : landscapes_) {
        // The body reads the landscape's height map: it goes first.
        world_->delete_level_body(entry->body);
        Landscape* landscape = entry->landscape.get();
        // Another body of a landscape listed before.
        if (landscape == nullptr) continue;
        world_->default_group()->remove_object(landscape, false);
        world_->forget_name(landscape->name(), landscape);
    }
    landscapes_.clear();
}

void LevelSurfaces::reset_water() {
    for (const auto& [name, surface] : water_surfaces_) surface->reset_to_default_state();
}

void LevelSurfaces::clear_water() {
    if (world_ == nullptr) return;
    for (const auto& [name, surface] : water_surfaces_) world_->remove_animated(surface.get());
    for (const auto& surface : unnamed_water_) world_->remove_animated(surface.get());
    water_surfaces_.clear();
    unnamed_water_.clear();
}

LevelSurfacesSubsystem::LevelSurfacesSubsystem(Subsystems& /*subsystems*/) {}

LevelSurfacesSubsystem::~LevelSurfacesSubsystem() = default;

void LevelSurfacesSubsystem::start(Stage stage) {
    if (stage != Stage::world) return;
    if (World* const world = World::instance()) part_.join(*world);
}

void LevelSurfacesSubsystem::stop(Stage stage) {
    if (stage == Stage::world) part_.leave();
}

}  // namespace kvr
