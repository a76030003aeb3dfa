#include "render/model/model_instance.h"

#include <algorithm>

#include "render/model/atom_batcher.h"
#include "render/model/batcher_registry.h"
#include "render/model/bones.h"
#include "render/render_device.h"
#include "render/rendering_environment.h"
#include "scene/camera.h"
#include "scene/object_3d.h"

namespace kvr::atombatcher {

ModelInstance::ModelInstance(const Model& model) : Class(model) {
    // A copy starts with fresh shader parameters, connected as a clone's.
    Model::finish_clone();
}

ModelInstance::ModelInstance(const ModelInstance& other)
    : Class(other), batchers(other.batchers), batcher_generation(other.batcher_generation) {}

ModelInstance::~ModelInstance() {
    if (batchers.empty() || BatcherRegistry::instance() == nullptr ||
        batcher_generation != BatcherRegistry::generation())
        return;
    const std::vector<IndexedRenderAtom>& atoms = mutable_atoms();
    std::vector<AtomBatcher*> distinct = batchers;
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    for (AtomBatcher* batcher : distinct) batcher->withdraw(atoms.data(), atoms.data() + atoms.size());
}

bool ModelInstance::batched() {
    if (batchers.empty()) return false;
    if (BatcherRegistry::instance() != nullptr && batcher_generation == BatcherRegistry::generation())
        return true;
    batchers.clear();
    return false;
}

float ModelInstance::instance_sort_depth() const {
    if (sort_depth() != view_sort_depth) return sort_depth();
    const RenderingEnvironment* environment = RenderingEnvironment::instance();
    const Camera* camera = environment != nullptr ? environment->camera : nullptr;
    if (camera == nullptr) return 0.0f;
    const Matrix4& v = camera->view_matrix();
    const Vector3 p = world_position();
    return p.x * v.m[0][2] + p.y * v.m[1][2] + p.z * v.m[2][2] + v.m[3][2];
}

bool ModelInstance::clipped(IndexedRenderAtom& atom) {
    ShaderParameterSource* source = atom.parameters;
    if (source == nullptr) return false;
    RasterizerSP* rasterizer = source->rasterizer_sp();
    BoundingVolumeSP* volume = source->bounding_volume_sp();
    TransformSP* transform = source->transform_sp();
    if (rasterizer == nullptr || volume == nullptr || transform == nullptr) return false;
    const ClipPlanes& planes = rasterizer->clip_planes();
    if (planes.count <= 0) return false;
    const Matrix4& world = transform->world_matrix();
    const Matrix4& v = transform->view_matrix();
    const float tx = world.m[3][0];
    const float ty = world.m[3][1];
    const float tz = world.m[3][2];
    const float x = tx * v.m[0][0] + ty * v.m[1][0] + tz * v.m[2][0] + v.m[3][0];
    const float y = tx * v.m[0][1] + ty * v.m[1][1] + tz * v.m[2][1] + v.m[3][1];
    const float z = -(tx * v.m[0][2] + ty * v.m[1][2] + tz * v.m[2][2] + v.m[3][2]);
    const float r = volume->bounding_volume().radius;
    const std::int32_t count = std::min(planes.count, ClipPlanes::max_planes);
    for (std::int32_t i = 0; i < count; ++i) {
        const auto& [a, b, c, d] = planes.planes[static_cast<std::size_t>(i)];
        if (a * x + b * y + c * z - d > r) return true;
    }
    return false;
}

void ModelInstance::render(RenderDevice* device) {
    if (!batched()) {
        Model::render(device);
        return;
    }
    const BatcherRegistry* registry = BatcherRegistry::instance();
    if (device == nullptr || registry == nullptr || registry->current_pass == -1) return;
    const float depth = instance_sort_depth();
    if (bones() != nullptr) bones()->update();
    const bool test_clip_planes = !device->culling_disabled();
    std::vector<IndexedRenderAtom>& atoms = mutable_atoms();
    const std::size_t count = std::min(atoms.size(), batchers.size());
    for (std::size_t i = 0; i < count; ++i) {
        IndexedRenderAtom& atom = atoms[i];
        if (test_clip_planes && clipped(atom)) continue;
        atom.sort_depth = depth;
        batchers[i]->add_instance(&atom, registry->current_pass);
    }
}

void ModelInstance::render_with_shader(RenderDevice* device, const RenderTemplate* shader) {
    if (!batched()) {
        Model::render_with_shader(device, shader);
        return;
    }
    const BatcherRegistry* registry = BatcherRegistry::instance();
    if (device == nullptr || registry == nullptr || registry->current_pass == -1) return;
    const float depth = instance_sort_depth();
    if (bones() != nullptr) bones()->update();
    std::vector<IndexedRenderAtom>& atoms = mutable_atoms();
    const std::size_t count = std::min(atoms.size(), batchers.size());
    for (std::size_t i = 0; i < count; ++i) {
        atoms[i].sort_depth = depth;
        batchers[i]->add_instance(&atoms[i], registry->current_pass);
        batchers[i]->override_shader = shader;
    }
}

}  // namespace kvr::atombatcher
