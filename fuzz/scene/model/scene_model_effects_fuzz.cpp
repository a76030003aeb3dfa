// Any bytes as a scene-model file that is built into a scene model over a
// fixed model file: a root node, the model "flag" (a 4 x 4 grid drawn
// through a producer that computes its normals, its top row pinned by its
// colours) and the model "panel" (drawn through a plain stored producer).
// Its `cloth`, `merge_patch`, `sweepers` and `effect_surface` elements,
// whatever they name, make cloths, merge patches, motion sweeps and effect
// surfaces or raise the build's error; the built model runs two frames
// (sweeps record, surfaces count their spawns, the cloth takes a step), is
// drawn and released; nothing crashes or leaks.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <string>

#include "application/start_up.h"
#include "effects/surfaces/effect_surface.h"
#include "physics/body_template_database.h"
#include "physics/havok_base_system.h"
#include "render/d3d9/d3d_render_device.h"
#include "render/material.h"
#include "render/model/geometry.h"
#include "render/model/interleaved_archive_gp.h"
#include "render/model/model.h"
#include "render/model/normal_producers.h"
#include "render/model/topology.h"
#include "render/model/topology_ip.h"
#include "render/render_system.h"
#include "scene/object_database.h"
#include "scene/model/scene_model.h"
#include "scene/model/scene_model_loader.h"
#include "utility/files/path.h"
#include "utility/files/virtual_file_system.h"

#include "input_file_system.h"

namespace {

class EffectFiles final : public fuzz::MappedFileSystem {
public:
    std::string input;
    std::string model_file;

    const std::string* find(const std::string& path) const override {
        const std::string name = kvr::normalize_path(path);
        if (name == "objects\\input.xml") return &input;
        if (name == "units\\flag.mdl") return &model_file;
        return nullptr;
    }
};

kvr::Model* add_model(kvr::ObjectDatabase& database, kvr::MaterialGroup* group, const char* name,
                      kvr::GeometryProducer* producer, kvr::IndexProducer* indices, int vertices, int triangles) {
    auto* model = new kvr::Model;
    model->set_name(kvr::script::idstring(name));
    kvr::IndexedRenderAtom atom;
    atom.geometry = {producer};
    atom.indices = indices;
    atom.primitive_count = triangles;
    atom.vertex_count = vertices;
    model->set_groups({atom}, group, {0});
    database.add(model);
    return model;
}

std::string fixed_model_file() {
    kvr::ObjectDatabase database;
    auto* root = new kvr::Object3D;
    root->set_name(kvr::script::idstring("root"));
    database.add(root);
    auto* cloth = new kvr::Material(kvr::script::idstring("cloth"));
    database.add(cloth);
    auto* group = new kvr::MaterialGroup;
    group->materials = {cloth};
    database.add(group);

    auto* geometry = new kvr::Geometry;
    geometry->set_layout(16, {{kvr::StreamFormat::float3, kvr::StreamUsage::position},
                              {kvr::StreamFormat::color, kvr::StreamUsage::color0},
                              {kvr::StreamFormat::float2, kvr::StreamUsage::texcoord0}});
    kvr::VertexStreams streams;
    kvr::view_geometry(streams, *geometry);
    auto* topology = new kvr::Topology(3, 0);
    for (std::uint32_t k = 0; k < 16; ++k) {
        const float p[3] = {static_cast<float>(k % 4) * 10.0f, 0.0f, -static_cast<float>(k / 4) * 10.0f};
        std::memcpy(streams.find(kvr::StreamUsage::position).element(k), p, sizeof p);
        const std::uint32_t colour = k < 4 ? 0xff000000u : 0xffffffffu;
        std::memcpy(streams.find(kvr::StreamUsage::color0).element(k), &colour, 4);
        const float uv[2] = {static_cast<float>(k % 4) / 3.0f, static_cast<float>(k / 4) / 3.0f};
        std::memcpy(streams.find(kvr::StreamUsage::texcoord0).element(k), uv, sizeof uv);
        topology->smoothing_flags.push_back(static_cast<std::uint8_t>(k));
    }
    for (std::uint16_t j = 0; j < 3; ++j) {
        for (std::uint16_t i = 0; i < 3; ++i) {
            const auto a = static_cast<std::uint16_t>(4 * j + i);
            topology->indices.insert(topology->indices.end(), {a, static_cast<std::uint16_t>(a + 1),
                                                               static_cast<std::uint16_t>(a + 5), a,
                                                               static_cast<std::uint16_t>(a + 5),
                                                               static_cast<std::uint16_t>(a + 4)});
        }
    }
    topology->index_count = static_cast<std::int32_t>(topology->indices.size());
    auto* indices = new kvr::TopologyIP(topology);
    auto* producer = new kvr::NormalManagingGP(geometry, topology);
    for (kvr::PersistentObject* object : {static_cast<kvr::PersistentObject*>(geometry),
                                          static_cast<kvr::PersistentObject*>(topology),
                                          static_cast<kvr::PersistentObject*>(indices),
                                          static_cast<kvr::PersistentObject*>(producer)})
        database.add(object);
    add_model(database, group, "flag", producer, indices, 16, 18);

    const float positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    auto* source = new kvr::InterleavedArchiveGP;
    source->set_vertices({{kvr::StreamFormat::float3, kvr::StreamUsage::position}}, 3, positions);
    auto* list = new kvr::TopologyArchiveIP;
    list->set_indices(3, {0, 1, 2});
    database.add(source);
    database.add(list);
    add_model(database, group, "panel", source, list, 3, 1);

    Archive out("flag.mdl", new kvr::MemoryDataStore, 0, 0, true);
    database.save_content(out);
    std::string bytes(static_cast<std::size_t>(out.size()), '\0');
    out.set_position(0, 0);
    out.checked_read(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    return bytes;
}

struct Fixture {
    Fixture() {
        kvr::start_up<kvr::StartUpLibrary::effects>();
        system.set_device(&device);
        kvr::init_havok_base_system();
        files.model_file = fixed_model_file();
        virtual_files.mount("/", &files, false);
    }
    kvr::RenderSystem system{"fuzz"};
    kvr::wd3d::D3DRenderDevice device;
    kvr::BodyTemplateDatabase templates;
    kvr::VirtualFileSystem virtual_files;
    EffectFiles files;
};

}  // namespace

namespace fuzz::scene_model_effects {

int test_one_input(const std::uint8_t* data, std::size_t size) {
    // Lives for the process, as the engine's own services do.
    static Fixture* const fixture = new Fixture;
    fixture->files.input.assign(reinterpret_cast<const char*>(data), size);
    kvr::SceneModelSettings settings;
    settings.object_folder = "\\objects\\";
    kvr::SceneModelLoader loader(settings);
    try {
        kvr::SceneModel* model = loader.create_scene_model("input.xml", {}, kvr::GQuat{}, kvr::script::idstring("fuzz"),
                                                           kvr::script::idstring("fuzz"));
        if (model != nullptr) {
            for (int frame = 0; frame < 2; ++frame) {
                for (kvr::Animatable* object : model->animated_objects()) object->apply_animation();
                for (kvr::Animatable* surface : model->effect_surfaces()) {
                    if (surface != nullptr) surface->apply_animation();
                }
            }
            for (kvr::Renderable* renderable : model->renderables()) renderable->render(&fixture->device);
            loader.release_scene_model(model);
        }
    } catch (const std::exception&) {
    }
    loader.purge_all();
    return 0;
}

}  // namespace fuzz::scene_model_effects
