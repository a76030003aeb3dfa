// Layouts: invisible elements that keep objects placed relative to the size
// of the layout's parent object (1 by 1 for a layout directly in a movie).
// Each rule gives an object's position, size and scale as a linear function
// of the parent's size; while the layout is shown, a change of that size
// (and every showing) places the named objects again and emits "resized".
//
// Scripts see "<Layout>" with the members of a GUI object. Main thread
// only; rules naming nothing are skipped.
#pragma once

#include <cstdint>

#include "gui/framework/gui_object.h"
#include "gui/framework/workspace.h"

namespace kvr::gui {

class LayoutDefinition;

class Layout : public Class<Layout, Object> {
public:
    static constexpr std::uint32_t class_id = 0xc6130fec;
    static constexpr std::string_view script_name = "Layout";
    static void register_members(script::MemberSet& set);

    Layout(const LayoutDefinition& definition, script::idstring type, NamespaceElement* parent,
           script::idstring name);
    ~Layout() override { retire(); }

    void update() override;
    // Shown again, it places its objects at once.
    void show() override;

private:
    EmptyWorkspaceObject group_;
    const LayoutDefinition* definition_;
    Vector2 last_size_{-1.0f, -1.0f};
};

}  // namespace kvr::gui
