#include "render/surfaces/decals/decal_manager.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "animation/animation_clock.h"
#include "support/started_up.h"
#include "xml/xml_parser.h"

namespace kvr::test {
namespace {

using script::idstring;

// A floor square at z = 0 from -extent to extent, of one material.
class FloorSurface final : public DecalSurfaceBase {
public:
    class Triangles final : public DecalType::TriangleProducer {
    public:
        explicit Triangles(float extent) : extent_(extent) {}
        void produce(const DecalBox& /*box*/, Collector<decal_producer::Triangle>& collector) override {
            const float e = extent_;
            collector.collect({{{-e, -e, 0}, {e, -e, 0}, {-e, e, 0}}});
            collector.collect({{{e, -e, 0}, {e, e, 0}, {-e, e, 0}}});
        }

    private:
        float extent_;
    };

    FloorSurface(idstring material, float extent) : material_(material), extent_(extent) {}

    void project(idstring type, const Vector3& position, const Vector3& direction, const Vector3& tangent,
                 const Vector3& normal, DecalSurfaceHit& hit) override {
        const std::vector<DecalType*> types =
            DecalManager::instance().find_decal_types(type, material_, direction, normal);
        for (DecalType* decal_type : types) {
            Triangles triangles(extent_);
            hit.offer(material_, decal_type->project(nullptr, position, direction, tangent, normal, triangles));
            if (retired()) return;
        }
    }
    void pick(idstring /*effect*/, const Vector3& /*from*/, const Vector3& /*to*/, DecalSurfaceHit& hit) override {
        hit.offer(material_, 0.5f);
    }

private:
    idstring material_;
    float extent_;
};

class DecalPlacement : public ::testing::Test, private StartedUp<StartUpLibrary::scene> {
protected:
    DecalPlacement() {
        EXPECT_TRUE(document.parse_memory(
            "<decals>"
            "  <decal_type name=\"mark\" size=\"2 2 2\" sustain=\"100\" effect=\"puff\"/>"
            "  <decal_type name=\"first\" size=\"2 2 2\" sustain=\"100\"/>"
            "  <decal_type name=\"scorch\" size=\"2 2 2\" sustain=\"1\" release=\"0\"/>"
            "  <decal_type name=\"poster\" size=\"2 2 2\" must_fit=\"true\"/>"
            "  <decal_type name=\"last\" size=\"2 2 2\" sustain=\"100\"/>"
            "  <decal_type name=\"crater\" size=\"2 2 2\" unit=\"smoke\" alpha_level=\"true\"/>"
            "  <material name=\"metal\">"
            "    <effect name=\"bullet\" decal_type=\"scorch\" redirect=\"sparks\"/>"
            "    <effect name=\"paste\" decal_type=\"poster\" redirect=\"glue\"/>"
            "    <effect name=\"both\"><r decal_type=\"last\"/><r decal_type=\"first\"/></effect>"
            "    <effect name=\"dig\"><r decal_type=\"crater\"/><r decal_type=\"first\"/></effect>"
            "  </material>"
            "</decals>"));
        manager().load(document.root);
        for (const char* name : {"mark", "first", "scorch", "poster", "last", "crater"}) {
            manager().find_type(idstring(name))->producer->set_clock(&clock);
        }
        clock.paused = true;
    }
    ~DecalPlacement() override {
        manager().hooks = {};
        DecalProducer::effect_factory() = nullptr;
        manager().unload();
        manager().clear_definitions();
    }

    static DecalManager& manager() { return DecalManager::instance(); }

    // A hit on the floor, off the floor square's diagonal so that the
    // texture square's corners lie inside its triangles.
    static idstring place(const char* effect) {
        return manager().project_decal(idstring(effect), {0.3f, 0.1f, 0}, {0, 0, -1}, {0, 1, 0}, {0, 0, 1}, ~0ull);
    }

    std::size_t records(const char* type) { return manager().find_type(idstring(type))->producer->records().size(); }

    XMLParser document;
    AnimationClock clock;
};

TEST_F(DecalPlacement, TheNearestMaterialsRuleGivesTheRedirect) {
    manager().set_world_surface(std::make_unique<FloorSurface>(idstring("metal"), 10.0f));
    EXPECT_EQ(place("bullet"), idstring("sparks"));
    EXPECT_EQ(records("scorch"), 1u);
    EXPECT_GE(manager().find_type(idstring("scorch"))->producer->triangle_count(), 2);
    EXPECT_EQ(place("unknown"), idstring());
    // Without a material of that name the effect names the type.
    manager().set_world_surface(std::make_unique<FloorSurface>(idstring("mud"), 10.0f));
    EXPECT_EQ(place("first"), idstring());
    EXPECT_EQ(records("first"), 1u);
}

// A decal is named by a material's rule or by a type; a near name of
// either is the one meant.
TEST_F(DecalPlacement, KnownDecalNamesAndTheOneMeant) {
    const struct {
        const char* name;
        bool known;
        const char* hint;
    } cases[] = {{"bullet", true, ""},
                 {"first", true, ""},
                 {"bulet", false, " (did you mean bullet?)"},
                 {"frist", false, " (did you mean first?)"},
                 {"unknown", false, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string hint;
        EXPECT_EQ(manager().knows_decal(idstring(c.name), hint), c.known);
        EXPECT_EQ(hint, c.hint);
    }
}

TEST_F(DecalPlacement, AMustFitDecalOverAnEdgeIsRefusedButStillAnswers) {
    manager().set_world_surface(std::make_unique<FloorSurface>(idstring("metal"), 0.5f));
    EXPECT_EQ(place("paste"), idstring("glue"));
    EXPECT_EQ(records("poster"), 0u);
    EXPECT_TRUE(manager().active_types().empty());
    manager().set_world_surface(std::make_unique<FloorSurface>(idstring("metal"), 10.0f));
    EXPECT_EQ(place("paste"), idstring("glue"));
    EXPECT_EQ(records("poster"), 1u);
}

TEST_F(DecalPlacement, ActiveTypesKeepDefinitionOrderUntilTheirDecalsGo) {
    manager().set_world_surface(std::make_unique<FloorSurface>(idstring("metal"), 10.0f));
    place("both");
    place("bullet");
    std::vector<std::string> order;
    for (const DecalType* type : manager().active_types()) order.push_back(type->name.text());
    EXPECT_EQ(order, (std::vector<std::string>{"first", "scorch", "last"}));

    clock.time_offset = 1.0f;  // the scorch's sustain is over
    manager().update();
    EXPECT_EQ(records("scorch"), 0u);
    EXPECT_EQ(manager().active_types().size(), 3u);  // it saw the scorch this time
    manager().update();
    EXPECT_EQ(manager().active_types().size(), 2u);

    manager().clear_decals();
    EXPECT_EQ(records("first"), 0u);
    EXPECT_EQ(manager().active_types().size(), 2u);  // listed until the next update
    manager().update();
    EXPECT_TRUE(manager().active_types().empty());
}

TEST_F(DecalPlacement, PickAsksTheGivenSurfacesAndPlacesNothing) {
    FloorSurface surface(idstring("metal"), 10.0f);
    std::vector<DecalSurfaceBase*> surfaces{&surface};
    EXPECT_EQ(manager().pick_decal_effect(idstring("bullet"), &surfaces, {0, 0, 5}, {0, 0, -5}, ~0ull),
              idstring("sparks"));
    EXPECT_EQ(records("scorch"), 0u);
    EXPECT_EQ(manager().pick_decal_effect(idstring("bullet"), nullptr, {0, 0, 5}, {0, 0, -5}, ~0ull), idstring());
}

// The unit spawned at a decal runs its scripts at once, and one may place a
// decal of the same type: the outer placement still answers its own
// distance, and the alpha entries follow the decals' order.
TEST_F(DecalPlacement, AUnitSpawnedAtADecalMayPlaceAnotherOfItsType) {
    DecalType& crater = *manager().find_type(idstring("crater"));
    const auto project = [&crater](const Vector3& at, float extent) {
        FloorSurface::Triangles floor(extent);
        return crater.project(nullptr, at, {0, 0, -1}, {0, 1, 0}, {0, 0, 1}, floor);
    };
    int spawned = 0;
    float inner = 0.0f;
    manager().hooks.spawn_unit = [&](idstring unit, const Vector3&, const GQuat&) {
        EXPECT_EQ(unit, idstring("smoke"));
        // A smaller floor, farther below: fewer triangles, another distance.
        if (spawned++ == 0) inner = project({0.6f, 0.5f, 0.5f}, 0.5f);
    };
    const float outer = project({0.3f, 0.1f, 0.0f}, 10.0f);
    ASSERT_EQ(spawned, 2);
    EXPECT_NE(inner, outer);
    EXPECT_FLOAT_EQ(outer, project({0.3f, 0.1f, 0.0f}, 10.0f));

    const auto& records = crater.producer->records();
    const auto& entries = crater.alpha_level_producer->entries();
    ASSERT_EQ(records.size(), 3u);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_NE(records[0].triangles.size(), records[1].triangles.size());
    for (std::size_t i = 0; i < records.size(); ++i)
        EXPECT_EQ(entries[i].vertex_count, static_cast<std::int32_t>(3 * records[i].triangles.size())) << i;
}

// A level change (the unit's scripts may load another level) takes the
// level's surface away while that surface is placing the decal.
TEST_F(DecalPlacement, AUnitSpawnedAtADecalMayUnloadTheLevel) {
    manager().set_world_surface(std::make_unique<FloorSurface>(idstring("metal"), 10.0f));
    manager().hooks.spawn_unit = [](idstring, const Vector3&, const GQuat&) { manager().unload(); };
    EXPECT_EQ(place("dig"), idstring());
    EXPECT_EQ(manager().world_surface(), nullptr);
    EXPECT_EQ(records("crater"), 0u);
}

// The effect over a model-mode decal may spawn a unit while it is drawn,
// whose scripts may place decals of types not drawn so far.
TEST_F(DecalPlacement, ADecalPlacedWhileDecalsAreDrawnIsDrawnNextTime) {
    class PlacingEffect final : public DecalEffect {
    public:
        explicit PlacingEffect(std::function<void()> on_render) : on_render_(std::move(on_render)) {}
        void update() override {}
        void render(RenderDevice* /*device*/) override { on_render_(); }

    private:
        std::function<void()> on_render_;
    };
    manager().set_world_surface(std::make_unique<FloorSurface>(idstring("mud"), 10.0f));
    DecalProducer::effect_factory() = [](Model&, const DecalAppearance&, float) {
        return std::make_unique<PlacingEffect>([] {
            for (const char* type : {"scorch", "poster", "crater"}) place(type);
        });
    };
    place("mark");
    place("first");
    ASSERT_EQ(manager().active_types().size(), 2u);
    manager().render_decals(nullptr);
    EXPECT_EQ(manager().active_types().size(), 5u);
    EXPECT_EQ(records("scorch"), 1u);
}

}  // namespace
}  // namespace kvr::test
