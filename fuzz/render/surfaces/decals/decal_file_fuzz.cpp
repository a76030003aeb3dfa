// Any bytes as a decal definition file, read by the decal manager; every
// type read then places a decal through a floor of two triangles (as the
// effect name, and through every rule of every material), the decals are
// stepped, drawn into a buffer of the size they report and cleared.
// Nothing crashes or leaks, and no decal writes past what it reported.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string_view>
#include <vector>

#include "application/start_up.h"
#include "render/surfaces/decals/decal_manager.h"
#include "render/vertex_streams.h"
#include "xml/xml_parser.h"

namespace {

class Floor final : public kvr::DecalType::TriangleProducer {
public:
    void produce(const kvr::DecalBox& /*box*/, kvr::Collector<kvr::decal_producer::Triangle>& collector) override {
        collector.collect({{{-50, -50, 0}, {50, -50, 0}, {-50, 50, 0}}});
        collector.collect({{{50, -50, 0}, {50, 50, 0}, {-50, 50, 0}}});
    }
};

class FloorSurface final : public kvr::DecalSurfaceBase {
public:
    void project(kvr::script::idstring type, const kvr::Vector3& position, const kvr::Vector3& direction,
                 const kvr::Vector3& tangent, const kvr::Vector3& normal, kvr::DecalSurfaceHit& hit) override {
        const std::vector<kvr::DecalType*> types =
            kvr::DecalManager::instance().find_decal_types(type, material, direction, normal);
        for (kvr::DecalType* found : types) {
            Floor floor;
            hit.offer(material, found->project(nullptr, position, direction, tangent, normal, floor));
        }
    }
    void pick(kvr::script::idstring, const kvr::Vector3&, const kvr::Vector3&, kvr::DecalSurfaceHit& hit) override {
        hit.offer(material, 1.0f);
    }

    kvr::script::idstring material;
};

}  // namespace

namespace fuzz::decal_file {

int test_one_input(const std::uint8_t* data, std::size_t size) {
    kvr::start_up<kvr::StartUpLibrary::scene>();
    kvr::DecalManager& manager = kvr::DecalManager::instance();
    kvr::XMLParser document;
    try {
        if (!document.parse_memory(std::string_view(reinterpret_cast<const char*>(data), size))) return 0;
    } catch (const std::exception&) {
        return 0;
    }
    manager.load(document.root);

    auto surface = std::make_unique<FloorSurface>();
    FloorSurface* floor = surface.get();
    manager.set_world_surface(std::move(surface));
    const kvr::Vector3 at{0.25f, 0.5f, 0.0f};
    const kvr::Vector3 down{0.0f, 0.0f, -1.0f};
    const kvr::Vector3 tangent{0.0f, 1.0f, 0.0f};
    const kvr::Vector3 up{0.0f, 0.0f, 1.0f};
    for (auto child = document.root.children_begin(kvr::XMLNode::element); child != document.root.children_end();
         ++child) {
        const kvr::script::idstring name = child->parameter_id(kvr::script::idstring("name"), {});
        if (child->name() == "decal_type") {
            floor->material = {};
            manager.project_decal(name, at, down, tangent, up, ~0ull);
        } else if (child->name() == "material") {
            floor->material = name;
            if (kvr::DecalMaterial* material = manager.find_material(name)) {
                for (const auto& [effect, rules] : material->rules) {
                    manager.project_decal(effect, at, down, tangent, up, ~0ull);
                    manager.project_decal(effect, at, down, tangent, {}, ~0ull);
                }
            }
        }
    }
    for (int frame = 0; frame < 2; ++frame) {
        manager.update();
        for (kvr::DecalType* type : manager.active_types()) {
            kvr::VertexLayout layout;
            std::int32_t count = 0;
            type->producer->vertex_layout(layout, count);
            std::vector<unsigned char> vertices(static_cast<std::size_t>(count) * kvr::layout_size(layout));
            type->producer->write_vertices(vertices.data(), 0, count);
        }
    }
    manager.unload();
    manager.clear_definitions();
    return 0;
}

}  // namespace fuzz::decal_file
