// Any bytes loaded as an object archive with the classes of models and
// scenes registered: models, materials, material groups, textures and image
// parsers, geometries, topologies, their producers (derived normals, tangent
// frames and CPU skinning among them), face normals and bone sets among
// scene nodes. Each input is loaded twice.
//
// Without a render device the streamed producers keep their data, so what
// loaded saves, loads back and saves the same bytes again. With the memory
// device the streamed vertices and indices go into it during the load; then
// the face normals are asked for, the bone sets updated, the producers that
// derive vertices handed to the device, the models' groups merged, and everything is
// cloned once, and the database goes (releasing its producers from the
// device); before that every model is drawn into the device, as a whole
// and with a template of its own, and gets a custom source on each group,
// and every model's collision mesh is welded (each welded index must name a
// kept position) and dropped again with the database.
// A failed load adds nothing. Counts are checked against the input
// before anything is sized, and what the producers derive from the file's
// geometries stays within the file's budget: run with -malloc_limit_mb to
// hold allocation.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "application/start_up.h"
#include "render/custom_sp.h"
#include "render/d3d9/d3d_render_device.h"
#include "render/model/bone_blending_gp.h"
#include "render/model/bones.h"
#include "render/model/collision_mesh_db.h"
#include "render/model/model.h"
#include "render/model/normal_producers.h"
#include "render/model/triangle_normals.h"
#include "render/render_method_library.h"
#include "render/render_system.h"
#include "scene/clone_manager.h"
#include "scene/object_3d.h"
#include "scene/object_database.h"
#include "utility/files/Archive.h"
#include "utility/objects/reference_map.h"

namespace {

struct Render {
    Render() {
        kvr::start_up<kvr::StartUpLibrary::render_model>();
        system = new kvr::RenderSystem("");
        device = new kvr::wd3d::D3DRenderDevice;
    }
    // Kept for the whole run: nothing depends on their destruction order.
    kvr::RenderSystem* system;
    kvr::wd3d::D3DRenderDevice* device;
};

Render& render() {
    static Render instance;
    return instance;
}

std::string save(const kvr::ObjectDatabase& db) {
    Archive out("fuzz.torvan", new kvr::MemoryDataStore, 0, 0, true);
    db.save_content(out);
    std::string bytes(static_cast<std::size_t>(out.size()), '\0');
    out.set_position(0, 0);
    if (!bytes.empty()) out.checked_read(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    return bytes;
}

bool load(kvr::ObjectDatabase& db, const void* data, std::size_t size) {
    Archive in("fuzz.torvan", new kvr::ConstMemoryDataStore(data, size), 0, static_cast<std::int64_t>(size), false);
    try {
        db.load_content(in);
    } catch (const std::exception&) {
        if (db.size() != 0) std::abort();  // a failed load adds nothing
        return false;
    }
    return true;
}

void round_trip(const std::uint8_t* data, std::size_t size) {
    render().system->set_device(nullptr);
    kvr::ObjectDatabase db;
    if (!load(db, data, size)) return;
    const std::string first = save(db);
    kvr::ObjectDatabase again;
    if (!load(again, first.data(), first.size())) std::abort();
    if (save(again) != first) std::abort();
}

// The vertex bytes the producers that derive from a geometry will make.
std::uint64_t derived_bytes(const kvr::ObjectDatabase& db) {
    std::uint64_t bytes = 0;
    for (kvr::PersistentObject* object : db.objects()) {
        auto* producer = kvr::kind_cast<kvr::GeometryProducer>(object);
        if (producer == nullptr || producer->geometry() == nullptr) continue;
        kvr::VertexLayout layout;
        std::int32_t count = 0;
        producer->vertex_layout(layout, count);
        bytes += std::uint64_t{kvr::layout_size(layout)} * static_cast<std::uint64_t>(std::max(count, 0));
    }
    return bytes;
}

void draw(const std::uint8_t* data, std::size_t size) {
    render().system->set_device(render().device);
    {
        kvr::ObjectDatabase db;
        if (!load(db, data, size)) return;
        if (derived_bytes(db) >
            kvr::ReferenceMap::expansion_allowance + kvr::ReferenceMap::expansion_per_byte * size)
            std::abort();
        std::vector<kvr::Clonable*> everything;
        for (kvr::PersistentObject* object : db.objects()) {
            everything.push_back(object);
            if (auto* node = dynamic_cast<kvr::Object3D*>(object); node != nullptr && node->parent() == nullptr)
                node->apply_animation_recursive();
            if (auto* normals = dynamic_cast<kvr::TriangleNormals*>(object)) normals->normals();
            if (auto* bones = dynamic_cast<kvr::Bones*>(object)) bones->update();
        }
        // Derived vertices are written when the device takes their producer.
        for (kvr::PersistentObject* object : db.objects()) {
            if (object->is_kind_of(kvr::UVScaleOffsetBase::class_id) ||
                object->is_kind_of(kvr::BoneBlendingGP::class_id) ||
                object->is_kind_of(kvr::BoneBlendingTSGP::class_id))
                render().device->acquire_geometry_producer(kvr::kind_cast<kvr::GeometryProducer>(object));
        }
        kvr::CustomShaderParameterSource extra;
        extra.set_float(kvr::script::idstring("fuzz"), 1.0f);
        const kvr::RenderTemplate* halo =
            kvr::RenderMethodLibrary::instance().find(kvr::script::idstring("Halo"));
        render().device->begin_scene();
        for (kvr::PersistentObject* object : db.objects()) {
            kvr::Model* model = kvr::kind_cast<kvr::Model>(object);
            if (model == nullptr) continue;
            model->optimize_render_groups(false);
            model->add_custom_sp(&extra, {});
            model->render(render().device);
            model->render_with_shader(render().device, halo);
        }
        render().device->end_scene();
        for (kvr::PersistentObject* object : db.objects()) {
            if (kvr::Model* model = kvr::kind_cast<kvr::Model>(object)) model->remove_custom_sp(&extra, {});
        }
        for (kvr::PersistentObject* object : db.objects()) {
            const kvr::Model* model = kvr::kind_cast<kvr::Model>(object);
            auto* mesh = model != nullptr ? kvr::CollisionMeshDB::instance().build_mesh_geometry(*model) : nullptr;
            if (mesh == nullptr) continue;
            for (const std::uint16_t index : mesh->welded_indices()) {
                if (index >= mesh->positions().size()) std::abort();
            }
        }
        // The cache is keyed by the producers, which go with the database.
        kvr::CollisionMeshDB::instance().clear();
        kvr::CloneManager clones;
        try {
            clones.clone_objects(everything);
        } catch (const std::exception&) {
            // Classes that do not copy themselves are reported, not fatal.
        }
    }
    if (render().device->accessor_count() != 0) std::abort();  // none outlives its producers
    render().system->set_device(nullptr);
}

}  // namespace

namespace fuzz::model_records {

int test_one_input(const std::uint8_t* data, std::size_t size) {
    round_trip(data, size);
    draw(data, size);
    return 0;
}

}  // namespace fuzz::model_records
