#include "render/d3d9/d3d_render_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "online/stats_block.h"
#include "render/d3d9/adapters.h"
#include "render/render_atom.h"
#include "render/render_method_library.h"
#include "render/render_system.h"
#include "render/rendering_environment.h"
#include "render/render_test_support.h"
#include "xml/xml_file_support.h"

namespace kvr::wd3d {
namespace {

using script::idstring;
using Pixels = std::array<std::int32_t, 4>;

class D3DRenderDeviceTest : public ::testing::Test {
protected:
    D3DRenderDeviceTest() {
        set_display_source([](std::vector<platform::DisplayInfo>& displays) {
            displays.push_back({"Primary", "test", {{1024, 768, 60}, {800, 600, 75}}});
            displays.push_back({"Second", "test", {{1280, 1024, 60}}});
            return true;
        });
        parameters.set_resolution(800, 600);
        parameters.set_windowed(true);
        parameters.set_refresh_rate(60);
    }
    ~D3DRenderDeviceTest() override { set_display_source({}); }

    // An atom of a built-in template in a layer.
    IndexedRenderAtom atom(const char* tag, std::int32_t layer, float depth,
                           const char* template_name = "GOURAUD") {
        IndexedRenderAtom a;
        a.tag = idstring(tag);
        a.render_layer = layer;
        a.sort_depth = depth;
        a.primitive_count = 1;
        a.render_template = RenderMethodLibrary::instance().find(idstring(template_name));
        return a;
    }
    static std::vector<std::string> drawn_tags(const FrameLog& log) {
        std::vector<std::string> tags;
        for (const FrameEvent* draw : log.draws()) tags.push_back(draw->tag.text());
        return tags;
    }

    D3DRenderDevice device;
    D3DRenderDeviceParameters parameters;
};

TEST_F(D3DRenderDeviceTest, DisplayModes) {
    EXPECT_FALSE(device.created());
    EXPECT_FALSE(device.present_frame());
    EXPECT_EQ(device.back_buffer_texture()->format(), (TextureFormat{10, 0, 0}));

    ASSERT_TRUE(device.set_mode(parameters));  // a window may have any size
    EXPECT_TRUE(device.created());
    EXPECT_TRUE(device.present_frame());
    EXPECT_EQ(device.back_buffer_texture()->format(), (TextureFormat{10, 800, 600}));
    EXPECT_EQ(device.depth_stencil_texture()->format(), (TextureFormat{19, 800, 600}));
    EXPECT_EQ(device.back_buffer_copy_texture()->format(), (TextureFormat{10, 800, 600}));
    EXPECT_EQ(device.caps.max_anisotropy, 16);
    // Without a card none of its capabilities; scripts cannot claim one.
    ASSERT_NE(device.render_caps, nullptr);
    for (const std::string_view name : render_capability_names)
        EXPECT_FALSE(device.render_caps->get_bool(idstring(name))) << name;
    device.render_caps->set_value(0, script::ScriptValue::from_bool(true));
    EXPECT_FALSE(device.render_caps->get_bool(idstring(render_capability_names[0])));

    struct Case {
        float width, height;
        bool windowed;
        std::int32_t refresh;
        const char* adapter;
        bool accepted;
    };
    const Case cases[] = {
        {333, 222, true, 0, "", true},
        {0, 600, true, 60, "", false},
        {std::numeric_limits<float>::quiet_NaN(), 600, true, 60, "", false},
        {20000, 600, true, 60, "", false},
        {800, 600, false, 75, "Primary", true},
        {800, 600, false, 60, "Primary", false},  // not at that rate
        {800, 600, false, 0, "Primary", true},    // any rate
        {1280, 1024, false, 60, "Primary", false},
        {1280, 1024, false, 60, "Second", true},
        {1024, 768, false, 60, "Unknown", true},  // the first adapter's
    };
    for (const Case& c : cases) {
        parameters.set_resolution(c.width, c.height);
        parameters.set_windowed(c.windowed);
        parameters.set_refresh_rate(c.refresh);
        parameters.adapter = c.adapter;
        const DisplayModeState before = device.mode();
        EXPECT_EQ(device.set_mode(parameters), c.accepted) << c.width << "x" << c.height << " " << c.adapter;
        if (c.accepted) {
            EXPECT_EQ(device.mode().width, c.width);
            EXPECT_EQ(device.mode().windowed, c.windowed);
            EXPECT_EQ(device.mode().adapter, c.adapter);
        } else {
            EXPECT_EQ(device.mode().width, before.width);  // a refused mode changes nothing
        }
    }
    device.release_device();
    EXPECT_FALSE(device.created());
    EXPECT_FALSE(device.present_frame());
    EXPECT_EQ(device.back_buffer_texture()->format().width, 0);
}

TEST_F(D3DRenderDeviceTest, ViewportFollowsTheBoundTarget) {
    ASSERT_TRUE(device.set_mode(parameters));
    device.set_viewport(0.25f, 0.5f, 0.5f, 0.5f);
    EXPECT_EQ(device.pixel_viewport(), (Pixels{200, 300, 400, 300}));
    EXPECT_EQ(device.viewport()[2], 0.5f);

    SimpleRenderTarget target(idstring("mirror"), 11, 256, 128);
    device.set_render_target(0, &target);
    EXPECT_EQ(device.bound_target(0), &target);
    EXPECT_TRUE(target.drawn);
    EXPECT_EQ(device.pixel_viewport(), (Pixels{64, 64, 128, 64}));

    device.set_render_target(0, nullptr);  // the back buffer again
    EXPECT_EQ(device.bound_target(0), nullptr);
    EXPECT_EQ(device.pixel_viewport(), (Pixels{200, 300, 400, 300}));
    device.set_render_target(0, static_cast<SimpleRenderTarget*>(device.back_buffer_texture()));
    EXPECT_EQ(device.bound_target(0), nullptr);

    SimpleRenderTarget second(idstring("glow"), 11, 64, 64);
    device.set_render_target(1, &second);
    EXPECT_EQ(device.pixel_viewport(), (Pixels{16, 32, 32, 32}));
    device.set_render_target(1, nullptr);  // the slot empties; the back buffer is the reference again
    EXPECT_EQ(device.bound_target(1), nullptr);
    EXPECT_EQ(device.pixel_viewport(), (Pixels{200, 300, 400, 300}));
    device.set_render_target(4, &second);
    device.set_render_target(-1, &second);
    EXPECT_EQ(device.bound_target(4), nullptr);

    // A colour target marked null over a depth target stands for none (a
    // depth-only draw): the viewport follows the depth target. An unmarked
    // one-pixel target is a real one (a reduction's last step draws there).
    SimpleRenderTarget null_color(idstring("null"), 11, 1, 1);
    SimpleRenderTarget map(idstring("map"), 19, 128, 128);
    device.set_render_target(0, &null_color);
    device.set_depth_stencil_target(&map);
    EXPECT_EQ(device.pixel_viewport(), (Pixels{0, 0, 0, 0}));
    device.set_depth_stencil_target(nullptr);
    null_color.null_color = true;
    device.set_depth_stencil_target(&map);
    EXPECT_EQ(device.pixel_viewport(), (Pixels{32, 64, 64, 64}));
    device.set_depth_stencil_target(nullptr);
    EXPECT_EQ(device.pixel_viewport(), (Pixels{0, 0, 0, 0}));  // the one pixel's half

    device.set_render_target(0, &target);
    device.set_depth_stencil_target(&second);
    device.release_texture(&target);  // unbound on release
    device.release_texture(&second);
    EXPECT_EQ(device.bound_target(0), nullptr);
    EXPECT_EQ(device.bound_depth_stencil(), nullptr);
    EXPECT_EQ(device.pixel_viewport(), (Pixels{200, 300, 400, 300}));
    device.set_viewport(std::numeric_limits<float>::quiet_NaN(), 1e30f, -1.0f, 0.0f);
    EXPECT_EQ(device.pixel_viewport(), (Pixels{-1000000000, 1000000000, -800, 0}));
}

TEST_F(D3DRenderDeviceTest, KeepsWhatTheInterfaceShows) {
    EXPECT_EQ(device.render_layer_count(), 5);
    GammaRamp ramp;
    device.gamma_ramp(&ramp);
    EXPECT_EQ(ramp.red[255], 65535);
    EXPECT_EQ(ramp.blue[1], 257);
    ramp.green[10] = 5;
    device.set_gamma_ramp(&ramp);
    device.set_gamma_ramp(nullptr);
    GammaRamp back;
    device.gamma_ramp(&back);
    device.gamma_ramp(nullptr);
    EXPECT_EQ(back, ramp);

    device.set_clear_color(0x80FF0000u);
    device.set_wireframe(true);
    device.set_immediate_mode(true);
    device.set_culling_disabled(true);
    device.set_layer_callbacks_disabled(true);
    device.world_viewports = 3;
    EXPECT_EQ(device.clear_color(), 0x80FF0000u);
    EXPECT_TRUE(device.wireframe() && device.immediate_mode() && device.culling_disabled() &&
                device.layer_callbacks_disabled());
    EXPECT_EQ(device.world_render_count(), 3);

    SimpleRenderTarget target(idstring("glow"), 11, 8, 8);
    const RenderTargetMap table = {{idstring("glow"), &target}};
    device.set_render_targets(table);
    device.set_render_targets(device.render_targets());
    EXPECT_EQ(device.render_targets(), table);

    std::vector<RenderLayer> layers(2);
    layers[1].id = 7;
    device.set_render_layers(layers);
    EXPECT_EQ(device.render_layer_count(), 2);
    device.reset_render_layers();
    device.render_layers(layers);
    ASSERT_EQ(layers.size(), 5u);
    EXPECT_EQ(layers[3].name, idstring("overlay"));
    EXPECT_EQ(layers[3].id, 4);
}

TEST_F(D3DRenderDeviceTest, CopiesWhatIsAcquired) {
    test::NumberedGeometry geometry(4);
    test::NumberedGeometry dynamic(2, 2);
    test::NumberedGeometry shared(100, 1);
    test::CountingIndices indices(6);
    test::FixedTexture texture({11, 64, 32});
    texture.version = 4;
    device.acquire_geometry_producer(&geometry);
    device.acquire_geometry_producer(&dynamic);
    device.acquire_geometry_producer(&shared);
    device.acquire_index_producer(&indices);
    device.acquire_texture(&texture);

    const VertexCopy* copy = device.vertex_copy(&geometry);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(geometry.device_resource, copy);
    EXPECT_EQ(copy->layout, (VertexLayout{{StreamFormat::float3, StreamUsage::position},
                                          {StreamFormat::color, StreamUsage::color0}}));
    EXPECT_EQ(copy->vertex_count, 4);
    ASSERT_EQ(copy->bytes.size(), 64u);
    float x = 0;
    std::memcpy(&x, copy->bytes.data() + 2 * 16, sizeof x);
    EXPECT_EQ(x, 2.0f);
    EXPECT_EQ(geometry.releases, 1);  // a static buffer: the source may go
    EXPECT_EQ(dynamic.releases, 0);
    EXPECT_EQ(device.vertex_copy(&dynamic)->bytes.size(), 32u);
    EXPECT_TRUE(device.vertex_copy(&shared)->bytes.empty());  // written at each draw, not kept
    EXPECT_EQ(shared.writes, 0);
    const IndexCopy* index = device.index_copy(&indices);
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(index->primitive_kind, 3);
    EXPECT_EQ(index->indices, (std::vector<std::uint16_t>{0, 1, 2, 3, 4, 5}));
    const TextureRecord* record = device.texture_record(&texture);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->format, (TextureFormat{11, 64, 32}));
    EXPECT_EQ(record->version, 4u);
    EXPECT_EQ(device.texture_count(), 1);
    EXPECT_EQ(device.texture_memory(), 64 * 32 * 4);
    EXPECT_EQ(device.buffer_memory(), 64 + 32 + 12);
    EXPECT_EQ(device.resource_count(), 5);

    device.acquire_geometry_producer(&geometry);  // written anew, counted once
    EXPECT_EQ(geometry.writes, 2);
    EXPECT_EQ(device.buffer_memory(), 64 + 32 + 12);
    device.rebuild_resources();
    EXPECT_EQ(device.rebuild_count(), 1);
    EXPECT_EQ(device.vertex_copy(&geometry)->bytes.size(), 64u);

    device.release_geometry_producer(&geometry);
    device.release_geometry_producer(&geometry);
    device.release_index_producer(&indices);
    device.release_texture(&texture);
    EXPECT_EQ(geometry.device_resource, nullptr);
    EXPECT_EQ(indices.device_resource, nullptr);
    EXPECT_EQ(texture.device_resource, nullptr);
    EXPECT_EQ(device.vertex_copy(&geometry), nullptr);
    EXPECT_EQ(device.texture_count(), 0);
    EXPECT_EQ(device.texture_memory(), 0);
    EXPECT_EQ(device.buffer_memory(), 32);
    device.release_device();
    EXPECT_EQ(device.resource_count(), 0);
    EXPECT_EQ(device.buffer_memory(), 0);

    test::NumberedGeometry huge(1 << 30);  // more than a buffer may hold: not taken
    device.acquire_geometry_producer(&huge);
    EXPECT_EQ(device.vertex_copy(&huge), nullptr);
    EXPECT_EQ(huge.writes, 0);
    device.acquire_texture(nullptr);
    device.acquire_geometry_producer(nullptr);
}

TEST_F(D3DRenderDeviceTest, StorageKindsDecideWhenProducersAreWritten) {
    ASSERT_TRUE(device.set_mode(parameters));
    test::PointGeometry fixed({{1, 0, 0}, {2, 0, 0}, {3, 0, 0}});
    test::PointGeometry dynamic({{4, 0, 0}, {5, 0, 0}, {6, 0, 0}}, 2);
    test::PointGeometry shared({{7, 0, 0}}, 1);
    test::ListIndices fixed_indices({0, 1, 2});
    test::ListIndices shared_indices({2, 1, 0}, 1);
    IndexedRenderAtom a = atom("fixed", 1, 0);
    a.geometry = {&fixed, &dynamic, &shared};
    a.indices = &fixed_indices;
    IndexedRenderAtom b = atom("shared", 1, 0);
    b.geometry = {&shared};
    b.indices = &shared_indices;

    auto frame = [&] {
        device.begin_scene();
        device.render_indexed_atom(a);
        device.render_indexed_atom(b);
        device.end_scene();
    };
    frame();
    // Producers drawn without being acquired are acquired at their first draw.
    EXPECT_EQ(fixed.writes, 1);
    EXPECT_EQ(dynamic.writes, 1);
    EXPECT_EQ(fixed_indices.writes, 1);
    // Shared ones are written into the frame's buffers at every draw.
    EXPECT_EQ(shared.writes, 2);
    EXPECT_EQ(device.frame_vertices().size(), 2 * sizeof(Vector3));
    EXPECT_EQ(device.frame_indices(), (std::vector<std::uint16_t>{2, 1, 0}));
    EXPECT_TRUE(device.vertex_copy(&shared)->bytes.empty());
    EXPECT_TRUE(device.present_frame());
    EXPECT_TRUE(device.frame_vertices().empty());

    // A dynamic producer is written again when its version moved, a static
    // one only when acquired again.
    fixed.points[0] = {10, 0, 0};
    dynamic.points[0] = {40, 0, 0};
    frame();
    EXPECT_EQ(fixed.writes, 1);
    EXPECT_EQ(dynamic.writes, 1);
    ++fixed.version;
    ++dynamic.version;
    frame();
    EXPECT_EQ(fixed.writes, 1);
    EXPECT_EQ(dynamic.writes, 2);
    const VertexCopy* copy = device.vertex_copy(&dynamic);
    EXPECT_EQ(copy->version, dynamic.version);
    float x = 0;
    std::memcpy(&x, copy->bytes.data(), sizeof x);
    EXPECT_EQ(x, 40.0f);
    EXPECT_EQ(shared.writes, 6);
}

// A per-frame producer may change its layout between draws (a decal type's
// vertices gain a tangent frame under a technique whose first method is a
// shader): each draw takes the layout it reports then.
TEST_F(D3DRenderDeviceTest, APerFrameProducerIsWrittenInTheLayoutOfEachDraw) {
    class GrowingLayout final : public GeometryProducer {
    public:
        std::int32_t storage_kind() const override { return 1; }
        void vertex_layout(VertexLayout& layout, std::int32_t& vertex_count) override {
            layout.push_back({StreamFormat::float3, StreamUsage::position});
            if (with_normals) layout.push_back({StreamFormat::float3, StreamUsage::normal});
            vertex_count = 3;
        }
        void write_vertices(void* destination, std::int32_t /*first*/, std::int32_t count) override {
            std::memset(destination, 1, static_cast<std::size_t>(count) * (with_normals ? 24u : 12u));
        }
        bool with_normals = false;
    } producer;
    ASSERT_TRUE(device.set_mode(parameters));
    IndexedRenderAtom a = atom("growing", 1, 0);
    a.geometry = {&producer};
    for (const bool normals : {false, true}) {
        producer.with_normals = normals;
        device.begin_scene();
        device.render_atom(a);
        device.end_scene();
        const std::size_t stride = normals ? 24u : 12u;
        EXPECT_EQ(layout_size(device.vertex_copy(&producer)->layout), stride);
        EXPECT_EQ(device.frame_vertices().size(), 3 * stride);
        EXPECT_TRUE(device.present_frame());
    }
}

TEST_F(D3DRenderDeviceTest, LayersSortTheirAtoms) {
    ASSERT_TRUE(device.set_mode(parameters));
    std::vector<RenderLayer> layers = default_render_layers();
    RenderLayer near_first;
    near_first.name = idstring("near_first");
    near_first.id = 5;
    near_first.sort_mode = LayerSortMode::front_to_back;
    layers.push_back(near_first);
    device.set_render_layers(layers);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<IndexedRenderAtom> atoms = {
        atom("bg3", 0, 3), atom("near3", 5, 3), atom("amb_halo1", 1, 1, "Halo"), atom("tr1", 2, 1),
        atom("bg1", 0, 1), atom("near_nan", 5, nan), atom("amb_g5", 1, 5), atom("tr3", 2, 3),
        atom("near-1", 5, -1), atom("amb_halo0", 1, 0, "Halo"), atom("bg2", 0, 2), atom("tr2", 2, 2),
        atom("near2a", 5, 2), atom("amb_g2", 1, 2), atom("near2b", 5, 2), atom("add9", 3, 9), atom("add1", 3, 1),
        atom("over1", 4, 1), atom("over2", 4, 2),
    };
    std::vector<RenderAtom> skipped = {atom("no_layer", 9, 0), atom("no_template", 1, 0), atom("no_primitives", 1, 0)};
    skipped[1].render_template = nullptr;
    skipped[2].primitive_count = 0;
    device.begin_scene();
    for (RenderAtom& a : atoms) device.render_atom(a);
    for (RenderAtom& a : skipped) device.render_atom(a);
    device.render_indexed_atom(atoms[0]);  // indexed without an index producer
    device.end_scene();

    EXPECT_EQ(drawn_tags(device.frame_log()),
              (std::vector<std::string>{
                  "bg3", "bg1", "bg2",                              // background: as handed over
                  "amb_g2", "amb_g5", "amb_halo0", "amb_halo1",     // ambient: by template, then near first
                  "tr3", "tr2", "tr1",                              // transparent: far first
                  "over2", "over1",                                 // overlay: far first
                  "add9", "add1",                                   // additive: as handed over
                  "near-1", "near2a", "near2b", "near3", "near_nan"  // near first; ties keep their order
              }));
    const std::vector<const FrameEvent*> draws = device.frame_log().draws();
    EXPECT_EQ(draws[3]->layer, idstring("ambient"));
    EXPECT_EQ(draws[3]->layer_id, 1);
    EXPECT_EQ(draws[3]->atom, &atoms[13]);
    EXPECT_EQ(draws[3]->primitive_count, 1);
    EXPECT_FALSE(draws[3]->indexed);

    // The queues are empty for the next scene.
    device.begin_scene();
    device.end_scene();
    EXPECT_EQ(device.frame_log().draws().size(), draws.size());
}

// An atom ended between its hand-over and the scene's end leaves nothing
// queued: the device kept only its pointer.
TEST_F(D3DRenderDeviceTest, AnAtomEndedBeforeTheSceneEndsIsNotDrawn) {
    ASSERT_TRUE(device.set_mode(parameters));
    device.set_render_layers(default_render_layers());
    IndexedRenderAtom kept = atom("kept", 2, 1);
    auto gone = std::make_unique<IndexedRenderAtom>(atom("gone", 2, 2));
    device.begin_scene();
    device.render_atom(*gone);
    device.render_atom(kept);
    device.release_atom(gone.get());
    gone.reset();
    device.end_scene();
    EXPECT_EQ(drawn_tags(device.frame_log()), std::vector<std::string>{"kept"});
}

// Many atoms of few distinct depths (ties, signs, infinities): each sorted
// layer draws them as a stable sort by its key would.
TEST_F(D3DRenderDeviceTest, SortsLikeAStableSort) {
    const float depths[] = {-1e30f, -2.5f, -0.0f, 0.0f, 1e-30f, 1.0f, 1.5f, 1000.0f, 3e38f,
                            std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
    const char* templates[] = {"GOURAUD", "Halo"};
    std::mt19937 random(11);
    std::vector<RenderAtom> atoms;
    for (int i = 0; i < 2000; ++i) {
        atoms.push_back(atom("", 0, depths[random() % std::size(depths)], templates[random() % 2]));
        atoms.back().tag = idstring(std::to_string(i));
    }
    for (const LayerSortMode mode :
         {LayerSortMode::front_to_back, LayerSortMode::back_to_front, LayerSortMode::by_template}) {
        RenderLayer layer;
        layer.sort_mode = mode;
        device.set_render_layers({layer});
        device.begin_scene();
        for (RenderAtom& a : atoms) device.render_atom(a);
        device.end_scene();
        std::vector<const RenderAtom*> expected;
        for (const RenderAtom& a : atoms) expected.push_back(&a);
        std::stable_sort(expected.begin(), expected.end(), [&](const RenderAtom* a, const RenderAtom* b) {
            if (mode == LayerSortMode::by_template && a->render_template != b->render_template)
                return a->render_template->order() < b->render_template->order();
            return mode == LayerSortMode::back_to_front ? a->sort_depth > b->sort_depth : a->sort_depth < b->sort_depth;
        });
        std::vector<const RenderAtom*> drawn;
        for (const FrameEvent* draw : device.frame_log().draws()) drawn.push_back(draw->atom);
        EXPECT_EQ(drawn, expected) << static_cast<int>(mode);
        device.present_frame();
    }
}

TEST_F(D3DRenderDeviceTest, FrameWithTwoViewportsRecordedInOrder) {
    ASSERT_TRUE(device.set_mode(parameters));
    device.set_clear_color(0xFF102030u);
    RenderAtom left_glass = atom("left_glass", 2, 5);
    RenderAtom left_wall = atom("left_wall", 1, 5);
    IndexedRenderAtom right_wall = atom("right_wall", 1, 1);
    test::CountingIndices indices(3);
    right_wall.indices = &indices;

    // The application's frame: the whole target cleared, then each viewport.
    device.set_viewport(0, 0, 1, 1);
    device.set_render_target(0, nullptr);
    device.set_depth_stencil_target(nullptr);
    device.clear(7);
    device.set_viewport(0, 0, 0.5f, 1);
    device.begin_scene();
    device.render_atom(left_glass);
    device.render_atom(left_wall);
    device.end_scene();
    device.set_viewport(0.5f, 0, 0.5f, 1);
    device.begin_scene();
    device.render_indexed_atom(right_wall);
    device.end_scene();
    EXPECT_TRUE(device.present_frame());

    const FrameLog& frame = device.presented_frame();
    EXPECT_EQ(frame.frame, 0u);
    EXPECT_EQ(device.frame_log().frame, 1u);
    EXPECT_TRUE(device.frame_log().events.empty());
    using Kind = FrameEvent::Kind;
    struct Expected {
        Kind kind;
        std::int32_t scene;
        Pixels pixels;
        const char* tag;
    };
    const Expected expected[] = {
        {Kind::clear, -1, {0, 0, 800, 600}, ""},
        {Kind::begin_scene, 0, {0, 0, 400, 600}, ""},
        {Kind::draw, 0, {0, 0, 400, 600}, "left_wall"},
        {Kind::draw, 0, {0, 0, 400, 600}, "left_glass"},
        {Kind::end_scene, 0, {0, 0, 400, 600}, ""},
        {Kind::begin_scene, 1, {400, 0, 400, 600}, ""},
        {Kind::draw, 1, {400, 0, 400, 600}, "right_wall"},
        {Kind::end_scene, 1, {400, 0, 400, 600}, ""},
    };
    ASSERT_EQ(frame.events.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const FrameEvent& event = frame.events[i];
        EXPECT_EQ(event.kind, expected[i].kind) << i;
        EXPECT_EQ(event.scene, expected[i].scene) << i;
        EXPECT_EQ(event.pixels, expected[i].pixels) << i;
        EXPECT_EQ(event.tag.text(), expected[i].tag) << i;
        EXPECT_EQ(event.target, nullptr) << i;
    }
    EXPECT_EQ(frame.events[0].clear_flags, 7u);
    EXPECT_EQ(frame.events[0].clear_color, 0xFF102030u);
    EXPECT_TRUE(frame.events[6].indexed);
}

TEST_F(D3DRenderDeviceTest, ImmediateModeDrawsAtOnce) {
    ASSERT_TRUE(device.set_mode(parameters));
    device.set_immediate_mode(true);
    RenderAtom glass = atom("glass", 2, 9);
    RenderAtom odd = atom("odd_layer", 42, 0);  // no layer needed when drawn at once
    RenderAtom wall = atom("wall", 1, 1);
    device.begin_scene();
    device.render_atom(glass);
    device.render_atom(odd);
    EXPECT_EQ(drawn_tags(device.frame_log()), (std::vector<std::string>{"glass", "odd_layer"}));
    device.render_atom(wall);
    device.end_scene();
    EXPECT_EQ(drawn_tags(device.frame_log()), (std::vector<std::string>{"glass", "odd_layer", "wall"}));
    EXPECT_EQ(device.frame_log().draws()[1]->layer, idstring());
}

class CountingCallback : public RenderLayerCallback {
public:
    void after_layer(RenderDevice& device, const RenderLayer& layer) override {
        names.push_back(layer.name.text());
        target = static_cast<D3DRenderDevice&>(device).bound_target(0);
    }
    std::vector<std::string> names;
    SimpleRenderTarget* target = nullptr;
};

TEST_F(D3DRenderDeviceTest, LayerTargetsClearsAndCallbacks) {
    ASSERT_TRUE(device.set_mode(parameters));
    SimpleRenderTarget glow(idstring("glow"), 11, 200, 100);
    SimpleRenderTarget depth(idstring("shadow_depth"), 19, 200, 100);
    device.set_render_targets({{idstring("glow"), &glow}, {idstring("shadow_depth"), &depth}});
    CountingCallback callback;
    std::vector<RenderLayer> layers(2);
    layers[0].name = idstring("solids");
    layers[0].id = 1;
    layers[0].callbacks = {&callback};
    layers[1].name = idstring("glow_layer");
    layers[1].id = 7;
    layers[1].targets[0] = idstring("glow");
    layers[1].depth_target = idstring("shadow_depth");
    layers[1].clear_flags = clear_surface | clear_depth;
    layers[1].callbacks = {&callback};
    device.set_render_layers(layers);

    RenderAtom wall = atom("wall", 1, 0);
    RenderAtom halo = atom("halo", 7, 0, "Halo");
    device.set_viewport(0, 0, 0.5f, 0.5f);
    device.begin_scene();
    device.render_atom(halo);
    device.render_atom(wall);
    device.end_scene();

    const auto& events = device.frame_log().events;
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[1].tag, idstring("wall"));
    EXPECT_EQ(events[1].target, nullptr);
    EXPECT_EQ(events[2].kind, FrameEvent::Kind::clear);
    EXPECT_EQ(events[2].target, &glow);
    EXPECT_EQ(events[2].pixels, (Pixels{0, 0, 100, 50}));
    EXPECT_EQ(events[3].tag, idstring("halo"));
    EXPECT_EQ(events[3].target, &glow);
    EXPECT_EQ(events[3].pixels, (Pixels{0, 0, 100, 50}));
    EXPECT_EQ(callback.names, (std::vector<std::string>{"solids", "glow_layer"}));
    EXPECT_EQ(callback.target, &glow);  // the callback runs before the targets go back
    EXPECT_EQ(device.bound_target(0), nullptr);
    EXPECT_EQ(device.bound_depth_stencil(), nullptr);
    EXPECT_EQ(device.pixel_viewport(), (Pixels{0, 0, 400, 300}));

    // Without callbacks, and with a target that asks not to be cleared.
    device.set_layer_callbacks_disabled(true);
    glow.disable_clear = true;
    device.begin_scene();
    device.render_atom(halo);
    device.end_scene();
    EXPECT_EQ(callback.names.size(), 2u);
    EXPECT_EQ(device.frame_log().events.size(), 5u + 3u);  // begin, draw, end: no clear
}

TEST_F(D3DRenderDeviceTest, Clears) {
    ASSERT_TRUE(device.set_mode(parameters));
    device.clear(0);
    device.clear(8);  // no flag it knows
    const float whole[4] = {-1, -1, 1, 1};
    device.clear_rect(whole, 0);
    device.clear_rect(nullptr, 7);
    EXPECT_TRUE(device.frame_log().events.empty());

    device.set_viewport(0.5f, 0, 0.5f, 1);
    const float upper_right[4] = {0, 0, 1, 1};
    const float beyond[4] = {-3, -3, 3, 3};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float broken[4] = {nan, nan, nan, nan};
    device.clear(clear_depth);
    device.clear_rect(whole, clear_surface);
    device.clear_rect(upper_right, clear_surface);
    device.clear_rect(beyond, clear_stencil);
    device.clear_rect(broken, clear_surface);
    const auto& events = device.frame_log().events;
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[0].clear_flags, clear_depth);
    EXPECT_EQ(events[0].pixels, (Pixels{400, 0, 400, 600}));
    EXPECT_EQ(events[1].pixels, (Pixels{400, 0, 400, 600}));
    EXPECT_EQ(events[2].pixels, (Pixels{600, 0, 200, 300}));
    EXPECT_EQ(events[3].pixels, (Pixels{400, 0, 400, 600}));
    EXPECT_EQ(events[4].pixels, (Pixels{400, 0, 0, 0}));
}

TEST_F(D3DRenderDeviceTest, CustomMethodsNeedTheirShader) {
    test::XMLFiles files;
    files.data.write("device_templates.xml", R"(<render_templates>
  <template name="DeviceBump">
    <technique name="default"><method shader="bump_shader"/><method/></technique>
    <technique name="device_test_depth"><method/><method/></technique>
  </template>
</render_templates>)");
    RenderSystem system("");
    system.set_device(&device);
    RenderingEnvironment environment;
    RenderMethodLibrary& library = RenderMethodLibrary::instance();
    library.load_render_templates("device_templates.xml");
    const RenderTemplate* bump = library.find(idstring("DeviceBump"));
    ASSERT_NE(bump, nullptr);
    const auto& custom = static_cast<const CustomRenderMethod&>(*bump->methods(0)[0]);
    EXPECT_EQ(custom.shader_index, -1);

    EXPECT_EQ(test::error_text([&] { device.load_shader_library("shaders/none"); }),
              "[ShaderLibraryManager] Cannot load shader library shaders/none");
    device.shader_libraries.provide("Shaders\\Main", {idstring("plain"), idstring("bump_shader")});
    device.load_shader_library("shaders/main");
    EXPECT_TRUE(device.shader_libraries.is_loaded("SHADERS/MAIN"));
    EXPECT_EQ(custom.shader_index, 1);

    RenderAtom rock = atom("rock", 1, 0, "DeviceBump");
    auto draw_methods = [&] {
        device.begin_scene();
        device.render_atom(rock);
        device.end_scene();
        std::vector<std::int32_t> methods;
        for (const FrameEvent* draw : device.frame_log().draws()) methods.push_back(draw->method);
        device.present_frame();
        return methods;
    };
    EXPECT_EQ(draw_methods(), (std::vector<std::int32_t>{0, 1}));
    device.shader_libraries.unload_library("shaders\\main");
    EXPECT_EQ(custom.shader_index, -1);
    EXPECT_EQ(draw_methods(), (std::vector<std::int32_t>{1}));  // the custom pass has no shader

    environment.set_technique(idstring("device_test_depth"));
    EXPECT_EQ(draw_methods(), (std::vector<std::int32_t>{0, 1}));
    environment.set_technique(idstring("no_such_technique"));
    EXPECT_TRUE(draw_methods().empty());

    library.unload_render_templates("device_templates.xml");
    system.set_device(nullptr);
}

}  // namespace
}  // namespace kvr::wd3d
