#include "render/geometry_producer.h"

#include "render/render_system.h"

namespace kvr {

namespace {

constexpr std::int32_t element_bytes[] = {0, 4, 8, 12, 16, 4, 4, 8, 12};

std::uint32_t next_instance_id = 0;

}  // namespace

std::int32_t vertex_element_size(std::int32_t format) {
    if (format < 0 || format >= static_cast<std::int32_t>(std::size(element_bytes))) return 0;
    return element_bytes[format];
}

std::int32_t vertex_stride(const VertexLayout& layout) {
    std::int32_t stride = 0;
    for (const VertexElement& element : layout) stride += vertex_element_size(element.format);
    return stride;
}

GeometryProducer::GeometryProducer() : instance_id(next_instance_id++) {}

GeometryProducer::~GeometryProducer() {
    if (RenderSystem* system = RenderSystem::instance()) system->release_geometry_producer(this);
}

IndexProducer::~IndexProducer() {
    if (RenderSystem* system = RenderSystem::instance()) system->release_index_producer(this);
}

}  // namespace kvr
