#include "render/surfaces/motion_sweep.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "render/d3d9/d3d_render_device.h"
#include "render/render_system.h"
#include "render/vertex_streams.h"
#include "script/interned_name.h"
#include "scene/object_3d.h"
#include "script/libraries/timer_manager.h"
#include "support/started_up.h"

namespace kvr::test {
namespace {

class Sweep : public ::testing::Test, private StartedUp<StartUpLibrary::scene> {
protected:
    Sweep() {
        system_.set_device(&device_);
        sweep = std::make_unique<MotionSweep>();
        sweep->set_parent(&blade);
        sweep->from_local = {0, 0, 0};
        sweep->to_local = {0, 0, 10};
        sweep->life = 1.0f;
    }
    ~Sweep() override { sweep.reset(); }

    // The blade moved along x, the clock advanced, one update.
    void frame(float x, float seconds = 0.25f) {
        TimerManager::instance().game.advance(seconds);
        blade.set_local_position({x, 0, 0});
        blade.apply_animation();
        sweep->apply_animation();
    }
    std::vector<MotionSweep::Vertex> vertices() {
        VertexLayout layout;
        std::int32_t count = 0;
        sweep->vertex_layout(layout, count);
        std::vector<MotionSweep::Vertex> out(static_cast<std::size_t>(count));
        sweep->write_vertices(out.data(), 0, count);
        return out;
    }
    static std::uint32_t alpha(const MotionSweep::Vertex& v) { return v.color >> 24; }

    RenderSystem system_{""};
    wd3d::D3DRenderDevice device_;
    Object3D blade;
    std::unique_ptr<MotionSweep> sweep;
};

TEST_F(Sweep, AStrokeFadesInRecordsAndClosesTransparent) {
    frame(0);
    EXPECT_TRUE(sweep->samples().empty()) << "never active: nothing";
    sweep->active = true;
    frame(0);
    ASSERT_EQ(sweep->samples().size(), 1u);
    EXPECT_EQ(sweep->samples()[0].intensity, 0.0f) << "the stroke's first edge is transparent";
    EXPECT_EQ(sweep->atom().primitive_count, 0);
    frame(10);
    EXPECT_EQ(sweep->atom().primitive_count, 2);
    const std::vector<MotionSweep::Vertex> band = vertices();
    ASSERT_EQ(band.size(), 4u);
    EXPECT_EQ(alpha(band[0]), 0u);
    EXPECT_EQ(alpha(band[2]), 255u);
    EXPECT_EQ(band[3].position, (Vector3{10, 0, 10}));
    EXPECT_FLOAT_EQ(sweep->length(), 10.0f);
    sweep->active = false;
    frame(20);
    EXPECT_EQ(sweep->samples().size(), 3u) << "one more edge closes the stroke";
    EXPECT_EQ(sweep->samples().back().intensity, 0.0f);
    frame(30);
    EXPECT_EQ(sweep->samples().size(), 3u) << "then none";
}

TEST_F(Sweep, EdgesAgeOutAndTheBandFadesTowardsTheOlder) {
    sweep->active = true;
    frame(0);
    frame(10);
    frame(20, 0.5f);
    // Two edges expired by their second-oldest's age; one expired edge stays
    // at the far end of the oldest segment.
    frame(30, 0.8f);
    ASSERT_EQ(sweep->samples().size(), 3u);
    const std::vector<MotionSweep::Vertex> band = vertices();
    EXPECT_EQ(alpha(band[0]), 0u);
    EXPECT_EQ(alpha(band[2]), 51u) << "0.8 s of a 1 s life left a fifth";
    sweep->active = false;
    frame(30, 2.0f);
    frame(30, 2.0f);
    frame(30, 2.0f);
    EXPECT_TRUE(sweep->samples().empty());
    EXPECT_EQ(sweep->atom().primitive_count, 0);
}

// A script may set the game clock back (a timer's reset): the edges
// recorded before it are not younger than new ones, nor drawn above the
// base opacity, nor kept until the clock reaches them again.
TEST_F(Sweep, AClockSetBackStartsTheBandAgain) {
    for (const float life : {1.0f, 1e-7f}) {
        SCOPED_TRACE(life);
        sweep = std::make_unique<MotionSweep>();
        sweep->set_parent(&blade);
        sweep->to_local = {0, 0, 10};
        sweep->life = life;
        sweep->active = true;
        frame(0, 50.0f);
        frame(10, 0.0f);
        frame(20, 0.0f);
        TimerManager::instance().game.reset();
        frame(30, 0.0f);
        for (const MotionSweep::Vertex& v : vertices())
            EXPECT_EQ(alpha(v), 0u) << "a new stroke's first edge";
        ASSERT_EQ(sweep->samples().size(), 1u) << "only the edge recorded after the reset";
        frame(40, 0.25f * life);
        const std::vector<MotionSweep::Vertex> band = vertices();
        ASSERT_EQ(band.size(), 4u);
        EXPECT_EQ(alpha(band[0]), 0u);
        EXPECT_EQ(alpha(band[2]), 255u);
    }
}

TEST_F(Sweep, TextureCoordinatesFollowTheEdgeOrStayOnThePath) {
    sweep->u_scale = 0.5f;
    sweep->active = true;
    frame(0);
    frame(10);
    frame(30);
    std::vector<MotionSweep::Vertex> fixed = vertices();
    EXPECT_FLOAT_EQ(fixed[0].u, 0.0f);
    EXPECT_FLOAT_EQ(fixed[4].u, 15.0f);
    sweep->follow = true;
    std::vector<MotionSweep::Vertex> following = vertices();
    EXPECT_FLOAT_EQ(following[4].u, 0.0f) << "the newest edge has 0";
    EXPECT_FLOAT_EQ(following[0].u, 15.0f);
    EXPECT_FLOAT_EQ(following[1].v, 1.0f);
}

TEST_F(Sweep, TheTemplateFollowsTheTexture) {
    EXPECT_EQ(sweep->atom().tag, script::idstring("MotionSweep"));
    EXPECT_EQ(sweep->atom().primitive_kind, primitive_triangle_strip);
    EXPECT_EQ(sweep->atom().render_template, system_.find_render_template(script::idstring("Gouraud")));
    sweep->set_render_template(script::idstring("no such template"));
    EXPECT_EQ(sweep->atom().render_template, nullptr);
    sweep->active = true;
    frame(0);
    frame(10);
    device_.begin_scene();
    sweep->render(&device_);
    device_.end_scene();
    EXPECT_TRUE(device_.frame_log().draws().empty()) << "no template, nothing drawn";
}

}  // namespace
}  // namespace kvr::test
