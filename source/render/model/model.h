// Models: the engine's drawable meshes.
//
// A Model is a scene node whose mesh is split into render groups, one per
// material range of one shared vertex source (a geometry producer) and one
// shared index producer. Each group is an indexed render atom handed to the
// render device every frame, drawn through the group's ShaderParameters:
// the material's shader source extended with what only the model knows
// (world matrix, lights, lighting environment, render flags, the group's
// render-template override, bone matrices, bounding volume and custom
// inputs added by tools through a CustomSPCombiner).
//
// Record in an object archive, after the Object3D record (little-endian):
// u32 primitive kind, u32 index producer reference, u32 format word
// (0x04AB1941 when written, skipped when read), u32 vertex source
// reference, u32 group count N, N x 24 bytes (render layer, first vertex,
// primitive count, first index, vertex count, material index), u32 material
// group reference, u32 light set reference, u32 render flags (cleared by
// finish_load), 32 bytes of bounding volume, u32 bone set reference. A
// reference of the wrong kind leaves its pointer null. A record is refused
// (std::runtime_error "[Model] <name>: ...", so the whole archive loads
// nothing) when its primitive kind is not 0-5, its groups do not fit the
// bytes left, a model with groups has no vertex source or index producer,
// or a material index is outside its material group. A model without groups
// saves primitive kind 0 and no producers, so every loaded model saves.
//
// Render flags: bit 0 casts shadows, bit 2 drawn without depth test, bit 3
// has opacity. A sort depth of the largest float takes the view depth of
// the model's position each frame.
//
// Not owned: producers, material group, materials, light set, bone set.
// Owned: atoms (which tell the device when they go), shader parameters and
// their combiners. Clones share the index producer, material group and
// light set, and clone their vertex source, materials and bone set with
// them; they start without combiners.
//
// Main thread only. Failures as above; patch_references throws
// ErrorWithCStack "[Torvan:CloneMapping] Reference patching failed." for a
// producer, material or bone set that was not cloned with the model.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <string_view>
#include <vector>

#include "render/custom_sp.h"
#include "render/material.h"
#include "render/render_atom.h"
#include "render/shader_parameter_source.h"
#include "scene/renderable_object_3d.h"
#include "script/class.h"

namespace kvr {

class Bones;
class LightSet;
class MaterialGroup;
class RenderTemplate;

namespace script {
class ScriptVector;
}  // namespace script

class Model : public Class<Model, RenderableObject3D, MaterialUser> {
public:
    static constexpr std::uint32_t class_id = 0x62212d88;
    static constexpr bool archived = true;
    static constexpr std::string_view script_name = "Model";
    // RenderableObject3D's members, then the five of model_members.cpp.
    static void register_members(script::MemberSet& set);

    static constexpr std::uint32_t format_word = 0x04ab1941;
    static constexpr float view_sort_depth = std::numeric_limits<float>::max();
    static constexpr std::uint32_t flag_cast_shadows = 1;
    static constexpr std::uint32_t flag_no_depth = 4;
    static constexpr std::uint32_t flag_has_opacity = 8;

    class ShaderParameters;

    Model();
    // The node's copy, then copy_model_part.
    Model(const Model& other);
    Model& operator=(const Model&) = delete;
    ~Model() override;

    // Atoms, material indices, material group, materials, light set, render
    // flags, bounding volume, bone set, always-render and sort depth; one
    // fresh shader-parameters entry per group (finish_clone connects them).
    void copy_model_part(const Model& source);

    // Persistence and cloning.
    void load(Archive& archive, ReferenceMap& references) override;
    void save(Archive& archive, ReferenceMap& references) const override;
    void finish_load() override;
    void add_clone_dependencies(CloneSet& set) override;
    Clonable* clone() const override { return new Model(*this); }
    void patch_references(CloneMapping& mapping) override;
    void finish_clone() override;
    const BoundingVolume& bounding_volume() const override { return bounding_volume_; }

    // Drawing.
    void render(RenderDevice* device) override;
    // The shader atoms with the template entry `shader`.
    virtual void render_with_shader(RenderDevice* device, const RenderTemplate* shader);
    // The visible flag, the camera's frustum and the published occluders;
    // always true for a model that draws always or whose culling group
    // tests it (skip_view_test).
    bool is_visible() const;
    void resolve_render_templates();
    void rebuild_shader_atoms();
    // Before the first draw, for a model whose vertex source is a texture
    // coordinate mapping producer (uv_scale_offset_base.h); nothing for
    // another. Gives the producer one atlas mapping per group's index range
    // (replacing earlier ones) and, unless keep_materials, merges the groups
    // whose materials draw alike (not unique; the same textures, regions of
    // one atlas page counting as the same; the same chosen template) and
    // whose bone palettes are equal into one group each, whose indices are
    // those of its groups one after another. The indices must still be in
    // the index producer's topology: otherwise the groups are only mapped.
    void optimize_render_groups(bool keep_materials);

    // Groups.
    // What tools that build a model file use: the groups, each with its
    // index into the material group (which may be null), connected as a load
    // connects them; throws as finish_load for an index outside the group.
    // The caller gives one index per atom; the atoms' producers are kept.
    void set_groups(const std::vector<IndexedRenderAtom>& atoms, MaterialGroup* group,
                    const std::vector<std::int32_t>& material_indices);
    // The caller gives as many materials as atoms.
    void set_render_groups(const std::vector<IndexedRenderAtom>& atoms,
                           const std::vector<Material*>& materials);
    // MaterialUser: the groups' materials; refresh after they were replaced.
    std::vector<Material*>& material_list() override { return materials_; }
    const std::vector<Material*>& materials() const { return materials_; }
    void refresh_materials() override;
    // The entries of the groups whose material has that name (0: every
    // group), in group order.
    std::vector<ShaderParameters*> find_shader_parameters(script::idstring material_name);
    // The atom of the first group of that material, or null.
    IndexedRenderAtom* find_atom(script::idstring material_name);

    // Per-group overrides (the material is named; 0 selects every group).
    void add_custom_sp(CustomSP* source, script::idstring material_name);
    void remove_custom_sp(CustomSP* source, script::idstring material_name);
    void set_render_template(script::idstring template_id, script::idstring material_name);
    // The first group's override when set or when override_only; else its
    // material's template id. 0 for a material no group uses.
    script::idstring render_template(script::idstring material_name, bool override_only);

    // Mesh queries.
    std::int32_t vertex_count() const;
    std::int32_t triangle_count() const;
    void compute_bounding_volume(BoundingVolume& out) const;
    script::idstring atom_debug_name(const Material* material) const;

    // Accessors.
    void set_light_set(LightSet* set) { light_set_ = set; }
    LightSet* light_set() const { return light_set_; }
    void set_render_flags(std::uint32_t flags) { render_flags_ = flags; }
    std::uint32_t render_flags() const { return render_flags_; }
    void set_sort_depth(float depth) { sort_depth_ = depth; }
    float sort_depth() const { return sort_depth_; }
    void set_always_render(bool on) { always_render_ = on; }
    // Set when a culling group takes the model: its records test it.
    void set_skip_view_test(bool on) { skip_view_test_ = on; }
    bool skip_view_test() const { return skip_view_test_; }
    bool always_render() const { return always_render_; }
    void set_bounding_volume(const BoundingVolume& volume) { bounding_volume_ = volume; }
    void set_material_group(MaterialGroup* group) { material_group_ = group; }
    MaterialGroup* material_group() const { return material_group_; }
    void set_bones(Bones* bones) { bones_ = bones; }
    Bones* bones() const { return bones_; }

    std::size_t group_count() const { return atoms_.size(); }
    const std::vector<IndexedRenderAtom>& atoms() const { return atoms_; }
    std::vector<IndexedRenderAtom>& mutable_atoms() { return atoms_; }
    const std::vector<IndexedRenderAtom>& shader_atoms() const { return shader_atoms_; }
    const std::vector<std::int32_t>& material_indices() const { return material_indices_; }
    ShaderParameters& shader_parameters(std::size_t group) { return *parameters_[group]; }

    // Scripts.
    bool has_bones() const { return bones_ != nullptr; }
    bool has_opacity() const { return (render_flags_ & flag_has_opacity) != 0; }
    bool cast_shadows() const { return (render_flags_ & flag_cast_shadows) != 0; }
    script::ScriptVector* materials_vector() const;
    script::ScriptVector* ambient_cube_vector() const;

private:
    // Group i's entry serves group i, material i and atom i.
    void connect_group(std::size_t group);
    // Materials from the material group by index, then every group.
    void connect_materials();
    float view_depth() const;
    void fresh_parameters(std::size_t count);

    float sort_depth_ = view_sort_depth;
    std::vector<IndexedRenderAtom> atoms_;
    std::vector<IndexedRenderAtom> shader_atoms_;
    std::vector<std::int32_t> material_indices_;
    MaterialGroup* material_group_ = nullptr;
    std::vector<Material*> materials_;
    LightSet* light_set_ = nullptr;
    bool always_render_ = false;
    bool skip_view_test_ = false;
    // By pointer, so that the atoms' pointers hold while the list changes.
    std::vector<std::unique_ptr<ShaderParameters>> parameters_;
    Bones* bones_ = nullptr;
    std::uint32_t render_flags_ = 0;
    BoundingVolume bounding_volume_;
    std::uint32_t registry_version_ = 0;
    // The templates were resolved at least once (a registry may be at
    // version 0 when the model first draws).
    bool resolved_ = false;
};

// What the device asks of one group.
class Model::ShaderParameters : public Material::Shader, public MatrixBlendingSP, public BoundingVolumeSP {
public:
    explicit ShaderParameters(Model* owner) : model(owner) {}
    // The shader part and the fields; the copy has no combiner.
    ShaderParameters(const ShaderParameters& other);
    ShaderParameters& operator=(const ShaderParameters&) = delete;
    ~ShaderParameters() override;

    MatrixBlendingSP* matrix_blending_sp() override { return this; }
    BoundingVolumeSP* bounding_volume_sp() override { return this; }
    // The combiner, else the material's override block, else the material.
    CustomSP* parameter_block() override;

    std::int32_t depth_mode() override;
    script::idstring render_template() override;
    const Matrix4& world_matrix() override;
    const Matrix4& view_matrix() override;
    const Matrix4& proj_matrix() override;
    const LightList& lights() override;
    const LightDescription* light_at(std::int32_t index, bool second_list) override;
    // Without a lighting environment, six white colours.
    const float* ambient_cube() override;
    // The group's palette; empty without a bone set.
    const std::vector<const Matrix4*>& bone_matrices() override;
    const BoundingVolume& bounding_volume() override;

    Model* model;
    std::int32_t group = 0;
    std::unique_ptr<CustomSPCombiner> combiner;
    script::idstring template_override;

private:
    std::vector<LightDescription> descriptions_;
    LightList lights_;
};

}  // namespace kvr
