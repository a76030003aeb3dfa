#include "render/render_atom.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/render_system.h"
#include "render/render_test_support.h"

namespace kvr {
namespace {

TEST(RenderAtom, CopiesEveryFieldAndTellsTheDeviceWhenItGoes) {
    RenderSystem system("");
    test::RecordingDevice device;
    system.set_device(&device);
    test::NumberedGeometry geometry(3);
    test::CountingIndices indices(3);
    std::string released;
    {
        IndexedRenderAtom atom;
        released = test::RecordingDevice::line("release_atom", &atom);
        EXPECT_EQ(atom.primitive_kind, primitive_triangle_list);
        atom.render_layer = 2;
        atom.sort_depth = 4.5f;
        atom.geometry.push_back(&geometry);
        atom.first_vertex = 3;
        atom.primitive_count = 1;
        atom.tag = script::idstring("crate");
        atom.indices = &indices;
        atom.first_index = 6;
        atom.vertex_count = 3;

        const IndexedRenderAtom copy = atom;
        EXPECT_EQ(copy.render_layer, 2);
        EXPECT_EQ(copy.sort_depth, 4.5f);
        EXPECT_EQ(copy.geometry, std::vector<GeometryProducer*>{&geometry});
        EXPECT_EQ(copy.first_vertex, 3);
        EXPECT_EQ(copy.tag, script::idstring("crate"));
        EXPECT_EQ(copy.indices, &indices);
        EXPECT_EQ(copy.first_index, 6);
        EXPECT_EQ(copy.vertex_count, 3);
        device.calls.clear();
    }
    // The copy went first, then the atom.
    ASSERT_EQ(device.calls.size(), 2u);
    EXPECT_EQ(device.calls[1], released);
    system.set_device(nullptr);
}

}  // namespace
}  // namespace kvr
