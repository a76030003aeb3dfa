#include "effects/decals/effects_decals_types.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "animation/unit_trigger.h"
#include "application/context/context_settings.h"
#include "effects/decals/decal_effects.h"
#include "effects/decals/decals_subsystem.h"
#include "game/units/unit.h"
#include "game/units/unit_manager.h"
#include "game/world/level_part.h"
#include "game/world/world.h"
#include "game/world/world_script.h"
#include "physics/body_query.h"
#include "physics/raycast.h"
#include "render/surfaces/decals/decal_manager.h"
#include "render/surfaces/decals/decal_surface.h"
#include "render/surfaces/decals/landscape_decal_surface.h"
#include "render/surfaces/landscape.h"
#include "scene/model/scene_model.h"
#include "scene/model/scene_model_definition.h"
#include "scene/model/scene_model_handlers.h"
#include "scene/scene_handlers.h"
#include "scene/scene_manager.h"
#include "script/checked.h"
#include "script/interned_name.h"
#include "script/member_conversion.h"
#include "script/registry.h"
#include "script/script_warning.h"
#include "utility/objects/collector.h"
#include "xml/data_mistakes.h"
#include "xml/xml_node.h"

namespace kvr {

namespace {

std::uint64_t slot_bits(const SlotMask& slots) {
    return static_cast<std::uint64_t>(slots.word1) << 32 | slots.word0;
}

// A scene's decal materials by geometry piece come from its own file:
// "decal_material" elements, each naming a "piece" (a render group, named
// by its material) and the decal "material" that its meshes take:
//   <decal_material piece="yard_crate" material="wood"/>
// A level reads them in file order, so they serve the "decal_surfaces"
// element after them; a scene model's serve all of its own. A later entry
// for a piece replaces an earlier one; one without both names is skipped.
void read_piece_decal_material(const XMLNode& element, std::map<script::idstring, script::idstring>& table) {
    script::idstring piece;
    script::idstring material;
    if (element.read_id(piece, script::interned<"piece">()) &&
        element.read_id(material, script::interned<"material">())) {
        table[piece] = material;
        // Looked up only when a decal is placed: a misspelt one is said now,
        // once (a scene model's is read at every spawn).
        std::string hint;
        if (!DecalManager::instance().knows_material(material, hint)) {
            const DataPlace place = data_value_place(element, script::interned<"material">());
            script::warn_once("DecalManager",
                              place.said + " names no material of the decal file; the piece's decals are those "
                                           "the effect names" + hint,
                              place.where);
        }
    }
}

void load_level_piece_decal_material(SceneManager& scene, const XMLNode& element) {
    if (World::instance() == &scene) read_piece_decal_material(element, scene.piece_decal_materials());
}

// A "decal_surfaces" element of the level: its meshes become the level's
// surface. Other scenes' elements have no decal service.
void load_level_decal_surfaces(SceneManager& scene, const XMLNode& element) {
    World* world = World::instance();
    if (world != &scene) return;
    auto meshes = std::make_unique<DecalMeshSet>(world->scene_file());
    meshes->load(element, scene.objects_by_name(), scene.piece_decal_materials());
    DecalManager::instance().set_world_surface(std::make_unique<DecalSurface>(
        std::move(meshes), [world](script::idstring name) { return world->get_object(name); }));
}

// A built scene model's surfaces: one over the meshes of each of its
// `decal_surfaces` elements, then one over each of its landscapes.
std::vector<std::unique_ptr<script::LibraryHelper>> make_model_decal_surfaces(const SceneModelDefinition& definition,
                                                                             SceneModel& model) {
    std::vector<std::unique_ptr<script::LibraryHelper>> surfaces;
    std::map<script::idstring, Object3D*> objects;
    std::map<script::idstring, script::idstring> piece_materials;
    for (auto child = definition.extra->children_begin(XMLNode::element);
         child != definition.extra->children_end(); ++child) {
        if (child->name_id() == script::interned<"decal_material">()) read_piece_decal_material(**child, piece_materials);
    }
    for (auto child = definition.extra->children_begin(XMLNode::element);
         child != definition.extra->children_end(); ++child) {
        if (child->name_id() != script::interned<"decal_surfaces">()) continue;
        if (objects.empty()) {
            for (Object3D* object : model.objects()) {
                if (object != nullptr) objects.emplace(object->name(), object);
            }
        }
        auto meshes = std::make_unique<DecalMeshSet>(definition.file_name);
        meshes->load(**child, objects, piece_materials);
        surfaces.push_back(std::make_unique<DecalSurface>(
            std::move(meshes), [&model](script::idstring name) { return model.object_by_name(name); }));
    }
    for (const auto& entry : definition.landscapes) {
        if (const auto* landscape = object_cast<Landscape>(model.object_by_name(entry.first))) {
            surfaces.push_back(std::make_unique<LandscapeDecalSurface>(*landscape));
        }
    }
    return surfaces;
}

// The unit's surfaces, in its scene model's order, while the unit lives: a
// decal's unit runs scripts, which may destroy this one and its surfaces.
template <class Visit>
void visit_unit_surfaces(const Unit& unit, const Visit& visit) {
    const SceneModel* model = unit.scene_model();
    if (model == nullptr) return;
    std::vector<DecalSurfaceBase*> surfaces;
    for (const auto& surface : model->decal_surfaces()) {
        if (auto* decal_surface = dynamic_cast<DecalSurfaceBase*>(surface.get()))
            surfaces.push_back(decal_surface);
    }
    for (DecalSurfaceBase* surface : surfaces) {
        if (unit.retired() || surface->retired()) return;
        visit(*surface);
    }
}

class UnitSurfaceVisitor final : public Collector<const Unit*> {
public:
    explicit UnitSurfaceVisitor(const DecalManager::SurfaceVisitor& visit) : visit_(visit) {}
    void collect(const Unit* unit) override {
        if (unit != nullptr) visit_unit_surfaces(*unit, visit_);
    }

private:
    const DecalManager::SurfaceVisitor& visit_;
};

SlotMask slot_mask_of(std::uint64_t bits) {
    return {static_cast<std::uint32_t>(bits), static_cast<std::uint32_t>(bits >> 32)};
}

void fill_unit_hooks(DecalManager::Hooks& hooks) {
    hooks.unit_surfaces_in_sphere = [](const Vector3& centre, float radius, std::uint64_t slots,
                                       const DecalManager::SurfaceVisitor& visit) {
        BodyQuery query;
        query.set_sphere(centre, radius);
        query.shape = BodyQuery::touching_sphere;
        query.slot_mask = slot_mask_of(slots);
        // The units first, their surfaces after: a decal makes its type's
        // unit, whose scripts may search the world (the queries share their
        // arrays) or destroy a unit not yet visited.
        std::vector<const Unit*> found;
        VectorCollector<const Unit*> keep(found);
        query.collect_units(keep);
        std::vector<script::Checked<Unit>> units;
        units.reserve(found.size());
        for (const Unit* unit : found) units.emplace_back(const_cast<Unit*>(unit));
        UnitSurfaceVisitor visitor(visit);
        for (const script::Checked<Unit>& unit : units) {
            if (unit) visitor.collect(unit.get());
        }
    };
    hooks.surfaces_of_unit_hit = [](const Vector3& from, const Vector3& to, std::uint64_t slots,
                                    const DecalManager::SurfaceVisitor& visit) {
        RaycastParameters ray;
        ray.set_ray(from, to);
        ray.slot_mask = slot_mask_of(slots);
        const RaycastHit hit = ray.cast();
        if (!hit.hit || hit.unit == nullptr) return false;
        visit_unit_surfaces(*hit.unit, visit);
        return true;
    };
    hooks.spawn_unit = [](script::idstring type, const Vector3& position, const GQuat& rotation) {
        World* world = World::instance();
        if (world != nullptr && world->unit_manager() != nullptr) {
            world->unit_manager()->spawn_unit(type, position, rotation, script::ScriptValue());
        }
    };
}

}  // namespace

// The decals in the World's level: stepped after the GUI, drawn after each
// view's objects, every decal gone when the level resets.
class DecalsSubsystem::Part final : public LevelPart {
public:
    void gui_updated(World& /*world*/) override { DecalManager::instance().update(); }
    void draw(World& /*world*/, RenderDevice* device) override { DecalManager::instance().render_decals(device); }
    void level_reset(World& /*world*/) override { DecalManager::instance().clear_decals(); }
};

DecalsSubsystem::DecalsSubsystem(Subsystems& /*subsystems*/) {}

DecalsSubsystem::~DecalsSubsystem() = default;

void DecalsSubsystem::start(Stage stage) {
    if (stage != Stage::decals) return;
    DecalManager& manager = DecalManager::instance();
    const std::string& file = ContextSettings::instance().decals();
    ContextSettings::instance().names_nothing(file, "DecalManager",
                                              "names no decals file; no decal kind is read");
    if (!file.empty()) manager.load_file(file);
    if (World* world = World::instance()) {
        part_ = std::make_unique<Part>();
        world_ = world;
        world->add_part(*part_, part_order);
    }
}

void DecalsSubsystem::stop(Stage stage) {
    if (stage != Stage::decals) return;
    // The World the part joined, if it is still the one.
    if (part_ != nullptr && world_ != nullptr && World::instance() == world_) world_->remove_part(*part_);
    part_.reset();
    world_ = nullptr;
    DecalManager& manager = DecalManager::instance();
    manager.unload();
    manager.clear_definitions();
}

void register_effects_decals_types(Registry& registry) {
    registry.add_subsystem<DecalsSubsystem>({Stage::decals});
    add_decal_effect_kinds();
    SceneHandlers& scene = registry.handlers<SceneHandlers>();
    scene.add_element(script::interned<"decal_material">(), &load_level_piece_decal_material);
    scene.add_element(script::interned<"decal_surfaces">(), &load_level_decal_surfaces);
    // The level's decals and surface point at its objects, which go next.
    scene.level_unloaded.push_back([] {
        DecalManager::instance().unload();
        if (World* world = World::instance()) world->piece_decal_materials().clear();
    });
    registry.handlers<SceneModelHandlers>().make_decal_surfaces = &make_model_decal_surfaces;
    Unit::set_decal_surface_finder([](SceneModel& model) {
        for (const auto& surface : model.decal_surfaces()) {
            if (surface != nullptr) return script::ScriptValue::from_object(surface.get());
        }
        return script::ScriptValue();
    });
    fill_unit_hooks(DecalManager::instance().hooks);
    // Animation keys' decals, placed as the world's "project_decal" does.
    registry.handlers<animation::TriggerHandlers>().place_decal =
        [](script::idstring decal, const Vector3& position, const Vector3& direction, const Vector3& tangent,
           std::uint64_t slots) {
            Vector3 along = direction;
            const Vector3 roll = decal_tangent(along, tangent, std::rand() & 0x7fff);
            DecalManager::instance().project_decal(decal, position, along, roll, {}, slots);
        };
    WorldScriptHooks& hooks = world_script_hooks();
    hooks.project_decal = [](const DecalRequest& request) {
        std::string hint;
        if (!DecalManager::instance().knows_decal(request.name, hint)) {
            script::warn_once(
                "Decals", "No decal \"" + request.name.text() + "\" to project; nothing is placed" + hint);
            return script::idstring();
        }
        return DecalManager::instance().project_decal(request.name, request.position, request.direction,
                                                      request.tangent, request.extra, slot_bits(request.slots));
    };
    hooks.pick_decal_effect = [](script::idstring effect, const script::ScriptValue& unit, const Vector3& from,
                                 const Vector3& to, SlotMask slots) {
        if (unit.is_void()) {
            return DecalManager::instance().pick_decal_effect(effect, nullptr, from, to, slot_bits(slots));
        }
        std::vector<DecalSurfaceBase*> surfaces;
        if (const Unit* named = script::to_native<Unit>(unit)) {
            visit_unit_surfaces(*named, [&surfaces](DecalSurfaceBase& surface) { surfaces.push_back(&surface); });
        }
        return DecalManager::instance().pick_decal_effect(effect, &surfaces, from, to, slot_bits(slots));
    };
}

}  // namespace kvr
