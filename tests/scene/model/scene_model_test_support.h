// Shared pieces of the scene-model tests: the engine started up to the
// scene models, a data folder mounted as the virtual file system, a render
// system with the memory device, the rigid-body kit, and model files built
// with the engine's own classes and saved as object archives.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "physics/body_template_database.h"
#include "physics/havok_base_system.h"
#include "render/d3d9/d3d_render_device.h"
#include "render/material.h"
#include "render/model/interleaved_archive_gp.h"
#include "render/model/model.h"
#include "render/model/topology_ip.h"
#include "render/render_system.h"
#include "render/rendering_environment.h"
#include "scene/light.h"
#include "scene/object_database.h"
#include "scene/model/scene_model_loader.h"
#include "support/record_bytes.h"
#include "support/started_up.h"
#include "xml/xml_file_support.h"

namespace kvr::test {

// A model file as a tool builds it: models with one material ("paint"),
// lights and plain nodes, in the order they are added.
struct ModelFile {
    ModelFile() {
        auto* paint = add(new Material(script::idstring("paint")));
        group = add(new MaterialGroup);
        group->materials = {paint};
    }

    template <class T>
    T* add(T* object) {
        database.add(object);
        return object;
    }

    // A triangle list of `triangles` triangles over `vertices` float3
    // positions, with the box min..max as its bounding volume.
    Model* model(const char* name, Vector3 min = {-1, -1, -1}, Vector3 max = {1, 1, 1}, int vertices = 3,
                 int triangles = 1) {
        std::vector<float> positions(static_cast<std::size_t>(vertices) * 3, 0.0f);
        std::vector<std::uint16_t> indices;
        for (int i = 0; i < triangles * 3; ++i) indices.push_back(static_cast<std::uint16_t>(i % vertices));
        auto* source = add(new InterleavedArchiveGP);
        source->set_name(script::idstring(std::string(name) + "_vertices"));
        source->set_vertices({{StreamFormat::float3, StreamUsage::position}}, static_cast<std::uint32_t>(vertices),
                             positions.data());
        auto* list = add(new TopologyArchiveIP);
        list->set_name(script::idstring(std::string(name) + "_indices"));
        list->set_indices(3, indices);
        auto* made = add(new Model);
        made->set_name(script::idstring(name));
        IndexedRenderAtom atom;
        atom.geometry = {source};
        atom.indices = list;
        atom.primitive_count = triangles;
        atom.vertex_count = vertices;
        made->set_groups({atom}, group, {0});
        BoundingVolume volume;
        volume.min = min;
        volume.max = max;
        volume.radius = std::sqrt(std::max(Vector3::dot(min, min), Vector3::dot(max, max)));
        volume.flags = BoundingVolume::box_valid | BoundingVolume::sphere_valid;
        made->set_bounding_volume(volume);
        return made;
    }

    // A square of two triangles from (-half, -half) to (half, half) at z 0,
    // texture coordinates 0 to 1 across it.
    Model* textured_square(const char* name, float half) {
        const float vertices[] = {-half, -half, 0, 0, 0, half, -half, 0, 1, 0,
                                  -half, half,  0, 0, 1, half, half,  0, 1, 1};
        auto* source = add(new InterleavedArchiveGP);
        source->set_name(script::idstring(std::string(name) + "_vertices"));
        source->set_vertices({{StreamFormat::float3, StreamUsage::position}, {StreamFormat::float2, StreamUsage::texcoord0}},
                             4, vertices);
        auto* list = add(new TopologyArchiveIP);
        list->set_name(script::idstring(std::string(name) + "_indices"));
        list->set_indices(3, {0, 1, 2, 1, 3, 2});
        auto* made = add(new Model);
        made->set_name(script::idstring(name));
        IndexedRenderAtom atom;
        atom.geometry = {source};
        atom.indices = list;
        atom.primitive_count = 2;
        atom.vertex_count = 4;
        made->set_groups({atom}, group, {0});
        BoundingVolume volume;
        volume.min = {-half, -half, 0};
        volume.max = {half, half, 0};
        volume.radius = half * 1.5f;
        volume.flags = BoundingVolume::box_valid | BoundingVolume::sphere_valid;
        made->set_bounding_volume(volume);
        return made;
    }

    Light* light(const char* name) {
        auto* made = add(new Light);
        made->set_name(script::idstring(name));
        return made;
    }

    Object3D* node(const char* name) {
        auto* made = add(new Object3D);
        made->set_name(script::idstring(name));
        return made;
    }

    std::string bytes() const {
        Archive out = growable_archive();
        database.save_content(out);
        return bytes_of(out);
    }

    ObjectDatabase database;
    MaterialGroup* group;
};

class SceneModelTest : public ::testing::Test, private StartedUp<StartUpLibrary::scene_model> {
protected:
    SceneModelTest() {
        system.set_device(&device);
        init_havok_base_system();
    }
    ~SceneModelTest() override { shutdown_havok_base_system(); }

    void write(const std::string& relative, const std::string& bytes) { files.data.write(relative, bytes); }
    // A scene-model file whose `dynamic_object` holds the text.
    void write_definition(const std::string& relative, const std::string& body) {
        write(relative, "<dynamic_object>\n" + body + "</dynamic_object>\n");
    }

    XMLFiles files;
    RenderingEnvironment environment;
    RenderSystem system{""};
    wd3d::D3DRenderDevice device;
    BodyTemplateDatabase templates;
    SceneModelLoader loader;
};

}  // namespace kvr::test
