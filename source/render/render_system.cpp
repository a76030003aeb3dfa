#include "render/render_system.h"

#include "render/line_object_3d.h"
#include "render/render_device.h"
#include "render/render_method_library.h"
#include "utility/files/path.h"

namespace kvr {

LineObject3D* debug_lines[RenderSystem::debug_line_count] = {};

RenderSystem::RenderSystem(const std::string& name) : name_(name) {
    for (std::size_t i = 0; i < debug_lines_.size(); ++i) {
        debug_lines_[i] = std::make_unique<LineObject3D>();
        kvr::debug_lines[i] = debug_lines_[i].get();
    }
}

RenderSystem::~RenderSystem() {
    for (LineObject3D*& lines : kvr::debug_lines) lines = nullptr;
    // The lines' geometry is released through this object while it still
    // holds its device.
    for (auto& lines : debug_lines_) lines.reset();
}

bool RenderSystem::first_missing_image(const std::string& name) {
    return missing_images_.insert(normalize_path(name)).second;
}

RenderDevice* RenderSystem::current_device() {
    const RenderSystem* system = instance();
    return system == nullptr ? nullptr : system->device_;
}

void RenderSystem::acquire_texture(Texture* texture) {
    if (device_ != nullptr) device_->acquire_texture(texture);
}

void RenderSystem::acquire_geometry_producer(GeometryProducer* producer) {
    if (device_ != nullptr) device_->acquire_geometry_producer(producer);
}

void RenderSystem::acquire_index_producer(IndexProducer* producer) {
    if (device_ != nullptr) device_->acquire_index_producer(producer);
}

void RenderSystem::acquire_light(Light* light) {
    if (device_ != nullptr) device_->acquire_light(light);
}

void RenderSystem::release_texture(Texture* texture) {
    if (device_ != nullptr) device_->release_texture(texture);
}

void RenderSystem::release_geometry_producer(GeometryProducer* producer) {
    if (device_ != nullptr) device_->release_geometry_producer(producer);
}

void RenderSystem::release_index_producer(IndexProducer* producer) {
    if (device_ != nullptr) device_->release_index_producer(producer);
}

void RenderSystem::release_light(Light* light) {
    if (device_ != nullptr) device_->release_light(light);
}

void RenderSystem::release_atom(RenderAtom* atom) {
    if (device_ != nullptr) device_->release_atom(atom);
}

void RenderSystem::bind_custom_render_methods() {
    if (device_ != nullptr) device_->bind_custom_render_methods();
}

const RenderTemplate* RenderSystem::find_render_template(script::idstring name) const {
    return RenderMethodLibrary::instance().find(name);
}

std::uint32_t RenderSystem::template_version() const { return RenderMethodLibrary::instance().version(); }

}  // namespace kvr
