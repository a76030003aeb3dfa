#include "render/viewport.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "render/render_device.h"
#include "render/rendering_environment.h"

namespace kvr {
namespace {

using Rect = std::array<float, 4>;

// A device that only keeps its viewport, as fractions of the target.
class ViewportDevice : public EmptyRenderDevice {
public:
    void set_viewport(float left, float top, float width, float height) override {
        rect = {left, top, width, height};
    }
    const float* viewport() override { return rect.data(); }
    Rect rect{0.0f, 0.0f, 1.0f, 1.0f};
};

struct Drawn {
    std::string name;
    Rect rect;
    Camera* camera;
    ViewPort* viewport;
};

class Recorder : public Renderable {
public:
    Recorder(std::string name, std::vector<Drawn>& log, ViewportDevice* device)
        : name_(std::move(name)), log_(log), device_(device) {}
    void render(RenderDevice*) override {
        const RenderingEnvironment* environment = RenderingEnvironment::instance();
        log_.push_back({name_, device_ != nullptr ? device_->rect : Rect{}, environment->camera,
                        environment->viewport});
        if (throws) throw std::runtime_error("draw failed");
    }
    bool throws = false;

private:
    std::string name_;
    std::vector<Drawn>& log_;
    ViewportDevice* device_;
};

class TestViewPort : public SimpleViewPort {
public:
    TestViewPort(Rect rect, std::uintptr_t camera) {
        x = rect[0];
        y = rect[1];
        width = rect[2];
        height = rect[3];
        camera_ = reinterpret_cast<Camera*>(camera);
    }
};

Camera* fake_camera(std::uintptr_t n) { return reinterpret_cast<Camera*>(n); }

class ViewPortTest : public ::testing::Test {
protected:
    RenderingEnvironment environment;
    ViewportDevice device;
    std::vector<Drawn> log;
};

TEST_F(ViewPortTest, KindsAndSetParentEmptiesTheList) {
    TestViewPort viewport({0, 0, 1, 1}, 0);
    EXPECT_EQ(viewport.type_id(), 0x30f04264u);
    for (std::uint32_t id : {0x30f04264u, 0x1be11944u, 0x22e21827u, 0x01392443u}) {
        EXPECT_TRUE(viewport.is_kind_of(id)) << std::hex << id;
    }
    EXPECT_FALSE(viewport.is_kind_of(0x256e3ff0u));

    Recorder a("a", log, &device);
    viewport.add_renderable(&a);
    viewport.add_renderable(&a);
    EXPECT_EQ(viewport.renderables().size(), 2u);
    viewport.set_parent(&viewport);
    EXPECT_TRUE(viewport.renderables().empty());
    EXPECT_EQ(viewport.parent(), &viewport);
    viewport.set_parent(nullptr);
    EXPECT_EQ(viewport.parent(), nullptr);
}

TEST_F(ViewPortTest, ChildDrawnFirstIntoItsRectangleWithItsCamera) {
    device.rect = {0.1f, 0.0f, 0.8f, 1.0f};  // a letterboxed frame
    environment.camera = fake_camera(0x99);
    TestViewPort root({0, 0, 1, 1}, 0x10);
    TestViewPort child({0.5f, 0, 0.5f, 0.5f}, 0x20);
    Recorder scene("scene", log, &device);
    root.set_parent(nullptr);
    root.add_renderable(&child);
    root.add_renderable(&root);  // itself: neither a child nor drawn
    root.add_renderable(&scene);

    root.render(&device);

    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].camera, fake_camera(0x20));
    EXPECT_EQ(log[0].viewport, &child);
    const Rect quarter{0.1f + 0.8f * 0.5f, 0.0f, 0.4f, 0.5f};
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(log[0].rect[i], quarter[i]) << i;
    EXPECT_EQ(log[1].camera, fake_camera(0x10));
    EXPECT_EQ(log[1].viewport, &root);
    EXPECT_EQ(log[1].rect, (Rect{0.1f, 0.0f, 0.8f, 1.0f}));

    EXPECT_EQ(child.parent(), &root);
    EXPECT_EQ(child.renderables(), root.renderables());
    EXPECT_EQ(device.rect, (Rect{0.1f, 0.0f, 0.8f, 1.0f}));
    EXPECT_EQ(environment.camera, fake_camera(0x99));
    EXPECT_EQ(environment.viewport, nullptr);
}

TEST_F(ViewPortTest, EmptyListSetsAndRestoresTheEnvironment) {
    TestViewPort viewport({0, 0, 1, 1}, 0x10);
    environment.technique = 3;
    viewport.render(&device);
    EXPECT_EQ(environment.camera, nullptr);
    EXPECT_EQ(environment.viewport, nullptr);
    EXPECT_EQ(environment.technique, 3);
    EXPECT_EQ(device.rect, (Rect{0, 0, 1, 1}));
}

TEST_F(ViewPortTest, AThrowingRenderableLeavesEnvironmentAndDeviceViewportAsTheyWere) {
    TestViewPort root({0.25f, 0.25f, 0.5f, 0.5f}, 0x10);
    Recorder bad("bad", log, &device);
    bad.throws = true;
    root.add_renderable(&bad);
    EXPECT_THROW(root.render(&device), std::runtime_error);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].rect, (Rect{0.25f, 0.25f, 0.5f, 0.5f}));
    EXPECT_EQ(environment.camera, nullptr);
    EXPECT_EQ(environment.viewport, nullptr);
    EXPECT_EQ(device.rect, (Rect{0, 0, 1, 1}));
}

// Fractions a script gave at their edges: the renderables are drawn once,
// and the device viewport and the environment are back as they were.
TEST_F(ViewPortTest, FractionsAtTheirEdgesLeaveTheDeviceAsItWas) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float big = std::numeric_limits<float>::max();
    const Rect cases[] = {{nan, nan, nan, nan}, {inf, -inf, inf, -inf}, {big, big, big, big},
                          {-big, 0, big, 1},    {0, 0, 0, 0},           {-1, -1, -1, -1}};
    for (const Rect& rect : cases) {
        log.clear();
        device.rect = {0.1f, 0.2f, 0.5f, 0.5f};
        TestViewPort viewport(rect, 0x10);
        TestViewPort child({0.5f, 0.5f, 0.5f, 0.5f}, 0x20);
        Recorder scene("scene", log, &device);
        viewport.add_renderable(&child);
        viewport.add_renderable(&scene);
        viewport.render(&device);
        EXPECT_EQ(log.size(), 2u);
        EXPECT_EQ(device.rect, (Rect{0.1f, 0.2f, 0.5f, 0.5f}));
        EXPECT_EQ(environment.camera, nullptr);
        EXPECT_EQ(environment.viewport, nullptr);
    }
}

// A renderable that empties and refills the list it is drawn from: the
// drawing goes on over the list as the viewport began it.
TEST_F(ViewPortTest, ARenderableThatChangesTheListItIsDrawnFrom) {
    TestViewPort root({0, 0, 1, 1}, 0x10);
    Recorder late("late", log, &device);
    Recorder added("added", log, &device);
    class Changer : public Renderable {
    public:
        Changer(ViewPort& viewport, Renderable& replacement) : viewport_(viewport), replacement_(replacement) {}
        void render(RenderDevice*) override {
            viewport_.set_parent(nullptr);
            for (int i = 0; i < 64; ++i) viewport_.add_renderable(&replacement_);
        }

    private:
        ViewPort& viewport_;
        Renderable& replacement_;
    } changer(root, added);
    root.add_renderable(&changer);
    root.add_renderable(&late);
    root.render(&device);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].name, "late");
    EXPECT_EQ(root.renderables().size(), 64u);
}

TEST_F(ViewPortTest, TwoChildrenAndMutualChildrenEnd) {
    TestViewPort root({0, 0, 1, 1}, 0x10);
    TestViewPort first({0, 0, 0.5f, 0.5f}, 0x20);
    TestViewPort second({0.5f, 0.5f, 0.5f, 0.5f}, 0x30);
    Recorder scene("scene", log, &device);
    root.add_renderable(&first);
    root.add_renderable(&second);
    root.add_renderable(&scene);
    root.render(&device);

    // Every view drew the scene with its own camera, the root last.
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().camera, fake_camera(0x10));
    bool first_drew = false;
    bool second_drew = false;
    for (const Drawn& d : log) {
        first_drew |= d.camera == fake_camera(0x20);
        second_drew |= d.camera == fake_camera(0x30);
    }
    EXPECT_TRUE(first_drew);
    EXPECT_TRUE(second_drew);
    EXPECT_EQ(device.rect, (Rect{0, 0, 1, 1}));
    EXPECT_EQ(environment.viewport, nullptr);

    // Parents that point at each other: the root walk stops.
    first.set_parent(&second);
    second.set_parent(&first);
    first.add_renderable(&second);
    first.add_renderable(&scene);
    log.clear();
    first.render(&device);
    EXPECT_EQ(log.back().camera, fake_camera(0x20));
}

// What a viewport draws may draw viewports again (a scene's drawing runs
// scripts): the viewport itself draws nothing inside its own drawing, and
// past max_drawing_depth viewports inside one another none draws.
TEST_F(ViewPortTest, ViewportsDrawnFromInsideADrawingEnd) {
    class Redraw : public Renderable {
    public:
        explicit Redraw(std::vector<ViewPort*>& order) : order_(order) {}
        void render(RenderDevice* device) override {
            ++drawn;
            if (static_cast<std::size_t>(drawn) < order_.size())
                order_[static_cast<std::size_t>(drawn)]->render(device);
        }
        int drawn = 0;

    private:
        std::vector<ViewPort*>& order_;
    };
    struct Case {
        const char* name;
        std::vector<int> order;  // which of the views each drawing draws next
        int drawn;
    };
    const Case cases[] = {
        {"itself", {0, 0}, 1},
        {"through another", {0, 1, 0}, 2},
        {"to the limit", {0, 1, 2, 3, 4, 5, 6, 7}, 8},
        {"one past it", {0, 1, 2, 3, 4, 5, 6, 7, 8}, 8},
    };
    for (const Case& c : cases) {
        std::vector<std::unique_ptr<TestViewPort>> views;
        for (int i = 0; i < 9; ++i)
            views.push_back(std::make_unique<TestViewPort>(Rect{0, 0, 1, 1}, 0x10 + i));
        std::vector<ViewPort*> order;
        for (int index : c.order) order.push_back(views[static_cast<std::size_t>(index)].get());
        Redraw scene(order);
        for (const auto& view : views) view->add_renderable(&scene);
        order.front()->render(&device);
        EXPECT_EQ(scene.drawn, c.drawn) << c.name;
        EXPECT_EQ(ViewPort::drawing_depth(), 0) << c.name;
        EXPECT_TRUE(order.front()->can_draw()) << c.name;
    }
    static_assert(ViewPort::max_drawing_depth == 8);
    EXPECT_EQ(device.rect, (Rect{0, 0, 1, 1}));
    EXPECT_EQ(environment.viewport, nullptr);
}

TEST_F(ViewPortTest, DeviceWithoutAViewportCountsAsTheWholeTarget) {
    class NoViewportDevice : public EmptyRenderDevice {
    public:
        void set_viewport(float left, float top, float width, float height) override {
            sets.push_back({left, top, width, height});
        }
        std::vector<Rect> sets;
    } blank;
    TestViewPort viewport({0.5f, 0, 0.5f, 0.5f}, 0);
    Recorder scene("scene", log, nullptr);
    viewport.add_renderable(&scene);
    viewport.render(&blank);
    EXPECT_EQ(log.size(), 1u);
    ASSERT_EQ(blank.sets.size(), 2u);
    EXPECT_EQ(blank.sets[0], (Rect{0.5f, 0, 0.5f, 0.5f}));
    EXPECT_EQ(blank.sets[1], (Rect{0, 0, 1, 1}));
}

}  // namespace
}  // namespace kvr
