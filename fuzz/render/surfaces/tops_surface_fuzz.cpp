// Any bytes as a `topssurface` element over a fixed model, a square of two
// triangles with vertex colours. The surface reads the element, places its
// tops and sways them at a few times; nothing crashes or leaks, and never
// more tops than the billboard group draws are made.
#include <cstddef>
#include <cstdint>
#include <string>

#include "application/start_up.h"
#include "render/d3d9/d3d_render_device.h"
#include "render/model/interleaved_archive_gp.h"
#include "render/model/model.h"
#include "render/model/topology_ip.h"
#include "render/render_system.h"
#include "render/surfaces/tops_surface.h"
#include "xml/xml_parser.h"

namespace fuzz::tops_surface {

int test_one_input(const std::uint8_t* data, std::size_t size) {
    kvr::start_up<kvr::StartUpLibrary::render_surfaces>();
    kvr::RenderSystem system("");
    kvr::wd3d::D3DRenderDevice device;
    system.set_device(&device);
    struct Vertex {
        float x, y, z;
        std::uint32_t colour;
    };
    const Vertex vertices[] = {{-100, -100, 0, 0x00ff8040}, {100, -100, 0, 0x0000ff00},
                               {-100, 100, 0, 0x000000ff}, {100, 100, 0, 0x00ffffff}};
    kvr::InterleavedArchiveGP geometry;
    geometry.set_vertices({{kvr::StreamFormat::float3, kvr::StreamUsage::position},
                           {kvr::StreamFormat::color, kvr::StreamUsage::color0}},
                          4, vertices);
    kvr::TopologyArchiveIP triangles;
    triangles.set_indices(3, {0, 1, 2, 2, 1, 3});
    kvr::IndexedRenderAtom atom;
    atom.geometry = {&geometry};
    atom.indices = &triangles;
    atom.primitive_count = 2;
    atom.vertex_count = 4;
    kvr::Model model;
    model.set_groups({atom}, nullptr, {0});
    {
        kvr::XMLParser document;
        const kvr::ScopedFlagRestore restore(kvr::xml_rethrow_enabled(), &kvr::set_xml_rethrow);
        kvr::set_xml_rethrow(false);
        if (document.parse_memory(std::string(reinterpret_cast<const char*>(data), size))) {
            kvr::TopsSurface surface(model);
            surface.load(document.root);
            if (surface.quads.size() > static_cast<std::size_t>(kvr::BillboardGroup::max_quads)) __builtin_trap();
            for (const float t : {0.0f, 0.7f, 12.5f}) surface.sway(t);
            surface.set_parent(nullptr);
        }
    }
    system.set_device(nullptr);
    return 0;
}

}  // namespace fuzz::tops_surface
