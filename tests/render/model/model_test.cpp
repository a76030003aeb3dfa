#include "render/model/model.h"

#include <gtest/gtest.h>

#include <array>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include "model_test_support.h"
#include "render/custom_sp.h"
#include "render/rendering_environment.h"
#include "scene/camera.h"
#include "scene/clone_manager.h"
#include "scene/light.h"
#include "scene/light_set.h"

namespace kvr::test {
namespace {

using script::idstring;

class ModelFile : public ModelTest {
protected:
    // The panel's archive as the engine's writer saves it.
    std::string panel_bytes() {
        PanelFile panel;
        return save(panel.database);
    }
    // Draws every model of the database in one scene of the memory device.
    void draw(const ObjectDatabase& db) {
        device.begin_scene();
        for (PersistentObject* object : db.objects()) {
            if (Model* model = kind_cast<Model>(object)) model->render(&device);
        }
        device.end_scene();
    }
    static std::vector<std::string> tags(const wd3d::FrameLog& log) {
        std::vector<std::string> found;
        for (const wd3d::FrameEvent* event : log.draws()) found.push_back(event->tag.text());
        return found;
    }
};

// Written by the engine's writers, loaded, saved and reloaded byte for byte,
// then drawn through the memory device: one atom per group with its
// material, parameters and the panel's triangles.
TEST_F(ModelFile, LoadsSavesAndDraws) {
    const std::string bytes = panel_bytes();
    system.set_device(nullptr);  // the streamed producers keep their data to be saved again
    ObjectDatabase loaded;
    load(loaded, bytes);
    EXPECT_EQ(save(loaded), bytes);

    system.set_device(&device);
    ObjectDatabase db;
    load(db, bytes);
    Model* model = first_of<Model>(db);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->group_count(), 3u);
    EXPECT_EQ(model->vertex_count(), 12);
    EXPECT_EQ(model->triangle_count(), 6);
    ASSERT_EQ(model->material_list().size(), 3u);
    EXPECT_EQ(model->material_list()[0]->name(), idstring("A"));
    EXPECT_EQ(model->material_list()[1]->name(), idstring("B"));
    EXPECT_EQ(model->material_list()[2], model->material_list()[0]);
    Texture* wood = model->material_list()[0]->texture(Material::diffuse_texture);
    ASSERT_NE(wood, nullptr);
    EXPECT_EQ(wood->name, idstring("wood"));
    const auto* simple = kind_cast<SimpleTexture>(wood->archived_object());
    ASSERT_NE(simple, nullptr);
    EXPECT_EQ(static_cast<GeneralImageParser*>(simple->producer())->file_name(), "wood.tga");

    draw(db);
    EXPECT_EQ(tags(device.frame_log()), (std::vector<std::string>{"panel:A", "panel:B", "panel:A"}));
    const std::vector<const wd3d::FrameEvent*> draws = device.frame_log().draws();
    for (std::size_t i = 0; i < draws.size(); ++i) {
        const auto* atom = static_cast<const IndexedRenderAtom*>(draws[i]->atom);
        EXPECT_EQ(atom, &model->atoms()[i]);
        EXPECT_EQ(draws[i]->primitive_count, 2);
        EXPECT_TRUE(draws[i]->indexed);
        EXPECT_EQ(draws[i]->layer, idstring("ambient"));
        auto* parameters = static_cast<Model::ShaderParameters*>(atom->parameters);
        EXPECT_EQ(parameters, &model->shader_parameters(i));
        EXPECT_EQ(parameters->group, static_cast<std::int32_t>(i));
        EXPECT_EQ(parameters->material, model->material_list()[i]);
        EXPECT_EQ(parameters->parameter_block(), model->material_list()[i]);
        EXPECT_EQ(parameters->texture(Material::diffuse_texture), i == 1 ? nullptr : wood);
        EXPECT_EQ(parameters->depth_mode(), 2);
    }
    // Saving after the device took the streamed data is refused, not half written.
    EXPECT_THROW(save(db), std::runtime_error);
}

// One bad record, and the file loads nothing.
TEST_F(ModelFile, ABadRecordLoadsNothing) {
    system.set_device(nullptr);
    PanelFile outside;
    // Index 2 of a group that lists two materials by the time it is saved.
    outside.group->materials.push_back(outside.a);
    outside.model->set_groups(outside.model->atoms(), outside.group, {0, 1, 2});
    outside.group->materials.pop_back();
    PanelFile kind;
    std::vector<IndexedRenderAtom> atoms = kind.model->atoms();
    atoms[0].primitive_kind = 9;
    kind.model->set_groups(atoms, kind.group, {0, 1, 0});
    PanelFile orphan;
    // A model whose groups have no vertex source.
    atoms = orphan.model->atoms();
    for (IndexedRenderAtom& atom : atoms) atom.geometry = {nullptr};
    orphan.model->set_groups(atoms, orphan.group, {0, 1, 0});
    PanelFile vast;
    // A bounding volume that is no finite box (a broken exporter's NaN).
    BoundingVolume nan_box = vast.model->bounding_volume();
    nan_box.radius = std::numeric_limits<float>::quiet_NaN();
    vast.model->set_bounding_volume(nan_box);
    PanelFile endless;
    BoundingVolume infinite_box = endless.model->bounding_volume();
    infinite_box.max.x = std::numeric_limits<float>::infinity();
    endless.model->set_bounding_volume(infinite_box);
    const std::string good = panel_bytes();
    const struct {
        const char* what;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"material index", save(outside.database),
         "[Model] panel: material index 2 is outside its material group"},
        {"primitive kind", save(kind.database), "[Model] panel: unknown primitive kind 9"},
        {"vertex source", save(orphan.database),
         "[Model] panel: render groups without a vertex source or an index producer"},
        {"truncated", good.substr(0, good.size() - 3), "archive"},
        {"NaN bounds", save(vast.database), "[Model] panel: a bounding volume that is not finite numbers"},
        {"infinite bounds", save(endless.database), "[Model] panel: a bounding volume that is not finite numbers"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ObjectDatabase db;
        load(db, good);
        const std::size_t before = db.size();
        try {
            load(db, c.bytes);
            ADD_FAILURE() << "loaded";
        } catch (const std::exception& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
        EXPECT_EQ(db.size(), before);
    }
    // A model without groups saves a header of its own and loads back.
    ObjectDatabase empty;
    empty.add(new Model);
    const std::string groupless = save(empty);
    ObjectDatabase again;
    load(again, groupless);
    EXPECT_EQ(save(again), groupless);
    EXPECT_EQ(first_of<Model>(again)->group_count(), 0u);
}

// Materials, groups and textures refuse references to objects of another
// kind, so such a file loads nothing.
TEST_F(ModelFile, ReferencesOfTheWrongKindAreRefused) {
    RecordBytes parser;
    parser.text("img").text("wood.tga");
    // Records 1 parser, 2 texture over `texture_of`, 3 material whose
    // diffuse channel names `diffuse`, 4 group listing `listed`.
    const auto file = [&](std::uint32_t texture_of, std::uint32_t diffuse, std::uint32_t listed) {
        RecordBytes material;
        material.text("M").u32(1).text("GOURAUD");
        for (int channel = 0; channel < Material::channel_count; ++channel)
            material.u32(channel == 0 ? diffuse : 0);
        return archive_of(
            {archive_record(GeneralImageParser::class_id, 1, parser),
             archive_record(SimpleTexture::class_id, 2, RecordBytes().text("t").u32(texture_of)),
             archive_record(Material::class_id, 3, material),
             archive_record(MaterialGroup::class_id, 4, RecordBytes().text("g").u32(1).u32(listed))});
    };
    ObjectDatabase db;
    load(db, file(1, 2, 3));
    ASSERT_EQ(db.size(), 4u);
    const Material* loaded = first_of<Material>(db);
    EXPECT_TRUE(loaded->unique);
    EXPECT_EQ(loaded->render_template, idstring("GOURAUD"));
    EXPECT_EQ(first_of<MaterialGroup>(db)->materials, (std::vector<Material*>{first_of<Material>(db)}));
    EXPECT_EQ(save(db), file(1, 2, 3));

    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {{"texture over a material", file(3, 2, 3)},
                 {"material naming a parser", file(1, 1, 3)},
                 {"group listing a texture", file(1, 2, 2)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ObjectDatabase refused;
        EXPECT_THROW(load(refused, c.bytes), std::runtime_error);
        EXPECT_EQ(refused.size(), 0u);
    }
}

// A source that provides the names it was given, each as a float.
class Provider : public CustomSP {
public:
    Provider(std::initializer_list<const char*> names, float value) : value_(value) {
        for (const char* name : names) names_.emplace_back(name);
    }
    float float_value(idstring name) override { return value_kind(name) == 0 ? value_ : 0.0f; }
    std::int32_t value_kind(idstring name) override {
        for (const idstring own : names_) {
            if (own == name) return custom_kind::float_value;
        }
        return custom_kind::not_provided;
    }

private:
    std::vector<idstring> names_;
    float value_;
};

TEST_F(ModelFile, CustomSourcesPerMaterial) {
    PanelFile panel;
    Model& model = *panel.model;
    Provider source({"N"}, 5.0f);
    model.add_custom_sp(&source, idstring("A"));
    for (const std::size_t g : {0u, 2u}) {
        CustomSPCombiner* combiner = model.shader_parameters(g).combiner.get();
        ASSERT_NE(combiner, nullptr);
        EXPECT_EQ(combiner->sources(), (std::vector<CustomSP*>{panel.a, &source}));
        EXPECT_EQ(model.shader_parameters(g).parameter_block(), combiner);
        EXPECT_EQ(combiner->float_value(idstring("N")), 5.0f);
    }
    EXPECT_EQ(model.shader_parameters(1).combiner, nullptr);
    EXPECT_EQ(model.shader_parameters(1).parameter_block(), panel.b);

    Provider stranger({"N"}, 1.0f);
    model.remove_custom_sp(&stranger, idstring("A"));  // not held: nothing changes
    EXPECT_EQ(model.shader_parameters(0).combiner->sources().size(), 2u);
    model.remove_custom_sp(&source, idstring("A"));
    EXPECT_EQ(model.shader_parameters(0).combiner, nullptr);
    EXPECT_EQ(model.shader_parameters(2).combiner, nullptr);

    // Without a combiner the material's override block answers.
    CustomShaderParameterSource block;
    panel.b->override_block = &block;
    EXPECT_EQ(model.shader_parameters(1).parameter_block(), &block);
    // A null source still makes the combiner, which starts with that block.
    model.add_custom_sp(nullptr, idstring("B"));
    EXPECT_EQ(model.shader_parameters(1).combiner->sources(), (std::vector<CustomSP*>{&block}));
}

TEST(CustomSPCombiner, FirstProviderWinsUntilRemoved) {
    Provider m({"M"}, 1.0f);
    Provider s1({"N"}, 2.0f);
    Provider s2({"N", "M"}, 3.0f);
    CustomSPCombiner combiner;
    EXPECT_FALSE(combiner.add_source(nullptr));
    for (CustomSP* source :
         {static_cast<CustomSP*>(&m), static_cast<CustomSP*>(&s1), static_cast<CustomSP*>(&s2)})
        EXPECT_TRUE(combiner.add_source(source));
    EXPECT_EQ(combiner.float_value(idstring("N")), 2.0f);
    EXPECT_EQ(combiner.float_value(idstring("M")), 1.0f);
    combiner.remove_source(&s1);  // s2 takes its place, the cache is emptied
    EXPECT_EQ(combiner.sources(), (std::vector<CustomSP*>{&m, &s2}));
    EXPECT_EQ(combiner.float_value(idstring("N")), 3.0f);
    // A name nobody provides: the defaults.
    EXPECT_EQ(combiner.value_kind(idstring("none")), custom_kind::not_provided);
    EXPECT_EQ(&combiner.matrix_value(idstring("none")), &Matrix4::identity());
    EXPECT_TRUE(combiner.is_kind_of(CustomSPCombiner::class_id));
    EXPECT_TRUE(combiner.is_kind_of(CustomSP::class_id));
}

// A set of two variables declared once for its class.
class TwoVariables : public StaticCustomSPSet<TwoVariables> {
public:
    static void declare_variables(CustomSPTable& table) {
        table.insert(idstring("depth"), custom_kind::float_value, -1);
        table.insert(idstring("src_texture"), custom_kind::texture, 0);
        table.insert(idstring("depth"), custom_kind::matrix, 3);  // the first entry stays
    }
};

TEST(StaticCustomSPSet, OneTablePerClass) {
    TwoVariables set;
    EXPECT_EQ(&TwoVariables::create(), &TwoVariables::table());
    EXPECT_EQ(TwoVariables::table().size(), 2u);
    EXPECT_EQ(set.value_kind(idstring("depth")), custom_kind::float_value);
    EXPECT_EQ(set.value_kind(idstring("src_texture")), custom_kind::texture);
    EXPECT_EQ(set.value_kind(idstring("other")), custom_kind::not_provided);
    EXPECT_EQ(TwoVariables::find_variable(idstring("src_texture")), 0);
    EXPECT_EQ(TwoVariables::find_variable(idstring("depth")), -1);
    EXPECT_EQ(TwoVariables::find_variable(idstring("other")), -1);
    EXPECT_EQ(set.type_id(), CustomSP::class_id);
    EXPECT_EQ(set.float_value(idstring("depth")), 0.0f);
}

TEST_F(ModelFile, RenderTemplateOverrides) {
    PanelFile panel;
    Model& model = *panel.model;
    EXPECT_EQ(model.render_template(idstring("A"), true), idstring());
    EXPECT_EQ(model.render_template(idstring("A"), false), idstring("GOURAUD"));
    model.set_render_template(idstring("Halo"), {});
    EXPECT_EQ(model.render_template(idstring("B"), true), idstring("Halo"));
    EXPECT_EQ(model.shader_parameters(1).render_template(), idstring("Halo"));
    for (const IndexedRenderAtom& atom : model.atoms())
        EXPECT_EQ(atom.render_template, system.find_render_template(idstring("Halo")));
    model.set_render_template({}, idstring("B"));
    EXPECT_EQ(model.shader_parameters(1).render_template(), idstring("GOURAUD"));
    EXPECT_EQ(model.atoms()[1].render_template, system.find_render_template(idstring("GOURAUD")));
    model.set_render_template(idstring("Unknown"), idstring("A"));
    EXPECT_EQ(model.atoms()[0].render_template, nullptr);  // drawn by nothing
}

// A lighting environment of two lights in its first list and none in its second.
class TwoLights : public AmbientCubeBlend {
public:
    const float* update() override { return cube.data(); }
    std::int32_t light_count(bool second_list) const override { return second_list ? 0 : 2; }
    const LightDescription* light(std::int32_t index, bool) const override {
        return index == 0 ? &first : &second;
    }
    LightDescription first;
    LightDescription second;
    std::array<float, 24> cube{};
};

TEST_F(ModelFile, ShaderParametersOfAGroup) {
    PanelFile panel;
    Model& model = *panel.model;
    Model::ShaderParameters& entry = model.shader_parameters(0);
    EXPECT_EQ(entry.depth_mode(), 2);
    model.set_render_flags(Model::flag_no_depth);
    EXPECT_EQ(entry.depth_mode(), 0);
    const float* cube = entry.ambient_cube();
    for (int i = 0; i < 24; ++i) EXPECT_EQ(cube[i], 1.0f);
    EXPECT_EQ(entry.light_at(0, false), nullptr);
    EXPECT_TRUE(entry.bone_matrices().empty());
    EXPECT_EQ(&entry.bounding_volume(), &model.bounding_volume());
    EXPECT_EQ(entry.matrix_blending_sp(), &entry);
    model.set_local_position({1.0f, 2.0f, 3.0f});
    model.update_world_transform();
    EXPECT_EQ(entry.world_matrix().m[3][2], 3.0f);

    // Lights: the light set's, and by index the lighting environment's.
    EXPECT_TRUE(entry.lights().empty());
    Light lamp;
    lamp.set_local_position({4.0f, 5.0f, 6.0f});
    lamp.update_world_transform();
    LightSet set;
    set.lights = {&lamp, nullptr};
    model.set_light_set(&set);
    ASSERT_EQ(entry.lights().size(), 1u);
    EXPECT_EQ(entry.lights()[0]->position, Vector3(4.0f, 5.0f, 6.0f));
    TwoLights environment;
    model.set_render_value(&environment);
    EXPECT_EQ(entry.light_at(1, false), &environment.second);
    EXPECT_EQ(entry.light_at(2, false), nullptr);  // the list's count
    EXPECT_EQ(entry.light_at(0, true), nullptr);
    EXPECT_EQ(entry.ambient_cube(), environment.cube.data());
    model.set_render_value(nullptr);
    model.set_light_set(nullptr);
}

TEST_F(ModelFile, SortDepthVisibilityAndShaderAtoms) {
    PanelFile panel;
    Model& model = *panel.model;
    RenderingEnvironment environment;
    Camera camera;
    camera.set_local_position({0.0f, 0.0f, 10.0f});
    camera.apply_animation();
    environment.camera = &camera;

    device.begin_scene();
    model.render(&device);
    device.end_scene();
    ASSERT_EQ(device.frame_log().draws().size(), 3u);
    const float view = model.atoms()[0].sort_depth;
    for (const IndexedRenderAtom& atom : model.atoms()) EXPECT_EQ(atom.sort_depth, view);

    model.set_sort_depth(7.0f);
    device.begin_scene();
    model.render(&device);
    device.end_scene();
    for (const IndexedRenderAtom& atom : model.atoms()) EXPECT_EQ(atom.sort_depth, 7.0f);

    // Behind the camera, far outside: not drawn, unless always rendered.
    model.set_local_position({0.0f, 0.0f, 1000.0f});
    model.update_world_transform();
    EXPECT_FALSE(model.is_visible());
    model.set_always_render(true);
    model.visible = false;
    EXPECT_TRUE(model.is_visible());
    model.set_always_render(false);
    EXPECT_FALSE(model.is_visible());

    // Without a bone set one shader atom spans every index.
    ASSERT_EQ(model.shader_atoms().size(), 1u);
    EXPECT_EQ(model.shader_atoms()[0].primitive_count, 6);
    EXPECT_EQ(model.shader_atoms()[0].vertex_count, 12);
    EXPECT_EQ(model.shader_atoms()[0].first_index, 0);
    environment.camera = nullptr;
}

TEST_F(ModelFile, ClonesShareIndicesAndStartWithoutCombiners) {
    PanelFile panel;
    Provider source({"N"}, 1.0f);
    panel.model->add_custom_sp(&source, {});
    CloneManager clones;
    std::vector<Model*> models;
    clones.get_objects(models, clones.clone_objects({panel.model}), Model::class_id);
    ASSERT_FALSE(models.empty());
    Model* copy = models.front();
    EXPECT_NE(copy, panel.model);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->atoms()[0].indices, panel.triangles);
    EXPECT_EQ(copy->group_count(), 3u);
    for (std::size_t g = 0; g < 3; ++g) {
        EXPECT_EQ(copy->shader_parameters(g).combiner, nullptr);
        EXPECT_EQ(copy->atoms()[g].parameters, &copy->shader_parameters(g));
        EXPECT_EQ(copy->shader_parameters(g).model, copy);
    }
}

}  // namespace
}  // namespace kvr::test
