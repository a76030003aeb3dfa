// Shared pieces of the model tests: a render system with the memory device
// and the archive classes of models and scenes registered, and the bytes of
// geometry, topology, producer and bone-set records, written out
// independently of the readers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "render/d3d9/d3d_render_device.h"
#include "render/general_image_parser.h"
#include "render/material.h"
#include "render/model/interleaved_archive_gp.h"
#include "render/model/model.h"
#include "render/model/topology_ip.h"
#include "render/render_system.h"
#include "render/texture.h"
#include "scene/object_database.h"
#include "scene/scene_test_support.h"
#include "support/record_bytes.h"
#include "support/started_up.h"
#include "utility/math/math_types.h"

namespace kvr::test {

using Elements = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

inline RecordBytes& put_elements(RecordBytes& r, const Elements& elements) {
    for (const auto& [format, usage] : elements) r.u32(format).u32(usage);
    return r;
}

inline RecordBytes& put_floats(RecordBytes& r, const std::vector<float>& values) {
    for (const float v : values) r.f32(v);
    return r;
}

inline RecordBytes& put_indices(RecordBytes& r, const std::vector<std::uint16_t>& indices) {
    for (const std::uint16_t i : indices) r.u16(i);
    return r;
}

// Version 4, the counts, the elements, the planar block (as floats) and,
// unless null, the name.
inline std::string geometry_record(const Elements& elements, std::uint32_t vertex_count,
                                   const std::vector<float>& block, const char* name = "") {
    RecordBytes r;
    r.u32(4).u32(static_cast<std::uint32_t>(elements.size())).u32(vertex_count);
    put_floats(put_elements(r, elements), block);
    if (name != nullptr) r.text(name);
    return r;
}

inline std::string topology_record(std::uint32_t kind, const std::vector<std::uint16_t>& indices,
                                   const std::vector<std::uint8_t>& flags, const char* name = "") {
    RecordBytes r;
    r.u32(kind).u32(static_cast<std::uint32_t>(indices.size()));
    put_indices(r, indices).u32(static_cast<std::uint32_t>(flags.size()));
    for (const std::uint8_t f : flags) r.u8(f);
    if (name != nullptr) r.text(name);
    return r;
}

inline std::string interleaved_record(const char* name, std::uint32_t vertex_count, const Elements& elements,
                                      const std::vector<float>& vertices) {
    RecordBytes r;
    r.text(name).u32(vertex_count).u32(static_cast<std::uint32_t>(elements.size()));
    return put_floats(put_elements(r, elements), vertices);
}

inline std::string topology_archive_record(const char* name, std::uint32_t kind,
                                           const std::vector<std::uint16_t>& indices) {
    RecordBytes r;
    r.text(name).u32(kind).u32(static_cast<std::uint32_t>(indices.size()));
    return put_indices(r, indices);
}

inline RecordBytes& put_palettes(RecordBytes& r, const std::vector<std::vector<std::uint32_t>>& palettes) {
    r.u32(static_cast<std::uint32_t>(palettes.size()));
    for (const auto& palette : palettes) {
        r.u32(static_cast<std::uint32_t>(palette.size()));
        for (const std::uint32_t bone : palette) r.u32(bone);
    }
    return r;
}

inline RecordBytes& put_matrix(RecordBytes& r, const Matrix4& m) {
    for (const auto& row : m.m) r.f32(row[0], row[1], row[2], row[3]);
    return r;
}

inline Matrix4 translation(float x, float y, float z) {
    Matrix4 m;
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    return m;
}

inline std::string skin_bones_record(const std::vector<std::vector<std::uint32_t>>& palettes,
                                     std::uint32_t root, const std::vector<std::uint32_t>& bones,
                                     const std::vector<Matrix4>& binds, const Matrix4& skin) {
    RecordBytes r;
    put_palettes(r, palettes).u32(static_cast<std::uint32_t>(bones.size())).u32(root);
    for (const std::uint32_t bone : bones) r.u32(bone);
    for (const Matrix4& bind : binds) put_matrix(r, bind);
    return put_matrix(r, skin);
}

inline std::string physique_bones_record(const std::vector<std::vector<std::uint32_t>>& palettes,
                                         std::uint32_t root, const std::vector<std::uint32_t>& bones,
                                         const std::vector<Matrix4>& binds) {
    RecordBytes r;
    put_palettes(r, palettes).u32(root).u32(static_cast<std::uint32_t>(bones.size()));
    for (const std::uint32_t bone : bones) r.u32(bone);
    for (const Matrix4& bind : binds) put_matrix(r, bind);
    return r;
}

// A model file as a tool builds it with the engine's classes: "panel", three
// quads side by side (four vertices of float3 positions, two triangles
// each) in layer 1, the groups of materials A, B, A ("GOURAUD"); A's
// diffuse channel holds the texture "wood" over the image parser of
// "wood.tga". The database owns everything.
struct PanelFile {
    PanelFile() {
        parser = add(new GeneralImageParser("wood.tga"));
        parser->set_name(script::idstring("wood_image"));
        texture = add(new SimpleTexture(parser));
        texture->Texture::name = script::idstring("wood");
        texture->PersistentObject::set_name(script::idstring("wood"));
        for (Material** m : {&a, &b}) {
            *m = add(new Material(script::idstring(m == &a ? "A" : "B")));
            (*m)->render_template = script::idstring("GOURAUD");
        }
        a->textures[Material::diffuse_texture] = texture;
        group = add(new MaterialGroup);
        group->materials = {a, b};

        std::vector<float> positions;
        std::vector<std::uint16_t> indices;
        for (int q = 0; q < 3; ++q) {
            const float x = static_cast<float>(2 * q);
            for (const auto& [dx, dy] : {std::pair{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}})
                positions.insert(positions.end(), {x + dx, dy, 0.0f});
            for (const int i : {0, 1, 2, 0, 2, 3}) indices.push_back(static_cast<std::uint16_t>(4 * q + i));
        }
        vertices = add(new InterleavedArchiveGP);
        vertices->set_name(script::idstring("panel_vertices"));
        vertices->set_vertices({{StreamFormat::float3, StreamUsage::position}}, 12, positions.data());
        triangles = add(new TopologyArchiveIP);
        triangles->set_name(script::idstring("panel_indices"));
        triangles->set_indices(3, indices);

        model = add(new Model);
        model->set_name(script::idstring("panel"));
        std::vector<IndexedRenderAtom> atoms(3);
        for (int q = 0; q < 3; ++q) {
            IndexedRenderAtom& atom = atoms[static_cast<std::size_t>(q)];
            atom.render_layer = 1;
            atom.geometry = {vertices};
            atom.indices = triangles;
            atom.first_vertex = 4 * q;
            atom.primitive_count = 2;
            atom.first_index = 6 * q;
            atom.vertex_count = 4;
        }
        model->set_groups(atoms, group, {0, 1, 0});
        BoundingVolume volume;
        volume.min = {0.0f, 0.0f, 0.0f};
        volume.max = {5.0f, 1.0f, 0.0f};
        volume.radius = 2.6f;
        volume.flags = BoundingVolume::box_valid | BoundingVolume::sphere_valid;
        model->set_bounding_volume(volume);
    }
    template <class T>
    T* add(T* object) {
        database.add(object);
        return object;
    }

    ObjectDatabase database;
    GeneralImageParser* parser;
    SimpleTexture* texture;
    Material* a = nullptr;
    Material* b = nullptr;
    MaterialGroup* group;
    InterleavedArchiveGP* vertices;
    TopologyArchiveIP* triangles;
    Model* model;
};

// The first object of class T in the database, or null.
template <class T>
T* first_of(const ObjectDatabase& db) {
    for (PersistentObject* object : db.objects()) {
        if (T* found = kind_cast<T>(object)) return found;
    }
    return nullptr;
}

// The memory device as the render system's device, after the registration
// of the libraries up to models; loads and saves object archives.
class ModelTest : public ::testing::Test, private StartedUp<StartUpLibrary::render_model> {
protected:
    ModelTest() { system.set_device(&device); }

    void load(ObjectDatabase& db, const std::string& bytes, const char* file = "model.torvan") {
        Archive in = archive_over(bytes, file);
        db.load_content(in);
    }
    static std::string save(const ObjectDatabase& db) {
        Archive out = growable_archive();
        db.save_content(out);
        return bytes_of(out);
    }

    RenderSystem system{""};
    wd3d::D3DRenderDevice device;
};

}  // namespace kvr::test
