#include "render/geometry_producer.h"

#include "render/render_system.h"
#include "utility/system/error.h"

namespace kvr {

namespace {

// One counter for both kinds: an id names one producer of the process.
std::uint32_t next_instance_id = 0;

}  // namespace

GeometryProducer::GeometryProducer() : instance_id(next_instance_id++) {}

GeometryProducer::GeometryProducer(const GeometryProducer& other)
    : Class(other), version(other.version), instance_id(other.instance_id) {}

GeometryProducer::~GeometryProducer() {
    if (RenderSystem* system = RenderSystem::instance()) system->release_geometry_producer(this);
}

void GeometryProducer::set_geometry(Geometry* /*geometry*/) {
    throw ErrorWithCStack("[GeometryProducer] Cant set geometry to this type of GeometryProducer.");
}

void GeometryProducer::set_topology(Topology* /*topology*/) {
    throw ErrorWithCStack("[GeometryProducer] Cant set topology to this type of GeometryProducer.");
}

IndexProducer::IndexProducer() : instance_id(next_instance_id++) {}

IndexProducer::IndexProducer(const IndexProducer& other)
    : Class(other), version(other.version), instance_id(other.instance_id) {}

IndexProducer::~IndexProducer() {
    if (RenderSystem* system = RenderSystem::instance()) system->release_index_producer(this);
}

}  // namespace kvr
