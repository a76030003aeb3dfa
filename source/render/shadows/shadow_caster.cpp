#include "render/shadows/shadow_caster.h"

#include <cmath>

#include "render/model/model.h"
#include "render/model/triangle_normals.h"
#include "render/render_system.h"
#include "render/rendering_environment.h"
#include "render/shadows/edges.h"
#include "render/shadows/shader_shadow_method.h"
#include "render/shadows/silhouette_shadow_method.h"
#include "scene/camera.h"
#include "scene/light.h"
#include "scene/object_lights.h"
#include "utility/files/archive_values.h"
#include "utility/objects/clone_mapping.h"
#include "utility/objects/reference_map.h"

namespace kvr {

namespace {

// Not entirely outside any of the six planes.
bool sphere_in_frustum(const Frustum& frustum, const Vector3& centre, float radius) {
    for (const Frustum::Plane& plane : frustum.planes) {
        if (Vector3::dot(centre - plane.point, plane.normal) < -radius) return false;
    }
    return true;
}

bool point_in_frustum(const Frustum& frustum, const Vector3& p) { return sphere_in_frustum(frustum, p, 0.0f); }

}  // namespace

// --- ShadowMethod -----------------------------------------------------------

void ShadowMethod::add_clone_dependencies(CloneSet& set) { set.add(caster); }

void ShadowMethod::patch_references(CloneMapping& mapping) { caster = mapping.map_reference(caster); }

const Light* ShadowMethod::choose_light() const {
    if (const RenderingEnvironment* environment = RenderingEnvironment::instance();
        environment != nullptr && environment->shadow_light != nullptr)
        return environment->shadow_light;
    const auto* lights = dynamic_cast<const culling_manager::ObjectLights*>(caster->render_value());
    if (lights == nullptr || lights->light_count(false) == 0) return nullptr;
    return lights->chosen(0, false);
}

bool ShadowMethod::volume_visible(const Object3D& model, const Vector3& light, float light_range) {
    const Camera* camera = RenderingEnvironment::current_camera();
    if (camera == nullptr) return false;
    const float radius = model.bounding_volume().radius;
    const Vector3 centre = model.world_position();
    const float reach = radius + light_range;
    if ((light - centre).length_squared() > reach * reach) return false;
    const Frustum& frustum = camera->frustum();
    if (sphere_in_frustum(frustum, centre, radius)) return true;
    // The volume points away from a light inside the view.
    if (point_in_frustum(frustum, light)) return false;
    const BoundingVolume& volume = model.bounding_volume();
    const Vector3 d = centre - light;
    const float distance = d.length();
    if ((volume.flags & BoundingVolume::sphere_valid) == 0 || distance <= radius) return true;
    // Sweep the sphere away from the light as far as the camera sees.
    const Matrix4& eye = camera->world_transform();
    Vector3 view{-eye.m[2][0], -eye.m[2][1], -eye.m[2][2]};
    view.normalize();
    const Vector3 u = distance < 0.0001f ? Vector3{} : d / distance;
    const float far = camera->far_range();
    const float widen = far * radius / distance * std::max(Vector3::dot(u, view), 0.0f);
    return frustum.touches_segment(centre, centre + u * far, radius + widen);
}

// --- ShadowCaster -----------------------------------------------------------

void ShadowCaster::register_members(script::MemberSet& set) { RenderableObject3D::register_members(set); }

ShadowCaster::ShadowCaster(const ShadowCaster& other)
    : Class(other),
      model(other.model),
      edges(other.edges),
      triangle_normals(other.triangle_normals),
      geometry_producer(other.geometry_producer),
      index_producer(other.index_producer),
      method(other.method) {}

ShadowCaster::~ShadowCaster() {
    if (owns_method) delete method;
}

void ShadowCaster::add_clone_dependencies(CloneSet& set) {
    RenderableObject3D::add_clone_dependencies(set);
    set.add(const_cast<Model*>(model));
    set.add(geometry_producer);
    set.add(index_producer);
    set.add(edges);
    set.add(triangle_normals);
    set.add(method);
}

void ShadowCaster::patch_references(CloneMapping& mapping) {
    RenderableObject3D::patch_references(mapping);
    model = mapping.map_reference(const_cast<Model*>(model));
    method = mapping.map_reference(method);
    edges = mapping.map_reference(edges);
    triangle_normals = mapping.map_reference(triangle_normals);
    geometry_producer = mapping.map_reference(geometry_producer);
    index_producer = mapping.map_reference(index_producer);
}

void ShadowCaster::load(Archive& archive, ReferenceMap& references) {
    RenderableObject3D::load(archive, references);
    references.request_ref(read_value<std::uint32_t>(archive), &geometry_producer);
    references.request_ref(read_value<std::uint32_t>(archive), &index_producer);
    references.request_ref(read_value<std::uint32_t>(archive), &model);
    references.request_ref(read_value<std::uint32_t>(archive), &edges);
    references.request_ref(read_value<std::uint32_t>(archive), &triangle_normals);
}

void ShadowCaster::save(Archive& archive, ReferenceMap& references) const {
    RenderableObject3D::save(archive, references);
    write_value(archive, references.id_of(geometry_producer, false));
    write_value(archive, references.id_of(index_producer, false));
    write_value(archive, references.id_of(model, false));
    write_value(archive, references.id_of(edges, false));
    write_value(archive, references.id_of(triangle_normals, false));
}

void ShadowCaster::add_dependencies(std::vector<Animatable*>& update_order) const {
    RenderableObject3D::add_dependencies(update_order);
    if (model != nullptr) update_order.push_back(const_cast<Model*>(model));
}

const BoundingVolume& ShadowCaster::bounding_volume() const {
    static const BoundingVolume unbounded = [] {
        constexpr float far = 1e18f;
        BoundingVolume volume;
        volume.min = {-far, -far, -far};
        volume.max = {far, far, far};
        volume.radius = far;
        // No box: boxes that gather a model file's parts leave it out.
        volume.flags = BoundingVolume::sphere_valid;
        return volume;
    }();
    return unbounded;
}

void ShadowCaster::render(RenderDevice* device) {
    if (visibility() && method != nullptr) method->render(device);
}

bool ShadowCaster::set_method(std::int32_t kind) {
    ShadowMethod* made = nullptr;
    if (kind == silhouette_method) made = new SilhouetteFindingShadowMethod(this);
    if (kind == shader_method) made = new ShaderShadowMethod(this);
    if (made != nullptr) {
        // The method is replaced; one the caster owned would be lost.
        if (owns_method) delete method;
        method = made;
    }
    owns_method = method != nullptr;
    ready = method != nullptr && method->prepare();
    return ready;
}

// --- ShadowShaderParameters -------------------------------------------------

const Matrix4& ShadowShaderParameters::world_matrix() {
    return model != nullptr ? model->world_transform() : Matrix4::identity();
}

const Matrix4& ShadowShaderParameters::view_matrix() {
    const Camera* camera = RenderingEnvironment::current_camera();
    return camera != nullptr ? camera->view_matrix() : Matrix4::identity();
}

const Matrix4& ShadowShaderParameters::proj_matrix() {
    const Camera* camera = RenderingEnvironment::current_camera();
    return camera != nullptr ? camera->projection_matrix() : Matrix4::identity();
}

const LightDescription* ShadowShaderParameters::light_at(std::int32_t index, bool second_list) {
    const AmbientCubeBlend* lights = caster != nullptr ? caster->render_value() : nullptr;
    return lights != nullptr ? lights->light(index, second_list) : nullptr;
}

const std::vector<const Matrix4*>& ShadowShaderParameters::bone_matrices() {
    static const std::vector<const Matrix4*> none;
    return palette != nullptr ? *palette : none;
}

const BoundingVolume& ShadowShaderParameters::bounding_volume() {
    static const BoundingVolume empty;
    return model != nullptr ? model->bounding_volume() : empty;
}

void ShadowShaderParameters::set_light(const Light& light) {
    light_.kind = LightDescription::Kind::point;
    light_.position = light.world_position();
    light_.attenuation_end = light.far_range();
    light_.color = light.final_rgba();
    lights_.assign(1, &light_);
}

const RenderTemplate* find_shadow_template(const char* name) {
    const RenderSystem* system = RenderSystem::instance();
    return system != nullptr ? system->find_render_template(script::idstring(name)) : nullptr;
}

}  // namespace kvr
