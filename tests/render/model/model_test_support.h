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
#include "render/object_factory_registry.h"
#include "render/render_system.h"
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
