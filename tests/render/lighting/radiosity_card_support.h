// Radiosity baking on the card (offscreen, Mesa's software rasteriser): the
// radiosity shaders and render templates of demo/data/shader/
// radiosity/ loaded into a drawing device, and small lightmapped models.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "render/d3d9/shader_library.h"
#include "render/lighting/lighting_test_support.h"
#include "render/lighting/radiosity_generator.h"
#include "render/material.h"
#include "render/model/interleaved_archive_gp.h"
#include "render/model/model.h"
#include "render/model/topology_ip.h"
#include "support/record_bytes.h"

namespace kvr::test {

// demo/data/shader/radiosity (defined by radiosity_card_test.cpp).
extern const std::filesystem::path radiosity_data;

inline std::string host_file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every "<name>.vert" with its "<name>.frag" of the folder, as the one-pass
// shader <name> of the library "radiosity".
inline std::string radiosity_library_bytes(const std::filesystem::path& folder) {
    std::vector<std::unique_ptr<wd3d::D3DShaderPass>> passes;
    std::vector<std::unique_ptr<wd3d::D3DShader>> shaders;
    wd3d::D3DShaderLibrary library;
    library.set_name(script::idstring("radiosity"));
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() != ".vert") continue;
        auto& pass = passes.emplace_back(std::make_unique<wd3d::D3DShaderPass>());
        pass->vertex_source = host_file_text(entry.path());
        pass->fragment_source =
            host_file_text(std::filesystem::path(entry.path()).replace_extension(".frag"));
        auto& shader = shaders.emplace_back(std::make_unique<wd3d::D3DShader>());
        shader->set_name(script::idstring(entry.path().stem().string()));
        shader->passes = {pass.get()};
        library.shaders.push_back(shader.get());
    }
    Archive out = growable_archive("radiosity.torvan");
    wd3d::write_shader_library(out, library);
    return bytes_of(out);
}

// The model's gathered light, four floats a texel, and its red alone.
inline std::vector<float> gathered_light(const RadiosityGenerator& generator, std::size_t model) {
    const Image& image = *generator.models()[model]->gather_image;
    std::vector<float> light(image.bytes.size() / sizeof(float));
    std::memcpy(light.data(), image.bytes.data(), image.bytes.size());
    return light;
}
inline std::vector<float> gathered_reds(const RadiosityGenerator& generator, std::size_t model) {
    const std::vector<float> light = gathered_light(generator, model);
    std::vector<float> red;
    for (std::size_t texel = 0; texel < light.size() / 4; ++texel) red.push_back(light[4 * texel]);
    return red;
}

// A lightmapped model of triangles: positions, normals and lightmap
// coordinates per corner, in the first coordinate set or, when asked, in the
// second (the first then holds one point for every corner).
struct LitMesh {
    struct Corner {
        Vector3 position;
        Vector3 normal;
        float s, t;
    };

    LitMesh(const std::vector<Corner>& corners, const std::vector<std::uint16_t>& triangles, const char* name,
            Material* material = nullptr, bool second_set = false) {
        if (second_set) {
            std::vector<float> data;
            for (const Corner& c : corners) {
                data.insert(data.end(), {c.position.x, c.position.y, c.position.z, c.normal.x, c.normal.y,
                                         c.normal.z, 0.9f, 0.9f, c.s, c.t});
            }
            vertices.set_vertices({{StreamFormat::float3, StreamUsage::position},
                                   {StreamFormat::float3, StreamUsage::normal},
                                   {StreamFormat::float2, StreamUsage::texcoord0},
                                   {StreamFormat::float2, StreamUsage::texcoord1}},
                                  static_cast<std::uint32_t>(corners.size()), data.data());
        } else {
            vertices.set_vertices({{StreamFormat::float3, StreamUsage::position},
                                   {StreamFormat::float3, StreamUsage::normal},
                                   {StreamFormat::float2, StreamUsage::texcoord0}},
                                  static_cast<std::uint32_t>(corners.size()), corners.data());
        }
        indices.set_indices(3, triangles);
        IndexedRenderAtom atom;
        atom.render_layer = 1;
        atom.geometry = {&vertices};
        atom.indices = &indices;
        atom.primitive_count = static_cast<std::int32_t>(triangles.size() / 3);
        atom.vertex_count = static_cast<std::int32_t>(corners.size());
        model.set_render_groups({atom}, {material});
        model.set_name(script::idstring(name));
        BoundingVolume volume;
        volume.min = volume.max = corners.front().position;
        for (const Corner& corner : corners) {
            const Vector3& p = corner.position;
            volume.min = {std::min(volume.min.x, p.x), std::min(volume.min.y, p.y),
                          std::min(volume.min.z, p.z)};
            volume.max = {std::max(volume.max.x, p.x), std::max(volume.max.y, p.y),
                          std::max(volume.max.z, p.z)};
        }
        volume.radius = (volume.max - volume.min).length() * 0.5f;
        volume.flags = BoundingVolume::box_valid | BoundingVolume::sphere_valid;
        model.set_bounding_volume(volume);
        model.update_world_transform();
    }

    InterleavedArchiveGP vertices;
    TopologyArchiveIP indices;
    Model model;
};

// A material whose diffuse texture is one texel of that colour (ARGB).
struct ColouredMaterial {
    explicit ColouredMaterial(std::uint32_t argb) : image(make_raw_image(format_a8r8g8b8, 1, 1)) {
        std::memcpy(image.bytes.data(), &argb, sizeof argb);
        producer.set_image(&image);
        material.textures[Material::diffuse_texture] = &texture;
    }

    Image image;
    ImageReferenceProducer producer;
    UpdatableTexture texture{&producer};
    Material material;
};

class RadiosityCardTest : public LightingTest {
protected:
    RadiosityCardTest() {
        files.data.write("radiosity_templates.xml",
                         host_file_text(radiosity_data / "radiosity_templates.xml"));
        RenderMethodLibrary::instance().load_render_templates("radiosity_templates.xml");
        files.data.write("radiosity.torvan", shader_library_bytes());
        drawing.set_resolution(64, 64);
        drawing.set_windowed(true);
        device.set_drawing(true);
    }
    ~RadiosityCardTest() override {
        RenderMethodLibrary::instance().unload_render_templates("radiosity_templates.xml");
    }

    void start() {
        ASSERT_TRUE(device.set_mode(drawing)) << device.drawing_error();
        device.load_shader_library("radiosity");
    }

    // The folder's "accumulator" and "lightmap_developer" effects, bound.
    void use_effects(RadiosityGenerator& generator) {
        files.data.write("radiosity_effects.xml", host_file_text(radiosity_data / "radiosity_effects.xml"));
        generator.load_texture_generator(script::idstring("radiosity_effects.xml"));
        for (const char* effect : {"accumulator", "lightmap_developer"})
            ASSERT_NE(generator.set_effect(script::idstring(effect), script::idstring(effect)), nullptr)
                << effect;
    }

    static std::string shader_library_bytes() { return radiosity_library_bytes(radiosity_data); }

    wd3d::D3DRenderDeviceParameters drawing;
};

}  // namespace kvr::test
