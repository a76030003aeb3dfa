// Any bytes as a level's "decal_surfaces" element, read over a small scene
// (a wall model of two pieces and a plain node); the surface made of it
// places decals, picks and disables its meshes, then goes with its decals.
// Nothing crashes or leaks.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include "application/start_up.h"
#include "render/material.h"
#include "render/model/interleaved_archive_gp.h"
#include "render/model/model.h"
#include "render/model/topology_ip.h"
#include "render/surfaces/decals/decal_manager.h"
#include "render/surfaces/decals/decal_surface.h"
#include "xml/xml_parser.h"

namespace {

using kvr::script::idstring;

// A wall in the plane y = 0 facing -y: "brick" from x 0 to 100, "glass"
// from 100 to 200.
struct Scene {
    Scene() {
        const float positions[] = {0, 0, 0, 0, 0, 100, 100, 0, 0, 100, 0, 100, 200, 0, 0, 200, 0, 100};
        vertices.set_vertices({{kvr::StreamFormat::float3, kvr::StreamUsage::position}}, 6, positions);
        indices.set_indices(3, {0, 2, 1, 2, 3, 1, 2, 4, 3, 4, 5, 3});
        std::vector<kvr::IndexedRenderAtom> atoms(2);
        for (std::size_t piece = 0; piece < 2; ++piece) {
            atoms[piece].geometry = {&vertices};
            atoms[piece].indices = &indices;
            atoms[piece].first_index = 6 * static_cast<std::int32_t>(piece);
            atoms[piece].primitive_count = 2;
            atoms[piece].vertex_count = 6;
        }
        wall.set_name(idstring("wall_1"));
        wall.set_render_groups(atoms, {&brick, &glass});
        crate.set_name(idstring("crate"));
        objects = {{idstring("wall_1"), &wall}, {idstring("crate"), &crate}};
        pieces = {{idstring("glass"), idstring("metal")}};
    }

    kvr::InterleavedArchiveGP vertices;
    kvr::TopologyArchiveIP indices;
    kvr::Material brick{idstring("brick")};
    kvr::Material glass{idstring("glass")};
    kvr::Model wall;
    kvr::Object3D crate;
    std::map<idstring, kvr::Object3D*> objects;
    std::map<idstring, idstring> pieces;
};

constexpr std::string_view definitions =
    "<decals><decal_type name=\"hole\" size=\"20 20 20\" projection=\"linear\" sustain=\"100\"/>"
    "<material name=\"metal\"><effect name=\"bullet\" decal_type=\"hole\" redirect=\"sparks\"/></material>"
    "</decals>";

}  // namespace

namespace fuzz::decal_surfaces {

int test_one_input(const std::uint8_t* data, std::size_t size) {
    kvr::start_up<kvr::StartUpLibrary::render_surfaces_decals>();
    static Scene& scene = *new Scene;  // kept for the process: the collision cache holds its model
    kvr::XMLParser element;
    try {
        if (!element.parse_memory(std::string_view(reinterpret_cast<const char*>(data), size))) return 0;
    } catch (const std::exception&) {
        return 0;
    }
    kvr::DecalManager& manager = kvr::DecalManager::instance();
    kvr::XMLParser types;
    types.parse_memory(definitions);
    manager.load(types.root);
    {
        kvr::DecalMeshSet meshes("");
        meshes.load(element.root, scene.objects, scene.pieces);
        kvr::DecalSurface surface(meshes, [](idstring name) {
            const auto found = scene.objects.find(name);
            return found != scene.objects.end() ? found->second : nullptr;
        });
        for (const float x : {50.0f, 150.0f}) {
            kvr::DecalSurfaceHit hit;
            surface.project(idstring("bullet"), {x, 0, 50}, {0, 1, 0}, {0, 0, -1}, {0, -1, 0}, hit);
            surface.project(idstring("hole"), {x, 0, 50}, {0, 1, 0}, {0, 0, -1}, {0, -1, 0}, hit);
            kvr::DecalSurfaceHit picked;
            surface.pick(idstring("bullet"), {x, 100, 50}, {x, -100, 50}, picked);
        }
        manager.update();
        for (const kvr::DecalMeshSet::Mesh& mesh : meshes.meshes()) surface.set_mesh_enabled(mesh.name, false);
    }
    manager.unload();
    manager.clear_definitions();
    return 0;
}

}  // namespace fuzz::decal_surfaces
