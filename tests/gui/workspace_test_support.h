// What workspace objects handed to the frame-log device: the draws of one
// scene and the vertices their producers wrote.
#pragma once

#include <cstring>
#include <vector>

#include "gui/framework/workspace.h"
#include "render/d3d9/d3d_render_device.h"
#include "render/vertex_streams.h"

namespace kvr::test {

// Updates the workspace's tree, draws the objects in one scene and answers
// the draws that scene logged.
inline std::vector<wd3d::FrameEvent> draw_workspace(wd3d::D3DRenderDevice& device, Workspace& workspace,
                                                    const std::vector<WorkspaceObject*>& objects) {
    workspace.apply_animation_recursive();
    const std::size_t before = device.frame_log().draws().size();
    device.begin_scene();
    for (WorkspaceObject* object : objects) object->render(&device);
    device.end_scene();
    std::vector<wd3d::FrameEvent> draws;
    const std::vector<const wd3d::FrameEvent*> logged = device.frame_log().draws();
    for (std::size_t i = before; i < logged.size(); ++i) draws.push_back(*logged[i]);
    return draws;
}

// The producer's vertices as the device keeps them; none when it has no
// copy or its layout is not the size of Vertex.
template <class Vertex>
std::vector<Vertex> uploaded_vertices(const wd3d::D3DRenderDevice& device, const GeometryProducer& producer) {
    const wd3d::VertexCopy* copy = device.vertex_copy(&producer);
    if (copy == nullptr || layout_size(copy->layout) != sizeof(Vertex)) return {};
    std::vector<Vertex> vertices(copy->bytes.size() / sizeof(Vertex));
    std::memcpy(vertices.data(), copy->bytes.data(), vertices.size() * sizeof(Vertex));
    return vertices;
}

}  // namespace kvr::test
