// What the workspace drawables share about their one atom: its set-up, its
// render template (looked up by name, and again when the render system's
// templates change) and the producer that lets the owner write the
// vertices.
//
// A template name the render system lacks leaves the atom without a
// template, and the device draws nothing for it. Main thread only; nothing
// here throws.
#pragma once

#include <cstdint>
#include <string_view>

#include "gui/framework/workspace.h"
#include "render/geometry_producer.h"
#include "render/render_atom.h"
#include "render/vertex_streams.h"

namespace kvr {

class RenderTemplate;

// An atom's render template: the name last asked for and the render
// system's generation it was looked up in.
struct WorkspaceTemplate {
    // Stores the name and looks it up (null when the render system has none).
    void set(RenderAtom& atom, script::idstring template_name);
    // Sets only the atom's template; the stored name stays.
    static void choose(RenderAtom& atom, script::idstring template_name);
    // Looks the stored name up again when the render system's templates
    // changed since.
    void refresh(RenderAtom& atom);

    script::idstring name;
    std::uint32_t version = 0;
};

// Sets up a workspace object's atom: triangle list, layer 2, the object's
// shader parameters and the producer as the only geometry.
void set_up_workspace_atom(RenderAtom& atom, WorkspaceObject& owner, GeometryProducer& producer,
                           std::string_view tag);

// A workspace object's own producer: a dynamic buffer (storage kind 2) of
// three vertices for each primitive of the owner's atom, written whole by
// the owner whatever range the device asks for.
template <class Owner>
class WorkspaceProducer : public GeometryProducer {
public:
    explicit WorkspaceProducer(Owner* owner) : owner_(owner) {}
    std::int32_t storage_kind() const override { return 2; }
    void vertex_layout(VertexLayout& layout, std::int32_t& vertex_count) override {
        owner_->vertex_layout(layout);
        vertex_count = 3 * owner_->atom().primitive_count;
    }
    void write_vertices(void* destination, std::int32_t, std::int32_t) override {
        owner_->write_vertices(destination);
    }

private:
    Owner* owner_;
};

}  // namespace kvr
