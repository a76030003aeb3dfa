// Shadow casters: the companion object through which a model casts a
// stencil shadow volume, and the interface of the two ways to build one.
//
// A caster ties a model to what its volume is built from (the model's
// geometry and index producers, its edge list and its face normals) and
// owns a ShadowMethod that hands the volume's atoms to the device each
// frame, in the render layer "shadow_volume" (id 5): kind 0 finds the
// silhouette on the processor (silhouette_shadow_method.h), kind 1 builds a
// fixed mesh for the vertex shader to extrude (shader_shadow_method.h).
// The caster of model "m" is the object "m.ShadowCaster" of the model's
// archive; the scene and the scene-model loader give it its method once the
// archive's references are resolved.
//
// Record, after the Object3D record: five u32 reference ids, in this
// order: geometry producer, index producer, model, edge list, triangle
// normals (0 for none). The method and the flags are not stored.
//
// The light: the rendering environment's shadow light, else the first of
// the lights the culling manager chose for the caster; without either
// nothing is drawn.
//
// Ownership: the references are not owned; the caster deletes the method
// it owns (set_method makes the caster own it). A clone shares the source's
// method and owns none: a silhouette method is never copied, a shader
// method is copied by the clone run itself. Main thread only. Failures:
// the archive's and the reference map's errors; patch_references throws
// ErrorWithCStack "[Torvan:CloneMapping] Reference patching failed." for a
// reference the run did not clone or share.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "render/lighting.h"
#include "render/material.h"
#include "render/shader_parameter_source.h"
#include "scene/renderable_object_3d.h"
#include "script/class.h"

namespace kvr {

class Edges;
class GeometryProducer;
class IndexProducer;
class Light;
class Model;
class RenderDevice;
class ShadowCaster;
class TriangleNormals;

// The render layer of every shadow atom.
inline constexpr std::int32_t shadow_volume_layer = 5;

class ShadowMethod : public Clonable {
public:
    explicit ShadowMethod(ShadowCaster* owner) : caster(owner) {}
    ShadowMethod(const ShadowMethod&) = default;
    ShadowMethod& operator=(const ShadowMethod&) = delete;

    void add_clone_dependencies(CloneSet& set) override;
    void patch_references(CloneMapping& mapping) override;

    // Builds what drawing needs from the caster's current references; true
    // when the method can draw.
    virtual bool prepare() = 0;
    virtual void render(RenderDevice* device) = 0;

    // Whether the model's volume for a light at light_position reaching
    // light_range can enter the rendering environment's view.
    static bool volume_visible(const Object3D& model, const Vector3& light_position, float light_range);
    // The light the caster's volume is cast from, or null (see above).
    const Light* choose_light() const;

    ShadowCaster* caster;
};

class ShadowCaster : public Class<ShadowCaster, RenderableObject3D> {
public:
    static constexpr std::uint32_t class_id = 0x21421908;
    static constexpr bool archived = true;
    static constexpr std::string_view script_name = "ShadowCaster";
    // RenderableObject3D's members: "visibility" switches the shadow.
    static void register_members(script::MemberSet& set);
    // The suffix of a caster's name after its model's.
    static constexpr std::string_view name_suffix = ".ShadowCaster";
    static constexpr std::int32_t silhouette_method = 0;
    static constexpr std::int32_t shader_method = 1;

    ShadowCaster() = default;
    // The node part and the references; no method of its own, not ready.
    ShadowCaster(const ShadowCaster& other);
    ShadowCaster& operator=(const ShadowCaster&) = delete;
    ~ShadowCaster() override;

    std::string description() const override { return "<Object3D>"; }

    void add_clone_dependencies(CloneSet& set) override;
    Clonable* clone() const override { return new ShadowCaster(*this); }
    void patch_references(CloneMapping& mapping) override;
    void load(Archive& archive, ReferenceMap& references) override;
    void save(Archive& archive, ReferenceMap& references) const override;
    void add_dependencies(std::vector<Animatable*>& update_order) const override;

    // The method's volume while the caster is visible.
    void render(RenderDevice* device) override;
    // Unbounded: a volume reaches as far as its light, wherever the model
    // lies, so culling keeps every caster and render tests the volume
    // itself (ShadowMethod::volume_visible).
    const BoundingVolume& bounding_volume() const override;

    // Kind 0 or 1 makes a new method (a method set before is not deleted
    // while the caster does not own it); another kind keeps the current
    // one. Then the caster owns it and `ready` is its prepare's answer
    // (false without a method).
    bool set_method(std::int32_t kind);

    const Model* model = nullptr;
    Edges* edges = nullptr;
    TriangleNormals* triangle_normals = nullptr;
    GeometryProducer* geometry_producer = nullptr;
    IndexProducer* index_producer = nullptr;
    bool ready = false;
    bool owns_method = false;
    ShadowMethod* method = nullptr;
};

// What the device asks of a shadow atom: the model's world matrix, the
// camera's view and projection, the light the volume is cast from (the
// only entry of lights(), so that the templates extrude from it), the
// culling manager's lights of the caster, a bone palette (skinned meshes)
// and the model's bounding volume. The material is the model group's, or
// none.
class ShadowShaderParameters : public Material::Shader, public MatrixBlendingSP, public BoundingVolumeSP {
public:
    ShadowShaderParameters(ShadowCaster* owner_caster, const Model* owner_model)
        : caster(owner_caster), model(owner_model) {}

    MatrixBlendingSP* matrix_blending_sp() override { return palette != nullptr ? this : nullptr; }
    BoundingVolumeSP* bounding_volume_sp() override { return this; }
    const Matrix4& world_matrix() override;
    const Matrix4& view_matrix() override;
    const Matrix4& proj_matrix() override;
    const LightList& lights() override { return lights_; }
    const LightDescription* light_at(std::int32_t index, bool second_list) override;
    const std::vector<const Matrix4*>& bone_matrices() override;
    const BoundingVolume& bounding_volume() override;

    // Describes the light for the next draws.
    void set_light(const Light& light);

    const std::vector<const Matrix4*>* palette = nullptr;
    ShadowCaster* caster;
    const Model* model;

private:
    LightDescription light_;
    LightList lights_;
};

// The render system's template of that name, or null.
const RenderTemplate* find_shadow_template(const char* name);

}  // namespace kvr
