// The game viewports: layout queries, flags, the listener, the far-optic
// view's render and the script camera.
#include "application/game_viewports.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "sound/nil_sound_device.h"
#include "game/units/unit.h"
#include "online/stats_block.h"
#include "render/render_device.h"
#include "render/render_method_library.h"
#include "render/rendering_environment.h"
#include "scene/camera.h"
#include "script/member_conversion.h"
#include "script/script_value.h"

namespace {

using kvr::script::ScriptValue;
using kvr::script::idstring;

// A scene view on a screen of the test's choosing; owned by the test.
class ScreenViewPort : public SceneViewPort {
public:
    ScreenViewPort(float left, float top, float w, float h, ViewportScreen on)
        : SceneViewPort(left, top, w, h), on_(on) {}

protected:
    ViewportScreen screen() const override { return on_; }

private:
    ViewportScreen on_;
};

struct RectCase {
    const char* name;
    std::array<float, 4> rect;
    std::int32_t mode;
    ViewportRect expected;
};

TEST(GameViewPorts, RectAndSafeRectAt1024x768) {
    const float third = 4.0f / 3.0f;
    const float wide = 16.0f / 9.0f;
    const RectCase rects[] = {
        {"rect normal", {0, 0, 1, 1}, 0, {-third, -1, 2 * third, 2, 0, 0, 1024, 768}},
        {"rect letterbox", {0, 0, 1, 1}, 1, {-wide, -1, 2 * wide, 2, 0, 0, 1024, 768}},
        {"rect quarter", {0.5f, 0.5f, 0.5f, 0.5f}, 0, {0, 0, third, 1, 512, 384, 512, 384}},
    };
    for (const RectCase& c : rects) {
        ScreenViewPort viewport(c.rect[0], c.rect[1], c.rect[2], c.rect[3], {1024, 768, c.mode});
        const ViewportRect got = viewport_rect(viewport, {1024, 768, c.mode});
        for (int i = 0; i < 8; ++i) EXPECT_NEAR(got[i], c.expected[i], 1e-5f) << c.name << " " << i;
    }

    const RectCase safe[] = {
        {"safe normal", {0, 0, 1, 1}, 0, {-0.85f * third, -0.85f, 1.7f * third, 1.7f, 77, 58, 870, 653}},
        // Letterbox: safe height 0.98; the shrunk rectangle (0.99 of the
        // height) lies inside it vertically.
        {"safe letterbox", {0, 0, 1, 1}, 1, {-0.85f * wide, -0.98f, 1.7f * wide, 1.96f, 77, 8, 870, 753}},
        // Wholly left of the safe area: x starts at 0 with no width.
        {"safe outside", {0, 0, 0.05f, 1}, 0, {0, -0.85f, 0, 1.7f, 512, 58, 0, 653}},
    };
    for (const RectCase& c : safe) {
        ScreenViewPort viewport(c.rect[0], c.rect[1], c.rect[2], c.rect[3], {1024, 768, c.mode});
        const ViewportRect got = viewport_safe_rect(viewport, {1024, 768, c.mode});
        for (int i = 0; i < 8; ++i) EXPECT_NEAR(got[i], c.expected[i], 1e-4f) << c.name << " " << i;
    }
}

TEST(GameViewPorts, ScriptMembersGiveScriptOwnedBlocks) {
    auto* viewport = new ScreenViewPort(0, 0, 1, 1, {1024, 768, 0});
    ScriptValue value = viewport->make_value();
    auto call = [&](const char* member, kvr::script::ArgumentList arguments = {}) {
        return value.get_member(idstring(member), true).call(arguments);
    };
    {
        const ScriptValue block = call("get_saferect");
        auto* stats = kvr::script::to_native<kvr::StatsBlock>(block);
        ASSERT_NE(stats, nullptr);
        EXPECT_TRUE(stats->script_owned());
        EXPECT_EQ(stats->get_number(idstring("px")), 77.0f);
        EXPECT_EQ(stats->get_number(idstring("ph")), 653.0f);
    }
    call("set_dimensions", {ScriptValue::from_number(0), ScriptValue::from_number(0), ScriptValue::from_number(0.5f),
                            ScriptValue::from_number(0.25f)});
    EXPECT_EQ(call("get_width_multiplier").to_number(), 2.0f);
    EXPECT_EQ(call("get_width_multiplyer").to_number(), 2.0f);
    EXPECT_EQ(value.type_name(), "<SceneViewPort>");
    value = ScriptValue();  // the last value: the viewport deletes itself
}

TEST(GameViewPorts, KindsAndFlags) {
    ScreenViewPort scene(0, 0, 1, 1, {});
    FaropticViewPort faroptic(0, 0, 1, 1);
    for (std::uint32_t id : {0x48e02e13u, 0x256e3ff0u, 0x30f04264u, 0x1be11944u, 0x22e21827u, 0x01392443u}) {
        EXPECT_TRUE(scene.is_kind_of(id)) << std::hex << id;
    }
    EXPECT_FALSE(scene.is_kind_of(FaropticViewPort::class_id));
    EXPECT_TRUE(scene.is_main_view());
    EXPECT_FALSE(faroptic.is_main_view());
    EXPECT_NE(faroptic.cast_to(ApplicationViewPort::class_id), nullptr);
    EXPECT_EQ(faroptic.cast_to(WorldViewPort::class_id), nullptr);

    const struct {
        const char* text;
        std::uint32_t flags;
    } flags[] = {{"default|faroptic", 3}, {"faroptic", 2}, {"Default", 0}, {"", 0}, {"||default||x", 1}};
    for (const auto& c : flags) EXPECT_EQ(parse_viewport_flags(c.text), c.flags) << c.text;

    EXPECT_EQ(viewport_class_ids(3), (std::vector<std::uint32_t>{0x6f61008f, 0x48e02e13, 0x191c277b}));
    EXPECT_TRUE(viewport_class_ids(0).empty());
    EXPECT_EQ(viewport_visibility_group(WorldViewPort::class_id), 1);
    EXPECT_EQ(viewport_visibility_group(SceneViewPort::class_id), 1);
    EXPECT_EQ(viewport_visibility_group(FaropticViewPort::class_id), 2);
}

class CountingSoundDevice : public kvr::NilSoundDevice {
public:
    void set_listener(kvr::Object3D* listener) override {
        ++sets;
        NilSoundDevice::set_listener(listener);
    }
    int sets = 0;
};

class TestWorldViewPort : public WorldViewPort {
public:
    TestWorldViewPort(kvr::SoundDevice* device) : WorldViewPort(0, 0, 1, 1), device_(device) {}

protected:
    kvr::SoundDevice* sound_device() const override { return device_; }

private:
    kvr::SoundDevice* device_;
};

TEST(GameViewPorts, ListenerFollowsTheCameraAndLeavesTheDevice) {
    CountingSoundDevice device;
    {
        TestWorldViewPort viewport(&device);
        viewport.set_listener_active(true);
        viewport.set_listener_active(true);
        EXPECT_EQ(device.sets, 1);
        EXPECT_EQ(device.listener(), &viewport.listener());

        auto camera = std::make_unique<kvr::Camera>();
        kvr::Matrix4 at;
        at.m[3][0] = 5.0f;
        at.m[3][1] = 6.0f;
        at.m[3][2] = 7.0f;
        camera->set_local_transform(at);
        camera->apply_animation();
        viewport.set_camera(camera.get());
        viewport.update();
        const kvr::Matrix4& listener = viewport.listener().world_transform();
        EXPECT_EQ(listener.m[3][0], 5.0f);
        EXPECT_EQ(listener.m[3][2], 7.0f);
        EXPECT_EQ(listener.m[1][2], -1.0f);  // facing along the view: -z
        EXPECT_EQ(listener.m[2][1], 1.0f);   // up: the camera's y

        // The camera's owner deletes it: the viewport sees none and the
        // listener stays where it was.
        camera.reset();
        EXPECT_EQ(viewport.camera(), nullptr);
        viewport.update();
        EXPECT_EQ(viewport.listener().world_transform().m[3][0], 5.0f);
    }
    EXPECT_EQ(device.listener(), nullptr);
}

// Mode 1: at the unit, facing along the camera's view turned level; the
// unit's deletion lets go of it and the listener stays where it was.
TEST(GameViewPorts, UnitListenerStandsAtTheUnitFacingTheLevelledView) {
    TestWorldViewPort viewport(nullptr);
    auto unit = std::make_unique<kvr::Unit>(-1);
    unit->position_ = {10.0f, 20.0f, 30.0f};
    viewport.set_unit_listener(nullptr);
    EXPECT_EQ(viewport.listener_mode(), 0);
    viewport.set_unit_listener(unit.get());
    EXPECT_EQ(viewport.listener_mode(), 1);
    EXPECT_EQ(viewport.listener_unit(), unit.get());

    kvr::Camera camera;
    viewport.set_camera(&camera);
    struct Case {
        kvr::Vector3 camera_x;
        kvr::Vector3 right, forward;
    };
    const Case cases[] = {
        // A camera looking down at a slant: its x axis leans up, the
        // listener stays level.
        {{0.0f, 0.8f, 0.6f}, {0.0f, 1.0f, 0.0f}, {-1.0f, 0.0f, 0.0f}},
        {{1.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}},
        // An x axis straight up has no level direction: zero rows.
        {{0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        kvr::Matrix4 at;
        at.m[0][0] = c.camera_x.x;
        at.m[0][1] = c.camera_x.y;
        at.m[0][2] = c.camera_x.z;
        at.m[3][0] = -500.0f;
        camera.set_local_transform(at);
        camera.apply_animation();
        viewport.update();
        const kvr::Matrix4& listener = viewport.listener().world_transform();
        const kvr::Vector3 rows[4] = {c.right, c.forward, {0.0f, 0.0f, 1.0f}, {10.0f, 20.0f, 30.0f}};
        for (int r = 0; r < 4; ++r) {
            EXPECT_NEAR(listener.m[r][0], rows[r].x, 1e-5f) << r;
            EXPECT_NEAR(listener.m[r][1], rows[r].y, 1e-5f) << r;
            EXPECT_NEAR(listener.m[r][2], rows[r].z, 1e-5f) << r;
        }
    }

    // A null unit keeps the unit; the camera mode keeps it too.
    viewport.set_unit_listener(nullptr);
    viewport.set_camera_listener();
    EXPECT_EQ(viewport.listener_unit(), unit.get());
    viewport.set_unit_listener(unit.get());

    unit.reset();
    EXPECT_EQ(viewport.listener_unit(), nullptr);
    EXPECT_EQ(viewport.listener_mode(), 1);
    viewport.update();
    EXPECT_EQ(viewport.listener().world_transform().m[3][1], 20.0f);

    // A unit whose end began already tells the viewport at once: it keeps none.
    auto ending = std::make_unique<kvr::Unit>(-1);
    ending->retire();
    viewport.set_unit_listener(ending.get());
    EXPECT_EQ(viewport.listener_unit(), nullptr);

    // A viewport that goes first leaves no watcher behind.
    auto other = std::make_unique<kvr::Unit>(-1);
    {
        TestWorldViewPort short_lived(nullptr);
        short_lived.set_unit_listener(other.get());
    }
    other.reset();
}

TEST(GameViewPorts, FaropticRenderPutsTechniqueAndCullingBack) {
    kvr::RenderingEnvironment environment;
    environment.technique = 4;
    class Device : public kvr::EmptyRenderDevice {
    public:
        void set_culling_disabled(bool disabled) override { culling = disabled; }
        bool culling_disabled() override { return culling; }
        bool culling = false;
    } device;
    class Probe : public kvr::Renderable {
    public:
        void render(kvr::RenderDevice* d) override {
            culling_during = d->culling_disabled();
            technique_during = kvr::RenderingEnvironment::instance()->technique;
            if (fail) throw std::runtime_error("fail");
        }
        bool culling_during = false;
        std::int32_t technique_during = 0;
        bool fail = false;
    } probe;
    FaropticViewPort viewport(0, 0, 1, 1);
    viewport.add_renderable(&probe);
    viewport.render(&device);
    EXPECT_TRUE(probe.culling_during);
    EXPECT_NE(probe.technique_during, 4);
    EXPECT_FALSE(device.culling);
    EXPECT_EQ(environment.technique, 4);

    probe.fail = true;
    EXPECT_THROW(viewport.render(&device), std::runtime_error);
    EXPECT_FALSE(device.culling);
    EXPECT_EQ(environment.technique, 4);
}

}  // namespace
