#include "effects/decals/decal_effects.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "game/world/world_script.h"
#include "scene/object_3d.h"
#include "script/libraries/timer.h"
#include "support/started_up.h"
#include "xml/xml_parser.h"

namespace kvr::test {
namespace {

using script::idstring;

// The world's decal placement stood in for: it keeps the request and
// answers a redirect.
class DecalEffectKinds : public ::testing::Test, private StartedUp<StartUpLibrary::physics> {
protected:
    DecalEffectKinds() : saved_(world_script_hooks()) {
        world_script_hooks().project_decal = [this](const DecalRequest& request) {
            placed = request;
            return idstring("dust");
        };
    }
    ~DecalEffectKinds() override { world_script_hooks() = saved_; }

    template <class Kind>
    static std::unique_ptr<Kind> parse(const char* text) {
        XMLParser element;
        EXPECT_TRUE(element.parse_memory(text));
        return std::make_unique<Kind>(element.root);
    }

    std::optional<DecalRequest> placed;
    Timer timer;

private:
    WorldScriptHooks saved_;
};

TEST_F(DecalEffectKinds, ADecalEffectPlacesItsDecalAndRedirects) {
    const auto effect = parse<EffectClasses::DecalEffect>(
        R"(<decal_effect decal="scorch" up="param2" surface_normal="0 0 1" slots="3"/>)");
    ASSERT_NE(effect, nullptr);
    EffectSpawnParameters params;
    params.position = {1, 2, 3};
    params.normal = {0, 0, -1};
    const EffectPoints points = {{{9, 9, 9}}, {{0, 1, 0}}};
    EffectClasses::EffectInstance* answer = effect->create_instance(params, points, 0.0f, &timer, nullptr);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->next_effect(), idstring("dust"));
    EXPECT_FALSE(answer->is_alive());
    ASSERT_TRUE(placed.has_value());
    EXPECT_EQ(placed->name, idstring("scorch"));
    EXPECT_EQ(placed->position, (Vector3{1, 2, 3}));
    EXPECT_EQ(placed->direction, (Vector3{0, 0, -1}));
    EXPECT_EQ(placed->tangent, (Vector3{0, 1, 0}));  // the second point's position as up
    EXPECT_EQ(placed->extra, (Vector3{0, 0, 1}));
    EXPECT_TRUE(placed->slots.test(3));
    EXPECT_FALSE(placed->slots.test(0));

    // A point that is not there, or a number that names none (past the
    // 32-bit range, or below 1, which overflowed), leaves the numbers'
    // (0, 0, 0) up: the tangent is then any one across the direction.
    for (const char* up : {"param3", "param0", "param-2147483648", "param99999999999", "param"}) {
        SCOPED_TRACE(up);
        const auto beyond = parse<EffectClasses::DecalEffect>(
            (std::string(R"(<decal_effect decal="scorch" up=")") + up + R"("/>)").c_str());
        beyond->create_instance(params, points, 0.0f, &timer, nullptr);
        EXPECT_NEAR(Vector3::dot(placed->tangent, placed->direction), 0.0f, 1e-5f);
        EXPECT_TRUE(placed->slots.test(63));  // every slot by default
    }
}

TEST_F(DecalEffectKinds, ALandscapeEffectWithoutALandscapeAppliesNothing) {
    const auto effect = parse<EffectClasses::LandscapeEffect>(R"(<landscape_effect effect="crater"/>)");
    ASSERT_NE(effect, nullptr);
    Object3D plain;
    for (const EffectPoints& points : {EffectPoints{}, EffectPoints{{{0, 0, 0}, &plain}}}) {
        EffectClasses::EffectInstance* answer = effect->create_instance({}, points, 0.0f, &timer, nullptr);
        ASSERT_NE(answer, nullptr);
        EXPECT_FALSE(answer->is_alive());
        EXPECT_EQ(answer->next_effect(), idstring());
    }
}

}  // namespace
}  // namespace kvr::test
