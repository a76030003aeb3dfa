// Units fitting their bodies to uneven ground, as units' animators run their
// modifiers each frame: every unit has two legs and an arm; its drop
// modifier casts a ray under each foot and lowers the pelvis, a stand
// modifier per leg plants its foot on the drop's hit (solving the knee
// again), and an IK modifier turns the arm towards a post. The ground is a
// field of fixed boxes of four heights, one under each unit's feet: above
// the animated feet, level with them and below. Items
// are units: the time per item is the cost of one unit's frame. 100 and
// 1,000 units show that the cost grows linearly with the count.
// Meaningful in an optimised build without sanitizers.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "animation/animatable_set.h"
#include "animation/animation_mixer.h"
#include "animation/modifier.h"
#include "animation/modifiers/ground_modifiers.h"
#include "animation/modifiers/ik_modifier.h"
#include "animation/modifiers/modifier_owner.h"
#include "animation/state_machine.h"
#include "animation/state_machine_instance.h"
#include "physics/body_description.h"
#include "physics/body_template_database.h"
#include "physics/havok_base_system.h"
#include "physics/physic.h"
#include "physics/physics_world.h"
#include "render/model/model.h"
#include "scene/object_3d.h"
#include "xml/xml_parser.h"

namespace {

using animation::idstring;

constexpr float spacing = 200.0f;

class Owner final : public animation::ModifierOwner {
public:
    kvr::script::ScriptValue script_value() const override { return {}; }
    void execute(animation::StateMachineInstance&, const animation::TriggerEvent&) override {}
    kvr::Object3D* object(idstring name) const override {
        const auto found = objects.find(name);
        return found == objects.end() ? nullptr : found->second;
    }
    kvr::Vector3 position() const override { return at; }
    kvr::Matrix4 frame() const override { return kvr::Matrix4::from_rotation_translation({}, at); }
    std::int32_t airborne() const override { return 0; }

    std::map<idstring, kvr::Object3D*> objects;
    kvr::Vector3 at;
};

const char* const set_text = R"(<animatable_set name="body"><bone name="pelvis"/>
    <bone name="thigh_l"/><bone name="calf_l"/><bone name="foot_l"/>
    <bone name="thigh_r"/><bone name="calf_r"/><bone name="foot_r"/>
    <bone name="shoulder"/><bone name="elbow"/><bone name="hand"/></animatable_set>)";

std::string stand_text(const char* side) {
    const std::string s = side;
    return R"(<modifier type="stand"><foot name="foot_)" + s + R"(" heel_axis="-z" toe_axis="y"/>
        <calf name="calf_)" + s + R"(" front_axis="z" rotation_axis="y"/><thigh name="thigh_)" + s +
           R"("/><raycast slots="0"/></modifier>)";
}

const char* const drop_text = R"(<modifier type="drop"><foot name="foot_l" thigh="thigh_l"/>
    <foot name="foot_r" thigh="thigh_r"/><target name="pelvis"/><raycast slots="0"/></modifier>)";

const char* const ik_text = R"(<modifier type="ik" iterations="4"><target name="hand"/>
    <bone name="shoulder" rotate="1"/><bone name="elbow" rotate="1"/>
    <position type="lock" relative="post"/></modifier>)";

template <class Kind>
std::unique_ptr<Kind> read(const animation::AnimatableSet& set, const char* text) {
    kvr::XMLParser document;
    document.parse_memory(text);
    auto made = std::make_unique<Kind>(&set);
    made->read(document.root);
    return made;
}

// One unit: its objects, its machine and its modifiers' instances.
struct Walker {
    Walker(const animation::AnimatableSet& set, const std::vector<const animation::Modifier*>& modifiers,
           const kvr::Vector3& at)
        : mixer(set) {
        add("root", "", at);
        add("pelvis", "root", {0, 0, 100});
        for (const auto& [side, x] : {std::pair{"l", -20.0f}, std::pair{"r", 20.0f}}) {
            const std::string s = side;
            add("thigh_" + s, "pelvis", {x, 0, 0});
            add("calf_" + s, "thigh_" + s, {5, 0, -50});
            add("foot_" + s, "calf_" + s, {-5, 0, -50});
        }
        add("shoulder", "root", {0, 0, 150});
        add("elbow", "shoulder", {30, 0, 0});
        add("hand", "elbow", {30, 0, 0});
        add("post", "root", {20, 30, 140});
        for (const auto& node : nodes) node->update_world_transform();

        auto made = std::make_unique<Owner>();
        made->at = at;
        for (const auto& node : nodes) made->objects[node->name()] = node.get();
        animation::StateMachineInstance::Binding binding;
        binding.mixer = &mixer;
        binding.owner = std::move(made);
        instance = std::make_unique<animation::StateMachineInstance>(machine, std::move(binding));
        for (const animation::Modifier* modifier : modifiers) {
            instances.push_back(modifier->create_instance(*instance));
            instances.back()->fade_in();
            active.push_back(instances.back().get());
        }
        // The animation's pose: every bone at its object's local transform.
        base.resize(static_cast<std::size_t>(set.bone_count()));
        for (int bone = 0; bone < set.bone_count(); ++bone) {
            const kvr::Object3D* node = made_objects(set.bones()[static_cast<std::size_t>(bone)].name);
            animation::PoseEntry& entry = base[static_cast<std::size_t>(bone)];
            entry.rotation = node->local_rotation();
            entry.position = node->local_position();
            entry.set = true;
        }
    }

    void add(const std::string& name, const std::string& parent, const kvr::Vector3& position) {
        auto& node = nodes.emplace_back(std::make_unique<kvr::Object3D>());
        node->set_name(idstring(name));
        if (!parent.empty()) node->set_parent(made_objects(idstring(parent)));
        node->set_local_position(position);
    }
    kvr::Object3D* made_objects(idstring name) const {
        for (const auto& node : nodes)
            if (node->name() == name) return node.get();
        return nullptr;
    }

    void frame(float dt) {
        pose = base;
        animation::run_modifiers(active, pose, dt);
    }

    std::vector<std::unique_ptr<kvr::Object3D>> nodes;
    animation::StateMachine machine;
    animation::AnimationMixer mixer;
    std::unique_ptr<animation::StateMachineInstance> instance;
    std::vector<std::unique_ptr<animation::ModifierInstance>> instances;
    std::vector<animation::ModifierInstance*> active;
    animation::Pose base;
    animation::Pose pose;
};

void fit_to_ground(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    kvr::init_havok_base_system();
    {
        kvr::XMLParser set_document;
        set_document.parse_memory(set_text);
        animation::AnimatableSet set;
        set.read(set_document.root);
        const auto drop = read<animation::DropModifier>(set, drop_text);
        const auto left = read<animation::StandModifier>(set, stand_text("l").c_str());
        const auto right = read<animation::StandModifier>(set, stand_text("r").c_str());
        const auto ik = read<animation::IKModifier>(set, ik_text);
        const std::vector<const animation::Modifier*> modifiers{drop.get(), left.get(), right.get(), ik.get()};

        // A box 160 wide under each unit, its top at -20, -10, 0 or 10 (the
        // feet stand at 0).
        kvr::BodyTemplateDatabase database;
        kvr::Model box_model;
        box_model.set_name(idstring("ground"));
        kvr::BoundingVolume volume;
        volume.min = {-79.0f, -79.0f, -9.0f};
        volume.max = {79.0f, 79.0f, 9.0f};
        volume.flags = kvr::BoundingVolume::box_valid;
        box_model.set_bounding_volume(volume);
        kvr::XMLParser body_document;
        body_document.parse_memory("<body name='ground' fixed='true'><shape name='ground' collision_type='box'/></body>");
        kvr::BodyDescriptionSet descriptions;
        descriptions.load_element(body_document.root, {{box_model.name(), &box_model}});
        kvr::PhysicsWorld world(kvr::PhysicsWorldSettings{});

        const int side = std::max(1, static_cast<int>(std::ceil(std::sqrt(static_cast<float>(count)))));
        std::vector<std::unique_ptr<kvr::Object3D>> placements;
        std::vector<std::unique_ptr<kvr::Physic>> ground;
        std::vector<std::unique_ptr<Walker>> walkers;
        for (int n = 0; n < count; ++n) {
            const kvr::Vector3 at{static_cast<float>(n % side) * spacing, static_cast<float>(n / side) * spacing,
                                  0.0f};
            auto& placed = placements.emplace_back(std::make_unique<kvr::Object3D>());
            placed->set_local_position({at.x, at.y, static_cast<float>(n % 4) * 10.0f - 30.0f});
            placed->update_world_transform();
            ground.push_back(descriptions[0].create(placed.get()));
            ground.back()->set_in_world(true, false);
            walkers.push_back(std::make_unique<Walker>(set, modifiers, at));
        }
        for (auto _ : state) {
            for (const auto& walker : walkers) walker->frame(1.0f / 60.0f);
            benchmark::DoNotOptimize(walkers.back()->pose.data());
        }
        state.SetItemsProcessed(state.iterations() * count);
        // That the rays met the ground: the mean pelvis height, 100 over
        // ground at the feet, lower where the drop lowered it.
        double pelvis = 0.0;
        for (const auto& walker : walkers) pelvis += walker->pose[0].position.z;
        state.counters["pelvis_z"] = pelvis / count;
        walkers.clear();
    }
    kvr::shutdown_havok_base_system();
}

}  // namespace

BENCHMARK(fit_to_ground)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
