// Body descriptions: what a scene model or a level says about its physical
// objects (`body`, `phantom`, `bodies` and `collidable_group` elements),
// read once and made into any number of identical bodies and phantoms.
//
// A description holds the body's template, the collision shapes built from
// the named scene objects (shape_builders.cpp), their summed mass
// properties, the object the body drives (the root object, the first shape's
// object) and the frame M the shapes were built in (the root's world matrix
// at reading time). Every object made from a description shares its shapes:
// the first collision_shape() of a description with several shapes puts
// them into one list shape for good.
//
// Shape elements: `collision_type` or `type` ("none", "sphere",
// "box_in_sphere", "box", "convex", "mesh_mopp", "capsule"; `type` wins),
// `mass`, `material`, `shell`, `name` (a trailing "*" selects every object
// whose name starts with the rest, in name order), `padding`, `welded`.
// Masses come from the shape's volume and its material's density where that
// gives at least 0.001, else from `mass`.
//
// Failures: a `body` or `phantom` element with a shape that names no object
// is dropped whole, a group member that names none is skipped, a word that
// is no shape kind leaves the kind; each is said with its file and line. A
// shape kind on an object that is not a model, or a shape that cannot be
// built, adds nothing, unreported. A body that cannot be made (create) is
// null, said once with the element's file and line and the body's error.
// The set must outlive every object made from it. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "physics/body_template.h"
#include "physics/mass_properties.h"
#include "utility/math/math_types.h"
#include "utility/text/idstring.h"
#include "xml/data_mistakes.h"

namespace kvr {

namespace rigid_body {
class RigidBody;
class Shape;
}  // namespace rigid_body

class LineObject3D;
class Object3D;
class Physic;
class XMLNode;

enum ShapeKind : std::int32_t {
    shape_none = 0,
    shape_sphere = 1,
    shape_box = 2,
    shape_convex = 3,
    shape_mesh_mopp = 4,
    shape_capsule = 5,
};

struct ShapeParameters {
    std::int32_t kind = shape_none;
    float mass = 1.0f;
    std::int32_t material = 0;
    float shell = 0.0f;
    script::idstring name;
    float padding = 0.0f;
    bool welded = false;

    // Absent keys leave the fields alone; a word that is no shape kind and
    // an unknown material are said (file and line), the material only
    // unless the node's template keys said it already.
    void read(const XMLNode& node, bool material_said = false);
};

// A built shape and the matrix (engine units) that places it in the
// description's frame; shape null when nothing could be built.
struct BuiltShape {
    rigid_body::Shape* shape = nullptr;
    Matrix4 placement;
};

class BodyDescription {
public:
    using ObjectTable = std::map<script::idstring, Object3D*>;

    explicit BodyDescription(const std::string* set_name);
    ~BodyDescription();
    BodyDescription(const BodyDescription&) = delete;
    BodyDescription& operator=(const BodyDescription&) = delete;

    // One `body` or `phantom` element; false when a shape names no object.
    bool read(const XMLNode& node, const ObjectTable& objects);
    // The shape and mass that one scene object contributes.
    void add_object_shape(Object3D& object, const ShapeParameters& parameters);
    // A new Body, or Phantom for a phantom description, for the object
    // (null: the root object); not yet in a world. The caller owns it; null
    // when it cannot be made (said).
    std::unique_ptr<Physic> create(Object3D* object = nullptr) const;
    // Null without shapes; several become one shared list shape.
    rigid_body::Shape* collision_shape() const;
    // Every shape as lines, placed by the matrix (engine units).
    void draw(const Matrix4& matrix, LineObject3D& lines, std::uint32_t colour) const;

    script::idstring name() const { return template_.name; }
    void set_name(script::idstring name) { template_.name = name; }
    bool is_phantom() const { return phantom_; }
    // The element it was read from (read sets it; a group sets its members').
    const DataPlace& place() const { return place_; }
    void set_place(DataPlace place) { place_ = std::move(place); }
    const BodyTemplate& body_template() const { return template_; }
    BodyTemplate& body_template() { return template_; }
    const MassProperties& mass_properties() const { return mass_; }
    Object3D* root_object() const { return root_; }
    const Matrix4& frame() const { return frame_; }
    const std::vector<rigid_body::Shape*>& shapes() const { return shapes_; }

    // The builders (shape_builders.cpp); r is the convex radius in metres,
    // R the object's matrix in the description's frame.
    static BuiltShape make_sphere(Object3D& object, const Matrix4& R, float r);
    static BuiltShape make_box(Object3D& object, const Matrix4& R, float r);
    static BuiltShape make_capsule(Object3D& object, const Matrix4& R, float r);
    static BuiltShape make_convex(Object3D& object, const Matrix4& R, float r);
    static BuiltShape make_mesh_mopp(Object3D& object, const Matrix4& R, float r, bool welded,
                                     const std::string& set_name);
    // The shape itself when it sits at the origin unturned (a sphere may
    // turn), else a transform shape around it; takes over the reference.
    static rigid_body::Shape* place_shape(rigid_body::Shape* shape, const Matrix4& placement);

private:
    void build_shape(Object3D& object, const ShapeParameters& parameters, float density);

    mutable std::vector<rigid_body::Shape*> shapes_;
    MassProperties mass_;
    Matrix4 frame_;
    Matrix4 inverse_frame_;
    Object3D* root_ = nullptr;
    bool phantom_ = false;
    BodyTemplate template_;
    const std::string* set_name_;
    // The element it was read from, for the errors of the bodies made.
    DataPlace place_;
};

class BodyDescriptionSet {
public:
    BodyDescriptionSet() = default;
    ~BodyDescriptionSet();
    BodyDescriptionSet(const BodyDescriptionSet&) = delete;
    BodyDescriptionSet& operator=(const BodyDescriptionSet&) = delete;

    // Reads one element; answers the number of descriptions before it
    // (the index of the first one it added).
    std::int32_t load_element(const XMLNode& node, const BodyDescription::ObjectTable& objects);
    // Takes ownership; numbers bodies and phantoms apart.
    void add(std::unique_ptr<BodyDescription> description);
    // -1 for "@world", the body number, else -2.
    std::int32_t body_index(script::idstring name) const;
    // The phantom number, else -2.
    std::int32_t phantom_index(script::idstring name) const;

    std::size_t size() const { return descriptions_.size(); }
    BodyDescription& operator[](std::size_t i) const { return *descriptions_[i]; }
    const std::string& name() const { return name_; }
    // The owner's file, which names the mesh shape cache's files.
    void set_name(const std::string& name) { name_ = name; }

private:
    std::vector<std::unique_ptr<BodyDescription>> read_group(const XMLNode& node,
                                                             const BodyDescription::ObjectTable& objects);

    std::vector<std::unique_ptr<BodyDescription>> descriptions_;
    std::map<script::idstring, std::int32_t> body_numbers_;
    std::map<script::idstring, std::int32_t> phantom_numbers_;
    std::int32_t body_count_ = 0;
    std::int32_t phantom_count_ = 0;
    std::string name_;
};

// Debug lines of a kit shape tree placed by the matrix (engine units).
void draw_shape(const rigid_body::Shape& shape, const Matrix4& matrix, LineObject3D& lines, std::uint32_t colour);

// The swept form of a shape for a fast body; the shape itself for kinds that
// do not sweep. Bullet sweeps the body rather than its shape, so every kind
// answers the shape itself and the body is made swept (RigidBody::set_swept).
rigid_body::Shape* make_swept_shape(rigid_body::Shape* shape, rigid_body::RigidBody& body, float speed);

}  // namespace kvr
