#include "render/model/batcher_registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "model_test_support.h"
#include "render/model/model_instance.h"
#include "render/render_method_library.h"
#include "scene/scene_handlers.h"
#include "script/library_helper.h"
#include "utility/system/error.h"
#include "xml/xml_file_support.h"

namespace kvr::test {
namespace {

using atombatcher::AtomBatcher;
using atombatcher::BatcherRegistry;
using atombatcher::ModelInstance;
using script::idstring;

constexpr const char* structs_file = R"(<structs>
    <instance_struct name="crowd" instances_per_batch="50">
        <variable type="world_tm"/><variable type="diffuse_color"/>
    </instance_struct>
    <instance_struct name="pair" instances_per_batch="2"><variable type="world_tm"/></instance_struct>
    <instance_struct instances_per_batch="7"/>
    <other name="ignored"/>
    <instance_struct name="pair" instances_per_batch="9"/>
</structs>)";

// Batched copies of the panel model (three groups of materials A, B, A).
class BatchedInstances : public ModelTest {
protected:
    BatchedInstances() { files.data.write("settings/instance_structs.xml", structs_file); }

    ModelInstance& add(Model& model, const char* struct_name, const char* group = "") {
        made.push_back(std::make_unique<ModelInstance>(model));
        registry().add_model(*made.back(), idstring(struct_name), idstring(group));
        return *made.back();
    }

    BatcherRegistry& registry() {
        if (!registry_) registry_ = std::make_unique<BatcherRegistry>("settings/instance_structs.xml");
        return *registry_;
    }

    // A frame: every instance rendered, then what the scene draws after its
    // GUI (the registry's batches); the draws' tags and primitive counts.
    std::vector<std::pair<std::string, std::int32_t>> frame() {
        device.present_frame();  // a fresh frame log
        device.begin_scene();
        for (const auto& instance : made) instance->render(&device);
        for (const auto& draw : scene_handlers().drawings_after_gui) draw(&device);
        device.end_scene();
        std::vector<std::pair<std::string, std::int32_t>> drawn;
        for (const wd3d::FrameEvent* event : device.frame_log().draws())
            drawn.emplace_back(event->tag.text(), event->primitive_count);
        return drawn;
    }

    XMLFiles files;
    PanelFile panel;
    std::unique_ptr<BatcherRegistry> registry_;
    std::vector<std::unique_ptr<ModelInstance>> made;
};

TEST_F(BatchedInstances, TheFileNamesTheStructs) {
    testing::internal::CaptureStderr();
    const auto& structs = registry().structs();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(
        said.find("instance_structs.xml(8): name=\"pair\" names an instance struct declared already; the "
                  "first is kept\n"),
        std::string::npos)
        << said;
    ASSERT_EQ(structs.size(), 2u);
    EXPECT_EQ(registry().find_struct(idstring("crowd"))->instances_per_batch, 50);
    EXPECT_EQ(registry().find_struct(idstring("crowd"))->variables().size(), 2u);
    // The first struct of a name stays.
    EXPECT_EQ(registry().find_struct(idstring("pair"))->instances_per_batch, 2);
    EXPECT_EQ(registry().find_struct(idstring("nobody")), nullptr);
    EXPECT_EQ(BatcherRegistry::instance(), &registry());
    EXPECT_EQ(registry().pass_count, 0);
    EXPECT_EQ(registry().current_pass, 0);
}

// A missing file batches nothing; one that does not parse throws the XML
// loader's error and leaves no registry behind.
TEST_F(BatchedInstances, MissingAndBrokenFiles) {
    EXPECT_TRUE(BatcherRegistry("settings/none.xml").structs().empty());
    files.data.write("settings/broken.xml", "<structs><instance_struct name='a'></structs>");
    try {
        BatcherRegistry broken("settings/broken.xml");
        FAIL() << "no error";
    } catch (const ErrorWithCStack& error) {
        EXPECT_NE(std::string(error.what()).find("broken.xml (1)"), std::string::npos) << error.what();
    }
    EXPECT_EQ(BatcherRegistry::instance(), nullptr);
}

// Instances of one mesh share a batcher per material (the panel's first
// and third groups are both of A, so both go to A's batcher); an instance of
// an unknown struct stays a plain model.
TEST_F(BatchedInstances, InstancesOfOneMeshShareABatcherPerMaterial) {
    ModelInstance& first = add(*panel.model, "crowd");
    ModelInstance& second = add(*panel.model, "crowd");
    ModelInstance& plain = add(*panel.model, "nobody");
    ASSERT_EQ(first.batchers.size(), 3u);
    EXPECT_EQ(first.batchers, second.batchers);
    EXPECT_NE(first.batchers[0], first.batchers[1]);
    EXPECT_EQ(first.batchers[0], first.batchers[2]);
    EXPECT_EQ(registry().batchers().size(), 2u);
    EXPECT_EQ(first.batchers[0]->name, idstring("AtomBatcher::panel::A"));
    EXPECT_EQ(first.batchers[1]->name, idstring("AtomBatcher::panel::B"));
    EXPECT_TRUE(plain.batchers.empty());

    EXPECT_EQ(frame(), (std::vector<std::pair<std::string, std::int32_t>>{{"panel:A", 2},
                                                                          {"panel:B", 2},
                                                                          {"panel:A", 2},  // the plain model
                                                                          {"AtomBatcher::panel::A", 8},
                                                                          {"AtomBatcher::panel::B", 4}}));
    EXPECT_TRUE(registry().frame_queue().empty());

    // A copy is of its own kind and shares the batchers.
    std::unique_ptr<Clonable> clone(first.clone());
    auto* copied = kind_cast<ModelInstance>(static_cast<Model*>(clone.get()));
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->batchers, first.batchers);
    EXPECT_EQ(first.type_id(), ModelInstance::class_id);
    EXPECT_TRUE(first.is_kind_of(Model::class_id));
    // Scripts see a model: its name, class id and member table.
    EXPECT_EQ(first.description(), "<Model>");
    EXPECT_EQ(static_cast<const script::LibraryHelper&>(first).class_id(), Model::class_id);
    EXPECT_TRUE(first.is_a(Model::class_id));
    EXPECT_EQ(&first.member_set(), &panel.model->member_set());
}

// A group shares one batcher per material across meshes: the second mesh
// is drawn with the first one's triangles. Without a name or group the
// batcher's name has nothing between its separators.
TEST_F(BatchedInstances, AGroupSharesBatchersAcrossMeshes) {
    PanelFile other;
    ModelInstance& a = add(*panel.model, "crowd", "trees");
    ModelInstance& b = add(*other.model, "crowd", "trees");
    EXPECT_EQ(a.batchers, b.batchers);
    EXPECT_EQ(a.batchers[0]->name, idstring("AtomBatcher::trees::A"));

    other.model->set_name(idstring());
    ModelInstance& unnamed = add(*other.model, "pair");
    EXPECT_EQ(unnamed.batchers[1]->name, idstring("AtomBatcher::::B"));
}

// One thousand instances of one mesh, fifty a batch: sixty draws in place
// of three thousand, each carrying its instances' world matrices.
TEST_F(BatchedInstances, AThousandInstancesAreAFewDraws) {
    for (int i = 0; i < 1000; ++i) {
        ModelInstance& instance = add(*panel.model, "crowd");
        instance.set_local_position({static_cast<float>(i), 0.0f, 0.0f});
        instance.apply_animation();
    }
    const auto drawn = frame();
    ASSERT_EQ(drawn.size(), 60u);
    std::map<std::string, int> per_tag;
    for (const auto& [tag, count] : drawn) {
        EXPECT_EQ(count, 100);
        ++per_tag[tag];
    }
    EXPECT_EQ(per_tag,
              (std::map<std::string, int>{{"AtomBatcher::panel::A", 40}, {"AtomBatcher::panel::B", 20}}));
    // The last draw of B holds instances 950 to 999.
    const auto* last = static_cast<const IndexedRenderAtom*>(device.frame_log().draws().back()->atom);
    const std::vector<Matrix4>& world =
        last->parameters->parameter_block()->matrix4_array(idstring("world_tm"));
    ASSERT_EQ(world.size(), 50u);
    EXPECT_EQ(world.front().m[3][0], 950.0f);
    EXPECT_EQ(world.back().m[3][0], 999.0f);
}

// Instances added and removed between frames change only what is drawn;
// current_pass -1 draws no batched instance; the batches cleared with the
// scene's objects come back the next frame with the same result.
TEST_F(BatchedInstances, FramesFollowTheInstancesAndTheRegistry) {
    add(*panel.model, "pair");
    add(*panel.model, "pair");
    add(*panel.model, "pair");
    // A takes the first and third group of each: six atoms in three draws.
    EXPECT_EQ(frame().size(), 5u);
    made.pop_back();
    EXPECT_EQ(frame(),
              (std::vector<std::pair<std::string, std::int32_t>>{
                  {"AtomBatcher::panel::A", 4}, {"AtomBatcher::panel::A", 4}, {"AtomBatcher::panel::B", 4}}));
    registry().current_pass = -1;
    EXPECT_TRUE(frame().empty());
    registry().current_pass = 0;
    const auto before = frame();
    registry().clear_batches();
    for (const auto& [key, batcher] : registry().batchers()) EXPECT_TRUE(batcher->batches().empty());
    EXPECT_EQ(frame(), before);
    registry().reset();
    EXPECT_TRUE(registry().batchers().empty());
    EXPECT_EQ(registry().structs().size(), 2u);
    // Instances that outlive their batchers draw as the plain models they are.
    const auto plain = frame();
    EXPECT_EQ(plain.size(), 6u);
    for (const auto& [tag, count] : plain) EXPECT_EQ(tag.find("AtomBatcher"), std::string::npos) << tag;
}

// Within one frame: an instance that goes after filing takes its atoms
// back, one that comes late is drawn with the rest.
TEST_F(BatchedInstances, InstancesComeAndGoMidFrame) {
    auto placed = [&](float x) {
        ModelInstance& instance = add(*panel.model, "pair");
        instance.set_local_position({x, 0.0f, 0.0f});
        instance.apply_animation();
        return &instance;
    };
    for (const float x : {0.0f, 1.0f, 2.0f}) placed(x);
    device.present_frame();
    device.begin_scene();
    for (const auto& instance : made) instance->render(&device);
    made.erase(made.begin() + 1);
    placed(3.0f)->render(&device);
    registry().render_all(&device);
    device.end_scene();
    std::int32_t triangles = 0;
    std::vector<float> placed_b;
    for (const wd3d::FrameEvent* event : device.frame_log().draws()) {
        triangles += event->primitive_count;
        if (event->tag != idstring("AtomBatcher::panel::B")) continue;
        const auto* atom = static_cast<const IndexedRenderAtom*>(event->atom);
        for (const Matrix4& world : atom->parameters->parameter_block()->matrix4_array(idstring("world_tm")))
            placed_b.push_back(world.m[3][0]);
    }
    EXPECT_EQ(triangles, 3 * 6);
    std::sort(placed_b.begin(), placed_b.end());
    EXPECT_EQ(placed_b, (std::vector<float>{0.0f, 2.0f, 3.0f}));
}

// A shader pass draws the batches with its template, for that frame only.
TEST_F(BatchedInstances, AShaderPassOverridesTheTemplateForOneFrame) {
    ModelInstance& instance = add(*panel.model, "crowd");
    const RenderTemplate* halo = system.find_render_template(idstring("Halo"));
    ASSERT_NE(halo, nullptr);
    device.present_frame();
    device.begin_scene();
    instance.render_with_shader(&device, halo);
    registry().render_all(&device);
    device.end_scene();
    for (const wd3d::FrameEvent* event : device.frame_log().draws()) EXPECT_EQ(event->render_template, halo);
    EXPECT_EQ(frame().size(), 2u);
    for (const wd3d::FrameEvent* event : device.frame_log().draws())
        EXPECT_EQ(event->render_template, system.find_render_template(idstring("GOURAUD")));
}

}  // namespace
}  // namespace kvr::test
