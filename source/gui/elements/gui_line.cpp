#include "gui/elements/gui_line.h"

#include <cmath>
#include <vector>

#include "gui/framework/movie_definition.h"
#include "script/libraries/script_vector.h"
#include "script/member_binding.h"
#include "script/member_conversion.h"

namespace kvr::gui {

Line::Line(const LineDefinition& definition, script::idstring type, NamespaceElement* parent,
           script::idstring name)
    : Class(type, parent, &rect_, name) {
    attach_below(parent);
    apply_definition(definition);
    set_to(definition.to);
    set_line_width(definition.line_width);
}

void Line::set_to(const Vector3& to) {
    to_ = to;
    update_geometry();
}

void Line::set_line_width(float width) {
    line_width_ = width;
    update_geometry();
}

void Line::update_geometry() {
    const Vector3 from = position();
    const float dx = to_.x - from.x;
    const float dy = to_.y - from.y;
    // hypot: the squares of far targets pass the largest float.
    set_size({std::hypot(dx, dy), line_width_});
    set_align({0.0f, 0.0f});
    set_rotation_radians(std::atan2(dy, dx));
}

void Line::update() {
    const Vector3 at = position();
    if (at.x != last_position_.x || at.y != last_position_.y || at.z != last_position_.z) {
        update_geometry();
        last_position_ = at;
    }
    Object::update();
}

void Line::register_members(script::MemberSet& set) {
    Object::register_members(set);
    set.add({"set_to", "(point) the line's end, in its parent's units (it starts at its position)"},
            &Line::set_to);
    set.add({"set_line_width", "(width) the line's thickness, in its parent's units"}, &Line::set_line_width);
}

Object* LineDefinition::create(script::idstring definition, NamespaceElement* parent,
                               script::idstring instance) {
    return new Line(*this, definition, parent, instance);
}

Polyline::Polyline(const PolylineDefinition& definition, script::idstring type, NamespaceElement* parent,
                   script::idstring name)
    : Class(type, parent, &polyline_, name) {
    attach_below(parent);
    apply_definition(definition);
    polyline_.points = definition.points;
    polyline_.closed = definition.closed;
    polyline_.invalidate();
    set_line_width(definition.line_width);
}

void Polyline::set_points(const script::ScriptVector* points, bool closed) {
    std::vector<Vector2> made;
    if (points != nullptr) {
        made.reserve(points->elements().size());
        // Converted first: a value that is no vector leaves the points as they were.
        for (const script::ScriptValue& value : points->elements()) {
            const Vector3 point = kvr::script::detail::Param<kvr::Vector3>::get(value);
            made.emplace_back(point.x, point.y);
        }
    }
    polyline_.points = std::move(made);
    polyline_.closed = closed;
    polyline_.invalidate();
}

void Polyline::set_line_width(float width) {
    polyline_.line_width = width;
    polyline_.invalidate();
}

void Polyline::register_members(script::MemberSet& set) {
    Object::register_members(set);
    set.add({"set_points",
             "(points, closed) the polyline's points (a vector of vectors), joined back to the first when "
             "closed"},
            &Polyline::set_points);
    set.add({"set_line_width", "(width) the polyline's thickness, in its parent's units"},
            &Polyline::set_line_width);
}

Object* PolylineDefinition::create(script::idstring definition, NamespaceElement* parent,
                                   script::idstring instance) {
    return new Polyline(*this, definition, parent, instance);
}

}  // namespace kvr::gui
