// Drawers of mass units: each turns the entries it is handed in one frame
// into indexed atoms, one for as many as 16-bit indices reach.
//
// A drawn type (drawn_unit_type.h) owns its drawers in the order of its
// "drawers" element, nearest band first. Every frame it clears a drawer's
// `units`, appends the entries that the drawer shows (not owned; they stay
// valid until the type's next update) and calls render. It acquires and
// releases the drawers' resources with the type's textures, and before
// promoting a billboarded entry it lets the first drawer turn the entry the
// way its picture showed it (face_camera).
//
// ModelDrawer draws every unit as a world-space copy of one object of the
// type's scene model. Set up before its first render with units, it spawns
// one unit of the type through the World, takes it out of the unit manager's lists
// (neither updated nor enumerated) and copies the object's vertices and
// indices once; each frame it writes one transformed copy per unit. A type
// whose model lacks the object, or a spawn that yields no unit, leaves the
// drawer drawing nothing (until its resources are released and it tries
// again). The copies go in batches, each a model instance group of its own
// holding as many as its 16-bit indices reach.
//
// TransformSP3D is the transform of atoms whose vertices are already in
// world space: identity world matrix, the environment camera's view and
// projection.
//
// Main thread only, inside the world's drawing pass.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "game/world/mass_units/mass_unit_bands.h"
#include "render/renderable.h"
#include "render/shader_parameter_source.h"
#include "script/checked.h"
#include "script/making.h"

namespace kvr {

class Model;
class ModelInstanceGroup;
class Unit;
class XMLNode;

class TransformSP3D : public TransformSP {
public:
    const Matrix4& world_matrix() override { return Matrix4::identity(); }
    // The identity without an environment camera.
    const Matrix4& view_matrix() override;
    const Matrix4& proj_matrix() override;
};

}  // namespace kvr

namespace kvr::mass_units {

class Drawer : public Renderable {
public:
    // Reads "draw_on_unit", "start_draw", "full_draw", "max_distance" and
    // "fade_in_at" (which defaults to the max_distance just read).
    virtual void load(const XMLNode& element);
    virtual void acquire_resources() = 0;
    virtual void release_resources() = 0;
    // Turns the entry the way this drawer last showed it.
    virtual void face_camera(MassUnitEntry& entry) = 0;
    virtual float radius() const = 0;
    virtual const Vector3& offset() const = 0;
    // Whether the drawer must be readied before it can show units, and the
    // readying, which may run scripts (the drawn type does it before any
    // drawer's list is filled: render runs none).
    virtual bool needs_set_up() const { return false; }
    virtual void set_up() {}

    std::vector<MassUnitEntry*> units;
    bool draw_on_unit = false;
    float start_draw = 1000.0f;
    float full_draw = 1100.0f;
    float max_distance = 1e20f;
    float fade_in_at = 1e20f;
};

class ModelDrawer final : public Drawer {
public:
    explicit ModelDrawer(idstring type_name);
    ~ModelDrawer() override;
    ModelDrawer(const ModelDrawer&) = delete;
    ModelDrawer& operator=(const ModelDrawer&) = delete;

    // Drawer::load, then "object": the name of the scene model's object.
    void load(const XMLNode& element) override;
    // Everything is set up before the first render with units.
    void acquire_resources() override {}
    // Deletes the template unit through the World and drops the copied
    // model; nothing when not prepared.
    void release_resources() override;
    void face_camera(MassUnitEntry&) override {}
    float radius() const override { return radius_; }
    const Vector3& offset() const override { return offset_; }
    // Not prepared, or its source unit went: it spawns one (its scripts run).
    bool needs_set_up() const override;
    void set_up() override;
    // Nothing until set up.
    void render(RenderDevice* device) override;

    bool prepared() const { return prepared_; }
    idstring object_name() const { return object_name_; }
    const Unit* template_unit() const { return template_unit_.get(); }
    // That of a batch; null until prepared, when the object was not found
    // and past the batches made.
    const ModelInstanceGroup* group(std::size_t batch = 0) const {
        return batch < batches_.size() ? batches_[batch]->group.get() : nullptr;
    }
    // Batches made so far: they stay for later frames.
    std::size_t batch_count() const { return batches_.size(); }

private:
    // One world matrix per unit of the batch, its group's only source.
    struct Batch {
        std::vector<Matrix4> matrices;
        std::unique_ptr<ModelInstanceGroup> group;
    };

    // Spawns the source unit; nothing while its making runs already.
    void prepare();
    void add_batch();

    idstring type_name_;
    idstring object_name_;
    bool prepared_ = false;
    script::MakingFlag preparing_;
    // An ordinary unit, which a script that kept its value may delete; its
    // model's copies go with it (render).
    script::Checked<Unit> template_unit_;
    Model* model_ = nullptr;
    std::vector<std::unique_ptr<Batch>> batches_;
    float radius_ = 100.0f;
    Vector3 offset_;
};

// The horizontal-plane direction from `from` towards `to`, of unit length;
// zero below 0.0001.
Vector3 horizontal_direction(const Vector3& from, const Vector3& to);
// The vector of unit length; zero below 0.0001.
Vector3 unit_or_zero(const Vector3& v);

}  // namespace kvr::mass_units
