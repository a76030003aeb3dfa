#include "physics/body_description.h"

#include <cmath>
#include <string>
#include <string_view>

#include "physics/body_template_database.h"
#include "physics/physic.h"
#include "physics/physics_units.h"
#include "platform/rigid_body/kit_shapes.h"
#include "render/model/model.h"
#include "scene/object_3d.h"
#include "scene/scene_handlers.h"
#include "script/interned_name.h"
#include "utility/system/error.h"
#include "utility/text/name_pattern.h"
#include "xml/data_mistakes.h"
#include "xml/finite_attributes.h"
#include "xml/xml_node.h"

namespace kvr {

using script::idstring;
using script::interned;

namespace {

constexpr std::string_view shape_words[] = {"none", "sphere", "box_in_sphere", "box", "convex", "mesh_mopp",
                                             "capsule"};
constexpr std::int32_t shape_values[] = {shape_none,   shape_sphere,    shape_sphere, shape_box,
                                         shape_convex, shape_mesh_mopp, shape_capsule};

bool shape_kind_of(const std::string* word, std::int32_t& kind) {
    if (word == nullptr) return false;
    for (std::size_t i = 0; i < std::size(shape_words); ++i) {
        if (*word == shape_words[i]) {
            kind = shape_values[i];
            return true;
        }
    }
    return false;
}

// Reads one of the two kind keys; a word that is no kind leaves the kind
// and is said.
void read_shape_kind(const XMLNode& node, idstring key, std::int32_t& kind) {
    const std::string* word = node.find_parameter(key, nullptr);
    if (word == nullptr || shape_kind_of(word, kind)) return;
    std::string kept;
    for (std::size_t i = 0; i < std::size(shape_words); ++i) {
        if (shape_values[i] == kind && kept.empty()) kept = shape_words[i];
    }
    const std::vector<std::string_view> known(std::begin(shape_words), std::end(shape_words));
    warn_data_value(
        "BodyDescription", node, key,
        "is no shape kind (none, sphere, box_in_sphere, box, convex, mesh_mopp, capsule); the kind "
        "stays \"" +
            kept + "\"",
        known);
}

BodyTemplateDatabase& template_database() {
    BodyTemplateDatabase* found = BodyTemplateDatabase::instance();
    if (found == nullptr) throw ErrorWithCStack("[BodyDescription] No body-template database");
    return *found;
}

bool finite_inverse(const Matrix4& inverse) {
    for (const auto& row : inverse.m) {
        for (int c = 0; c < 3; ++c) {
            if (!std::isfinite(row[c])) return false;
        }
    }
    return true;
}

// A template's keys of the element; what they refuse (a slot mask the
// data cannot hold) is said with the element.
void read_template(BodyTemplate& record, const XMLNode& node) {
    try {
        record.read(node);
    } catch (const ErrorWithCStack& error) {
        throw ErrorWithCStack(error.what() + data_origin(data_element_place(node)));
    }
}

bool is_ancestor(const Object3D* ancestor, const Object3D& object) {
    for (const Object3D* p = object.parent(); p != nullptr; p = p->parent()) {
        if (p == ancestor) return true;
    }
    return false;
}

bool is_shadow_caster(const Object3D& object) {
    const auto& kind = scene_handlers().shadow_caster_kind;
    return kind != nullptr && kind->includes(&object);
}

// The objects a shape element names: "prefix*" every object whose name
// starts with the prefix, in the table's order; else the one of that name.
std::vector<Object3D*> find_objects(idstring name, const BodyDescription::ObjectTable& objects) {
    std::vector<Object3D*> found;
    collect_by_name_pattern(objects, name, found);
    return found;
}

// A shape element whose name selects no object: said, with what it costs.
void warn_no_object(const XMLNode& shape, const BodyDescription::ObjectTable& objects,
                    std::string_view lost) {
    std::vector<std::string_view> known;
    known.reserve(objects.size());
    for (const auto& [name, object] : objects) known.push_back(name.text());
    const std::string& name = shape.parameter("name");
    // A pattern is compared by its prefix: "wal*" is near "wall".
    if (!name.empty() && name.back() == '*') {
        warn_data_value("BodyDescription", shape, interned<"name">(),
                        "names no scene object; " + std::string(lost));
        return;
    }
    warn_data_value("BodyDescription", shape, interned<"name">(),
                    "names no scene object; " + std::string(lost), known);
}

}  // namespace

void ShapeParameters::read(const XMLNode& node, bool material_said) {
    read_shape_kind(node, interned<"collision_type">(), kind);
    read_shape_kind(node, interned<"type">(), kind);
    read_finite_float(node, mass, interned<"mass">(), "BodyDescription");
    if (node.has_parameter_id(interned<"material">())) {
        mass = 0.0f;
        material = material_said ? template_database().material_index(node.parameter("material"))
                                 : template_database().material_named_by(node);
    }
    read_finite_float(node, shell, interned<"shell">(), "BodyDescription");
    node.read_id(name, interned<"name">());
    read_finite_float(node, padding, interned<"padding">(), "BodyDescription");
    node.read_bool(welded, interned<"welded">());
}

BodyDescription::BodyDescription(const std::string* set_name) : set_name_(set_name) {}

BodyDescription::~BodyDescription() {
    for (rigid_body::Shape* shape : shapes_) rigid_body::release(shape);
}

bool BodyDescription::read(const XMLNode& node, const ObjectTable& objects) {
    place_ = data_element_place(node);
    if (node.name_id() == interned<"phantom">()) phantom_ = true;
    read_template(template_, node);
    template_.ray_types &= phantom_ ? ~1u : ~2u;
    for (std::int32_t i = 0; i < node.num_children(); ++i) {
        const XMLNode* child = node.child(i);
        if (child == nullptr || child->kind() != XMLNode::element) continue;
        ShapeParameters parameters;
        parameters.material = template_.material;
        parameters.welded = template_.has(body_flags::welded);
        parameters.read(*child);
        const std::vector<Object3D*> found = find_objects(parameters.name, objects);
        if (found.empty()) {
            const std::string named = template_.name.empty() ? "" : " \"" + template_.name.text() + "\"";
            warn_no_object(*child, objects, "the " + node.name() + named + " is left out");
            return false;
        }
        for (Object3D* object : found) {
            if (!is_shadow_caster(*object)) add_object_shape(*object, parameters);
        }
    }
    return true;
}

void BodyDescription::add_object_shape(Object3D& object, const ShapeParameters& parameters) {
    if (root_ == nullptr) {
        root_ = &object;
        frame_ = object.world_transform();
        inverse_frame_ = frame_;
        inverse_frame_.invert();
        if (!finite_inverse(inverse_frame_)) {
            frame_ = Matrix4();
            inverse_frame_ = Matrix4();
        }
    } else if (!is_ancestor(root_, object) && object.parent() == nullptr && &object != root_ &&
               !is_ancestor(&object, *root_)) {
        // A loose object would not follow the body: it goes under the root,
        // where it is.
        const Matrix4 world = object.world_transform();
        object.set_parent(root_);
        object.update_world_transform();
        object.set_world_transform(world);
        object.update_world_transform();
    }
    const float density =
        parameters.material != 0 ? template_database().material_density(parameters.material) : 0.0f;
    build_shape(object, parameters, density);
}

void BodyDescription::build_shape(Object3D& object, const ShapeParameters& parameters, float density) {
    const float r = (template_database().collision_radius + parameters.padding) * physics_scale;
    const Matrix4 R = Matrix4::multiply(object.world_transform(), inverse_frame_);
    float m = parameters.mass;
    MassProperties added;
    if (parameters.kind == shape_none) {
        if (m < 0.001f) return;
        const Vector3 c = Vector3::transform(object.world_position(), inverse_frame_) * physics_scale;
        added.mass = m;
        added.center = {c.x, c.y, c.z, 0.0f};
        MassProperties::shift_inertia_from_centre(added.center, m, added.inertia);
    } else {
        if (parameters.kind < shape_sphere || parameters.kind > shape_capsule) return;
        if (!object.is_kind_of(Model::class_id)) return;
        BuiltShape built;
        switch (parameters.kind) {
            case shape_sphere: built = make_sphere(object, R, r); break;
            case shape_box: built = make_box(object, R, r); break;
            case shape_convex: built = make_convex(object, R, r); break;
            case shape_mesh_mopp:
                built = make_mesh_mopp(object, R, r, parameters.welded, set_name_ != nullptr ? *set_name_ : "");
                break;
            default: built = make_capsule(object, R, r); break;
        }
        if (built.shape == nullptr) return;
        rigid_body::Shape* placed = place_shape(built.shape, built.placement);
        shapes_.push_back(placed);
        MassProperties unit;
        MassProperties::of_shape(*placed, 1.0f, unit);
        const float v = unit.volume;
        const float a = v > 0.0f ? std::pow(v, 0.6666666865348816f) : 0.0f;
        // A weight past the largest float is not taken: a file's shell or
        // density near it would give the body endless mass.
        if (parameters.shell > 0.0f) {
            const float t = parameters.shell * density * a * 0.01f;
            if (t >= 0.001f && std::isfinite(t)) m = t;
        } else if (parameters.shell == 0.0f) {
            if (v * density >= 0.001f && std::isfinite(v * density)) m = v * density;
        }
        added = unit;
        MassProperties::scale(m, added);
    }
    if (m < 0.001f) return;
    std::vector<MassElement> elements(2);
    elements[0].properties = mass_;
    elements[1].properties = added;
    MassProperties::combine(elements, mass_);
}

std::unique_ptr<Physic> BodyDescription::create(Object3D* object) const {
    if (object == nullptr) object = root_;
    try {
        if (phantom_) return std::make_unique<Phantom>(*this, template_, object);
        return std::make_unique<Body>(*this, template_, object);
    } catch (const ErrorWithCStack& error) {
        // One body that cannot be made (a free body whose shapes add no
        // mass) is left out of its model, said once at its element with the
        // body's own words: the rest of the model, and the game, go on.
        std::string_view text = error.what();
        std::string_view component = "Body";
        if (text.starts_with('[')) {
            if (const auto end = text.find("] "); end != std::string_view::npos) {
                component = text.substr(1, end - 1);
                text.remove_prefix(end + 2);
            }
        }
        warn_data_place_once(component, place_, "is left out: " + std::string(text));
        return nullptr;
    }
}

rigid_body::Shape* BodyDescription::collision_shape() const {
    if (shapes_.empty()) return nullptr;
    if (shapes_.size() > 1) {
        rigid_body::Shape* list = rigid_body::ListShape::create(shapes_);
        if (list == nullptr) return shapes_.front();
        for (rigid_body::Shape* shape : shapes_) rigid_body::release(shape);
        shapes_.assign(1, list);
    }
    return shapes_.front();
}

void BodyDescription::draw(const Matrix4& matrix, LineObject3D& lines, std::uint32_t colour) const {
    Matrix4 frame = matrix;
    frame.orthonormalize();
    for (const rigid_body::Shape* shape : shapes_) draw_shape(*shape, frame, lines, colour);
}

BodyDescriptionSet::~BodyDescriptionSet() = default;

std::int32_t BodyDescriptionSet::load_element(const XMLNode& node, const BodyDescription::ObjectTable& objects) {
    const auto first = static_cast<std::int32_t>(descriptions_.size());
    const idstring tag = node.name_id();
    if (node.kind() != XMLNode::element) return first;
    if (tag == interned<"body">() || tag == interned<"phantom">()) {
        auto description = std::make_unique<BodyDescription>(&name_);
        if (description->read(node, objects)) {
            // The later one takes the name, as it always has; said at it.
            const auto& numbers = description->is_phantom() ? phantom_numbers_ : body_numbers_;
            if (!description->name().empty() && numbers.count(description->name()) != 0)
                warn_data_place("BodyDescription", data_element_place(node),
                                "is named twice; the name finds this later one");
            add(std::move(description));
        }
    } else if (tag == interned<"bodies">() || tag == interned<"collidable_group">()) {
        for (auto& description : read_group(node, objects)) add(std::move(description));
    }
    return first;
}

std::vector<std::unique_ptr<BodyDescription>> BodyDescriptionSet::read_group(
    const XMLNode& node, const BodyDescription::ObjectTable& objects) {
    std::vector<std::unique_ptr<BodyDescription>> made;
    BodyTemplate group;
    read_template(group, node);
    group.ray_types &= ~2u;
    for (std::int32_t i = 0; i < node.num_children(); ++i) {
        const XMLNode* child = node.child(i);
        if (child == nullptr || child->kind() != XMLNode::element) continue;
        BodyTemplate member = group;
        read_template(member, *child);
        ShapeParameters parameters;
        parameters.material = member.material;
        parameters.welded = member.has(body_flags::welded);
        parameters.read(*child, true);
        const std::vector<Object3D*> found = find_objects(parameters.name, objects);
        if (found.empty()) warn_no_object(*child, objects, "it adds no body");
        for (Object3D* object : found) {
            if (is_shadow_caster(*object)) continue;
            auto description = std::make_unique<BodyDescription>(&name_);
            description->set_place(data_element_place(*child));
            description->body_template() = member;
            description->set_name(object->name());
            description->add_object_shape(*object, parameters);
            made.push_back(std::move(description));
        }
    }
    return made;
}

void BodyDescriptionSet::add(std::unique_ptr<BodyDescription> description) {
    if (description->is_phantom()) {
        phantom_numbers_[description->name()] = phantom_count_++;
    } else {
        body_numbers_[description->name()] = body_count_++;
    }
    descriptions_.push_back(std::move(description));
}

std::int32_t BodyDescriptionSet::body_index(idstring name) const {
    if (name == interned<"@world">()) return -1;
    const auto found = body_numbers_.find(name);
    return found != body_numbers_.end() ? found->second : -2;
}

std::int32_t BodyDescriptionSet::phantom_index(idstring name) const {
    const auto found = phantom_numbers_.find(name);
    return found != phantom_numbers_.end() ? found->second : -2;
}

}  // namespace kvr
