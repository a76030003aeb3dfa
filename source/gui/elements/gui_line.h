// Lines and polylines of movies. A line is a workspace rectangle stretched
// from the element's position to its target point and turned toward it,
// its thickness on one side (alignment 0, 0); it follows moves of its own
// position at the next update, while a new target or width takes effect at
// once. A polyline hands its points, closed flag and width to a workspace
// polyline, which keeps them.
//
// Scripts see "<Line>" and "<Polyline>", each also a GUI object. Main
// thread only; set_points stops with the conversion's script error for an
// element that is no vector, the points unchanged.
#pragma once

#include <cstdint>

#include "gui/framework/gui_object.h"
#include "gui/framework/workspace_shapes.h"

namespace kvr::script {
class ScriptVector;
}

namespace kvr::gui {

class LineDefinition;
class PolylineDefinition;

class Line : public Class<Line, Object> {
public:
    static constexpr std::uint32_t class_id = 0x3edc51f3;
    static constexpr std::string_view script_name = "Line";
    static void register_members(script::MemberSet& set);

    Line(const LineDefinition& definition, script::idstring type, NamespaceElement* parent,
         script::idstring name);
    ~Line() override { retire(); }

    void set_to(const Vector3& to);
    void set_line_width(float width);
    // Size, alignment and rotation from the position to the target.
    void update_geometry();
    void update() override;

    const Vector3& to() const { return to_; }
    float line_width() const { return line_width_; }

private:
    Vector3 last_position_;
    WorkspaceRect rect_{{1.0f, 1.0f}, {0.0f, 0.0f, 0.0f, 1.0f}};
    Vector3 to_;
    float line_width_ = 0.1f;
};

class Polyline : public Class<Polyline, Object> {
public:
    static constexpr std::uint32_t class_id = 0xf8fb02b8;
    static constexpr std::string_view script_name = "Polyline";
    static void register_members(script::MemberSet& set);

    Polyline(const PolylineDefinition& definition, script::idstring type, NamespaceElement* parent,
             script::idstring name);
    ~Polyline() override { retire(); }

    void set_points(const script::ScriptVector* points, bool closed);
    void set_line_width(float width);

    WorkspacePolyline& polyline() { return polyline_; }

private:
    WorkspacePolyline polyline_{{1.0f, 1.0f}, {0.0f, 0.0f, 0.0f, 1.0f}};
};

}  // namespace kvr::gui
