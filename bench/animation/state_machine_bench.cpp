// Updating units' state machines per frame, as the units of a level do:
// each machine plays looping states in three segments (so its mixer blends
// three layers) over a 30-bone skeleton, and every 30 frames asks for a new
// base state, which blends over 0.2 s. One frame is the machine's update
// and its mixer's update. Items are machines: the time per item is the time
// per machine. 1,000 machines are the measure; 250 and 4,000 show that the
// cost grows linearly with the count.
//
// The animations are still poses, so the figure is the cost of the machine
// and the mixer, not of sampling keys (animation_sampling_bench.cpp).
// Meaningful in an optimised build without sanitizers.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "animation/animatable_set.h"
#include "animation/animation_base.h"
#include "animation/animation_mixer.h"
#include "animation/state_machine.h"
#include "animation/state_machine_instance.h"
#include "application/start_up.h"
#include "xml/xml_parser.h"

namespace {

using animation::idstring;

constexpr int bone_count = 30;
constexpr float frame_step = 1.0f / 60.0f;

class StillClip : public animation::AnimationBase {
public:
    StillClip(const animation::AnimatableSet& set, float length) : set_(&set), length_(length) {}
    const animation::AnimatableSet* animatable_set() const override { return set_; }
    idstring name() const override { return {}; }
    void position(int bone, int, float time, kvr::Vector3& out) const override {
        out = {static_cast<float>(bone), time, 0.0f};
    }
    void rotation(int, int, float, kvr::GQuat& out) const override { out = kvr::GQuat{}; }
    float length() const override { return length_; }

private:
    const animation::AnimatableSet* set_;
    float length_;
};

constexpr const char* machine_text = R"xml(<state_machine name="unit" timebase="seconds">
    <segment name="base"/><segment name="upper"/><segment name="head"/>
    <default state="walk"/>
    <state name="walk" type="loop" segment="base"><anim name="walk"/><default blend="0.2"/></state>
    <state name="run" type="loop" segment="base"><anim name="run"/><default blend="0.2"/></state>
    <state name="aim" type="loop" segment="upper"><anim name="aim"/></state>
    <state name="look" type="loop" segment="head"><anim name="look"/></state>
  </state_machine>)xml";

void update_machines(benchmark::State& state) {
    kvr::start_up<kvr::StartUpLibrary::animation>();
    std::string skeleton = "<animatable_set name=\"body\">";
    for (int b = 0; b < bone_count; ++b) skeleton += "<bone name=\"b" + std::to_string(b) + "\"/>";
    skeleton += "</animatable_set>";
    kvr::XMLParser parser;
    parser.parse_memory(skeleton);
    animation::AnimatableSet body;
    body.read(parser.root);
    kvr::XMLParser machine_parser;
    machine_parser.parse_memory(machine_text);
    animation::StateMachine machine;
    machine.read(machine_parser.root);
    std::map<idstring, std::unique_ptr<StillClip>> clips;
    for (const char* name : {"walk", "run", "aim", "look"})
        clips[idstring(name)] = std::make_unique<StillClip>(body, 1.0f);

    const auto count = static_cast<int>(state.range(0));
    std::vector<std::unique_ptr<animation::AnimationMixer>> mixers;
    std::vector<std::unique_ptr<animation::StateMachineInstance>> machines;
    for (int m = 0; m < count; ++m) {
        mixers.push_back(std::make_unique<animation::AnimationMixer>(body));
        animation::StateMachineInstance::Binding binding;
        binding.mixer = mixers.back().get();
        binding.animation = [&clips](idstring name) -> animation::AnimationBase* {
            const auto found = clips.find(name);
            return found == clips.end() ? nullptr : found->second.get();
        };
        machines.push_back(std::make_unique<animation::StateMachineInstance>(machine, std::move(binding)));
        machines.back()->play(idstring("aim"));
        machines.back()->play(idstring("look"));
    }
    const idstring base_states[] = {idstring("walk"), idstring("run")};
    int frame = 0;
    for (auto _ : state) {
        ++frame;
        for (int m = 0; m < count; ++m) {
            // Units change their base state at different frames.
            if ((frame + m) % 30 == 0) machines[m]->play(base_states[(frame / 30 + m) % 2]);
            machines[m]->update(frame_step);
            mixers[m]->update(frame_step);
        }
        benchmark::DoNotOptimize(mixers.front()->pose().data());
    }
    state.SetItemsProcessed(state.iterations() * count);
}

}  // namespace

BENCHMARK(update_machines)->Arg(250)->Arg(1000)->Arg(4000)->Unit(benchmark::kMicrosecond);
