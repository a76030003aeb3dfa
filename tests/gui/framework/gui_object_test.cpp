#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gui/elements/gui_bitmap.h"
#include "gui/elements/gui_button.h"
#include "gui/elements/gui_text.h"
#include "gui/framework/gui_namespace.h"
#include "gui/framework/gui_object.h"
#include "gui/framework/workspace_bitmap.h"
#include "gui/gui_test_support.h"
#include "gui/reels/gui_trigger.h"
#include "render/renderable.h"
#include "support/started_up.h"
#include "xml/xml_file_support.h"
#include "xml/xml_parser.h"

namespace kvr::gui {
namespace {

using script::idstring;

// A bitmap element: its workspace object shows vertex rewrites.
class Picture : public Object {
public:
    Picture(idstring type, NamespaceElement* parent, idstring name, const ObjectDefinition& definition)
        : Object(type, parent, &bitmap, name) {
        apply_definition(definition);
    }
    WorkspaceBitmap bitmap{{1.0f, 1.0f}};
};

struct PictureDefinition : ObjectDefinition {
    Object* create(idstring definition, NamespaceElement* parent, idstring object_name) override {
        return new Picture(definition, parent, object_name, *this);
    }
};

class PictureMovie : public NamespaceOwner, public NamespaceElement {
public:
    PictureMovie() : NamespaceElement(&space) {}
    ObjectDefinition* find_definition(idstring name) override {
        const auto found = definitions.find(name);
        return found != definitions.end() ? found->second.get() : nullptr;
    }
    void run_trigger(Object&, Object*) override {}
    void add_mouse_tracker(Object* object) override { log.push_back("track " + object->name().text()); }
    void add_mouse_visibility(Object* object) override {
        log.push_back("visibility " + object->name().text());
    }
    bool pixel_mode() const override { return pixels; }

    Picture& make(const char* name) {
        if (definitions.find(idstring(name)) == definitions.end())
            definitions[idstring(name)] = std::make_unique<PictureDefinition>();
        return static_cast<Picture&>(*space.object_at(name, nullptr));
    }

    Namespace space{this, this};
    std::map<idstring, std::unique_ptr<PictureDefinition>> definitions;
    std::vector<std::string> log;
    bool pixels = false;
};

struct EventCount : EventSubscriber {
    int visibility = 0;
    void notify(EventPublisher&, std::int32_t code) override { visibility += code == 0 ? 1 : 0; }
};

class GuiObjectTest : public ::testing::Test, test::StartedUp<StartUpLibrary::gui> {
protected:
    PictureMovie movie;
};

TEST_F(GuiObjectTest, PositionRotationAndScaleKeepTheirTolerances) {
    Picture& p = movie.make("p");
    p.set_position(0.0005f, 0.0f, 0.0f);
    EXPECT_EQ(p.position().x, 0.0f);
    p.set_position(0.0011f, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(p.position().x, 0.0011f);
    p.move({1.0f, 2.0f, 0.0f});
    EXPECT_FLOAT_EQ(p.position().y, 2.0f);

    p.set_rotation_radians(0.5f);
    p.set_rotation_radians(0.509f);
    EXPECT_FLOAT_EQ(p.rotation_radians(), 0.5f);
    p.rotate_radians(0.009f);
    EXPECT_FLOAT_EQ(p.rotation_radians(), 0.5f);
    p.rotate_radians(0.01f);
    EXPECT_NEAR(p.rotation_radians(), 0.51f, 1e-6f);

    // scale keeps the rotation; set_rotation rebuilds from the decomposed scale.
    p.scale(2.0f, 1.0f);
    EXPECT_FLOAT_EQ(p.scale_x(), 2.0f);
    p.set_rotation_radians(1.0f);
    EXPECT_NEAR(p.rotation_radians(), 1.0f, 1e-6f);
    EXPECT_NEAR(p.scale_x(), 2.0f, 1e-6f);
    EXPECT_NEAR(p.scale_y(), 1.0f, 1e-6f);
    EXPECT_FLOAT_EQ(p.position().y, 2.0f);

    p.set_scale(0.0f, 1.0f);
    EXPECT_EQ(p.rotation_radians(), 0.0f);  // no x axis: rotation 0

    p.set_transform_2d({{3.0f, 4.0f, 0.5f}, 0.3f, 2.0f, 0.5f});
    p.update();
    const Vector3 point{0.25f, -1.5f, 0.0f};
    const Vector3 back = p.world_to_local(p.local_to_world(point));
    EXPECT_NEAR(back.x, point.x, 1e-5f);
    EXPECT_NEAR(back.y, point.y, 1e-5f);
}

// Script numbers are finite, but a scale or a move by the largest ones
// overflows: the object keeps its place and axes, and the step is said.
TEST_F(GuiObjectTest, AScaleOrMoveBeyondEveryNumberKeepsTheObject) {
    Picture& p = movie.make("p");
    p.set_position(1.0f, 2.0f, 0.0f);
    p.scale(1e30f, 1e30f);
    testing::internal::CaptureStderr();
    p.scale(1e30f, 1e30f);
    p.move({std::numeric_limits<float>::max(), 0.0f, 0.0f});
    p.move({std::numeric_limits<float>::max(), 0.0f, 0.0f});
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_FLOAT_EQ(p.scale_x(), 1e30f);
    EXPECT_TRUE(std::isfinite(p.position().x));
    p.set_rotation_radians(1.0f);
    EXPECT_NEAR(p.rotation_radians(), 1.0f, 1e-6f);
    EXPECT_TRUE(std::isfinite(p.scale_y()));
    EXPECT_NE(said.find("[GUI]"), std::string::npos) << said;
}

// A script's scale may be any finite number: it reads back as given, and a
// turn rebuilt from it puts no infinity or NaN into the matrix.
TEST_F(GuiObjectTest, AHugeScaleReadsBackAndTurns) {
    Picture& p = movie.make("p");
    for (const float scale : {1e20f, 3e38f}) {
        SCOPED_TRACE(scale);
        p.set_rotation_radians(0.0f);
        p.set_scale(scale, 2.0f);
        EXPECT_FLOAT_EQ(p.scale_x(), scale);
        p.set_rotation_radians(0.5f);
        EXPECT_NEAR(p.rotation_radians(), 0.5f, 1e-6f);
        EXPECT_FLOAT_EQ(p.scale_x(), scale);
        EXPECT_FLOAT_EQ(p.scale_y(), 2.0f);
        p.set_scale(1.0f, 1.0f);
    }
}

TEST_F(GuiObjectTest, PixelModeTruncatesPositions) {
    movie.pixels = true;
    Picture& p = movie.make("p");
    EXPECT_TRUE(p.bitmap.pixel_snap);
    p.set_position(10.9f, -3.7f, 0.5f);
    EXPECT_EQ(p.position().x, 10.0f);
    EXPECT_EQ(p.position().y, -3.0f);
    EXPECT_EQ(p.position().z, 0.0f);
}

TEST_F(GuiObjectTest, ColourAndVisibilityChangeOnlyOnAChange) {
    Picture& p = movie.make("p");
    EventCount events;
    p.bitmap.add_subscriber(&events);
    const std::uint32_t version = p.bitmap.producer().version;
    p.set_argb(1.0f, 1.0f, 1.0f, 1.0f);
    p.set_gradient({1.0f, 1.0f, 1.0f, 1.0f});
    EXPECT_EQ(p.bitmap.producer().version, version);
    p.set_argb(0.5f, 1.0f, 0.0f, 0.0f);
    EXPECT_EQ(p.bitmap.producer().version, version + 1);
    EXPECT_EQ(p.bitmap.color().a, 0.5f);
    EXPECT_EQ(p.bitmap.color().g, 0.0f);

    p.hide();  // made on demand: hidden already
    EXPECT_EQ(events.visibility, 0);
    p.show();
    p.show();
    p.hide();
    EXPECT_EQ(events.visibility, 2);
    p.bitmap.remove_subscriber(&events);

    RasterizerStates& states = p.bitmap.shader_parameters().states;
    p.set_blend_mode(idstring("add"));
    EXPECT_EQ(states.dest_blend, 1);
    p.set_blend_mode(idstring("screen"));
    EXPECT_EQ(states.dest_blend, 1);
    p.set_blend_mode(idstring("normal"));
    EXPECT_EQ(states.source_blend, 4);
    EXPECT_EQ(states.dest_blend, 5);
}

class DefinitionTest : public GuiObjectTest {
protected:
    // The definition read from the element, filed under its name.
    PictureDefinition& read(const char* xml) {
        files.data.write("definition.xml", xml);
        XMLParser parser;
        EXPECT_TRUE(parser.load_file("definition.xml"));
        auto definition = std::make_unique<PictureDefinition>();
        definition->load(parser.root);
        PictureDefinition& loaded = *definition;
        movie.definitions[loaded.name] = std::move(definition);
        return loaded;
    }
    test::XMLFiles files;
};

TEST_F(DefinitionTest, AnElementWithoutAttributesGivesTheDefaults) {
    const PictureDefinition& d = read("<bitmap/>");
    EXPECT_EQ(d.color, (Color{1.0f, 1.0f, 1.0f, 1.0f}));
    EXPECT_EQ(d.gradient, 0);
    EXPECT_EQ(d.blend_mode.text(), "normal");
    EXPECT_EQ(d.size.x, 1.0f);
    EXPECT_EQ(d.scale.y, 1.0f);
    EXPECT_EQ(d.rotation, 0.0f);
    EXPECT_EQ(d.position, (Vector3{0.0f, 0.0f, 0.0f}));
    EXPECT_TRUE(d.slots.empty());
    EXPECT_TRUE(d.connections.empty());
}

TEST_F(DefinitionTest, AttributesAndChildrenShapeTheObject) {
    read(R"(<bitmap name="target"/>)");
    const PictureDefinition& d = read(R"(
        <bitmap name="p" color="ff8000" alpha="51" gradient="top" gradient_color="0 0 255" gradient_alpha="255"
                align="0.5" at="1 2" rotation="90" scale="2 3" size="40 20" track_mouse="true"
                mouse_visibility="over" blend_mode="add" render_template="NoSuchTemplate">
            <slot name="pressed" trigger="on_press"/>
            <slot name="pressed" trigger="on_press_2"/>
            <connect signal="clicked" to="../target" slot="show"/>
            <connect signal="clicked" to="../missing" slot="show"/>
        </bitmap>)");
    EXPECT_FLOAT_EQ(d.color.g, 128.0f / 255.0f);
    EXPECT_FLOAT_EQ(d.color.a, 0.2f);
    EXPECT_EQ(d.gradient, WorkspaceObject::gradient_top);
    EXPECT_EQ(d.slots.at(idstring("pressed")).text(), "on_press_2");

    Picture& p = movie.make("p");
    EXPECT_FLOAT_EQ(p.bitmap.color().r, 1.0f);
    EXPECT_FLOAT_EQ(p.bitmap.color().a, 0.2f);
    EXPECT_FLOAT_EQ(p.bitmap.gradient_color().b, 1.0f);
    EXPECT_EQ(p.bitmap.gradient, WorkspaceObject::gradient_top);
    EXPECT_EQ(p.align().x, 0.5f);
    EXPECT_EQ(p.align().y, 0.5f);
    EXPECT_EQ(p.position(), (Vector3{1.0f, 2.0f, 0.0f}));
    EXPECT_NEAR(p.rotation_radians(), 1.5707963f, 1e-5f);
    EXPECT_NEAR(p.scale_x(), 2.0f, 1e-5f);
    EXPECT_NEAR(p.scale_y(), 3.0f, 1e-5f);
    EXPECT_EQ(p.size().x, 40.0f);
    EXPECT_EQ(p.bitmap.shader_parameters().states.dest_blend, 1);
    EXPECT_EQ(p.bitmap.template_name().text(), "NoSuchTemplate");
    EXPECT_EQ(p.mouse_visibility(), Object::mouse_visibility_over);
    EXPECT_EQ(movie.log, (std::vector<std::string>{"track p", "visibility p"}));

    ASSERT_EQ(p.connections().size(), 2u);
    Object* target = movie.space.object_at("target", nullptr);
    EXPECT_EQ(p.connections()[0].target, target);
    EXPECT_EQ(p.connections()[1].target, nullptr);
    ASSERT_TRUE(target->is_hidden());
    p.emit(idstring("clicked"));
    EXPECT_FALSE(target->is_hidden());
}

TEST_F(DefinitionTest, UnknownWordsKeepTheDefaults) {
    const PictureDefinition& d =
        read(R"(<bitmap gradient="diagonal" mouse_visibility="" blend_mode="screen"/>)");
    EXPECT_EQ(d.gradient, 0);
    EXPECT_EQ(d.mouse_visibility, 0);
    EXPECT_EQ(d.blend_mode.text(), "normal");  // a word of no mode is said and not kept
    ObjectDefinition::anonymous_trigger_maker() = nullptr;
    const PictureDefinition& anonymous = read(R"(<bitmap name="n"><slot name="s"/></bitmap>)");
    EXPECT_TRUE(anonymous.slots.empty());
}

// A slot's trigger is made on demand, and making it may run scripts (the
// first frame of an object its connections name), which may destroy the
// slot's owner: the trigger then does not fire for it.
class GuiObjectScriptTest : public test::GuiScriptTest {};

TEST_F(GuiObjectScriptTest, ASlotWhoseTriggersMakingDestroysItsOwnerFiresNothing) {
    Movie& movie = play(R"(<movie name="m"><trigger name="kill" type="script">kill</trigger>
        <sprite name="s"><frame><trigger_slot object="/kill" slot="trigger"/></frame></sprite>
        <trigger name="t" type="script">fired<connect signal="x" to="/s" slot="y"/></trigger>
        <rect name="a"><slot name="poke" trigger="t"/></rect>
        <frame><place object="kill"/><place object="a"/></frame></movie>)",
                        "m");
    std::vector<std::string> ran;
    run_script = [&](const std::string& word) {
        ran.push_back(word);
        if (word == "kill") movie.destroy("a");
    };
    EXPECT_FALSE(object(movie, "a").trigger_slot(idstring("poke"), nullptr));
    EXPECT_EQ(ran, std::vector<std::string>{"kill"});
    EXPECT_EQ(movie.find_child("a"), nullptr);
    EXPECT_NE(movie.find_child("t"), nullptr);
    frame();
}

// An ended element that a native caller still holds makes, loads and runs
// nothing when told to: its parent is gone, so paths it took from there
// would start at the root.
TEST_F(GuiObjectScriptTest, AnEndedElementMakesLoadsAndRunsNothing) {
    std::vector<std::string> ran;
    run_script = [&](const std::string& word) { ran.push_back(word); };
    struct Case {
        const char* definitions;  // "e" among them
        std::function<void(Object&)> tell;
        std::function<void(Movie&)> check;
    };
    const Case cases[] = {
        {R"(<text name="e"/>)", [](Object& e) { static_cast<Text&>(e).set_caret("made"); },
         [](Movie& m) { EXPECT_EQ(m.find_child("made"), nullptr) << "a caret made from the root"; }},
        {R"(<layout name="e"><item object="made" at="1 1"/></layout>)", [](Object& e) { e.show(); },
         [](Movie& m) { EXPECT_EQ(m.find_child("made"), nullptr) << "a rule's object made from the root"; }},
        {R"(<bitmap name="e"/>)",
         [](Object& e) {
             auto& bitmap = static_cast<Bitmap&>(e);
             bitmap.set_texture_name(idstring("ui/late.tga"));
             bitmap.set_texture(script::ScriptValue::from_string("ui/later.tga"));
         },
         [](Movie&) {
             EXPECT_FALSE(MovieLibrary::instance().has_texture(idstring("ui/late.tga")));
             EXPECT_FALSE(MovieLibrary::instance().has_texture(idstring("ui/later.tga")));
         }},
        {R"(<trigger name="e" type="script">fired</trigger>)",
         [](Object& e) { static_cast<gui::Trigger&>(e).fire(nullptr); },
         [&ran](Movie&) { EXPECT_TRUE(ran.empty()) << "an ended trigger's script ran"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.definitions);
        Movie& movie = play(std::string(R"(<movie name="m"><rect name="made"/>)") + c.definitions +
                                R"(<frame><remove object="e"/></frame></movie>)",
                            "m");
        Object& ended = object(movie, "e");
        movie.destroy("e");
        c.tell(ended);
        c.check(movie);
        gui.clear_workspaces();
    }
}

}  // namespace
}  // namespace kvr::gui
