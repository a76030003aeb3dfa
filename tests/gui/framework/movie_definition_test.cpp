#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "gui/framework/movie_definition.h"
#include "support/started_up.h"
#include "utility/system/error.h"
#include "xml/xml_parser.h"

namespace kvr::gui {
namespace {

using script::idstring;

class MovieReadingTest : public ::testing::Test, test::StartedUp<StartUpLibrary::gui> {
protected:
    // The movie read from the "movie" element of the text.
    MovieDefinition& read(const std::string& text) {
        XMLParser parser;
        EXPECT_TRUE(parser.parse_memory(text)) << text;
        MovieBudget budget(parser.input_bytes());
        movie.parse(parser.root, budget);
        return movie;
    }
    template <typename T>
    const T& definition(const char* name) {
        const auto* found = dynamic_cast<const T*>(movie.find_definition(idstring(name)));
        EXPECT_NE(found, nullptr) << name;
        static const T none;
        return found ? *found : none;
    }
    template <typename T>
    static const T& action(const Reel& reel, std::size_t frame, std::size_t index) {
        const auto* found = dynamic_cast<const T*>(reel.frames().at(frame).at(index).get());
        EXPECT_NE(found, nullptr) << "frame " << frame << " action " << index;
        static const T none;
        return found ? *found : none;
    }
    MovieDefinition movie;
};

TEST_F(MovieReadingTest, EachElementKindReadsItsOwnAttributes) {
    read(R"(<movie name="menu">
        <rect name="r" size="0.5" at="1 2"/>
        <bitmap name="b" texture="ui/a.dds" tile="true" uv_rect="0.25 0.5 0.5 0.25"/>
        <line name="l" to="2 3 4"/>
        <polyline name="p" points="0 0 1 0 1 1 5" closed="true"/>
        <text name="t" text="Hi" font="fonts/big" word_wrap="false" text_size="0.2 0.3" font_size="0.4" log_rows="3"/>
        <video name="v" video="intro.bik" video_size="64 32" loop="false">
            <track_length language="all" track_id="2" length="1.5"/>
            <track_length language="english" track_id="2" length="9"/>
            <track_length language="french" track_id="3"/>
            <emit signal="done"/>
        </video>
        <unit name="u" unit="tank"><connect_material material="m" color="c" start_color="10 20 30 40" start_alpha="255"/></unit>
        <model name="m" object="ship"/>
        <table name="tb" columns="3"><column object="cell" width="0.2"/></table>
        <layout name="lay" size="2 1"><item object="a" at="1 0" x="center"/></layout>
        <texture path="ui/back.dds"/>
        <texture/>
        <nonsense name="n"/>
    </movie>)");
    EXPECT_EQ(movie.name.text(), "menu");
    EXPECT_EQ(movie.definitions.size(), 10u);

    const auto& rect = definition<RectDefinition>("r");
    EXPECT_EQ(rect.size.y, 0.5f);
    EXPECT_EQ(rect.position.y, 2.0f);
    EXPECT_EQ(rect.position.z, 0.0f);

    const auto& bitmap = definition<BitmapDefinition>("b");
    EXPECT_EQ(bitmap.texture.text(), "ui/a.dds");
    EXPECT_TRUE(bitmap.tile);
    EXPECT_EQ(bitmap.uv[1].x, 0.75f);
    EXPECT_EQ(bitmap.uv[3].y, 0.75f);

    const auto& line = definition<LineDefinition>("l");
    EXPECT_EQ(line.to.z, 4.0f);
    EXPECT_FLOAT_EQ(line.line_width, 0.1f);

    const auto& polyline = definition<PolylineDefinition>("p");
    ASSERT_EQ(polyline.points.size(), 3u);  // the lone 5 is dropped
    EXPECT_EQ(polyline.points[2].y, 1.0f);
    EXPECT_TRUE(polyline.closed);

    const auto& text = definition<TextDefinition>("t");
    EXPECT_EQ(text.text, "Hi");
    EXPECT_FALSE(text.word_wrap);
    EXPECT_TRUE(text.multi_line);
    EXPECT_EQ(text.size_mode, 0);  // "font_size" comes first in the order of choice
    EXPECT_FLOAT_EQ(text.text_size.y, 0.4f);
    EXPECT_EQ(text.log_rows, 3);

    const auto& video = definition<VideoDefinition>("v");
    EXPECT_EQ(video.video_size.y, 32.0f);
    EXPECT_FALSE(video.loop);
    EXPECT_EQ(video.track_lengths.size(), 7u);  // "all" makes seven; the second english entry loses
    EXPECT_EQ(video.track_lengths.at({idstring("english"), 2}), 1.5f);
    ASSERT_EQ(video.actions.size(), 1u);
    EXPECT_EQ(video.actions[0]->kind.text(), "emit");

    const auto& unit = definition<UnitDefinition>("u");
    EXPECT_EQ(unit.unit.text(), "tank");
    ASSERT_EQ(unit.materials.size(), 1u);
    EXPECT_FLOAT_EQ(unit.materials[0].start.r, 20.0f / 255.0f);
    EXPECT_FLOAT_EQ(unit.materials[0].start.a, 1.0f);

    EXPECT_EQ(definition<ModelDefinition>("m").object_name.text(), "ship");

    const auto& table = definition<TableDefinition>("tb");
    ASSERT_EQ(table.columns.size(), 3u);
    EXPECT_FLOAT_EQ(table.columns[2].offset, 0.4f);
    EXPECT_EQ(table.columns[2].object.text(), "cell");

    const auto& layout = definition<LayoutDefinition>("lay");
    ASSERT_EQ(layout.rules.size(), 1u);
    const LayoutRule& rule = layout.rules[0];
    // At twice the reference width the object has moved right by half the growth.
    EXPECT_FLOAT_EQ(rule.position_base.x + rule.position_factor.x * 4.0f, 2.0f);
    EXPECT_FLOAT_EQ(rule.position_base.x + rule.position_factor.x * 2.0f, 1.0f);

    ASSERT_EQ(movie.textures.size(), 2u);
    EXPECT_EQ(movie.textures[0].text(), "ui/back.dds");
    EXPECT_EQ(movie.textures[1], idstring());
}

// A word no choice takes, and a number past its range, is said with what
// it takes and keeps what was there.
TEST_F(MovieReadingTest, ChoicesAndRangesOfElementsAreSaidAndKeepTheDefault) {
    testing::internal::CaptureStderr();
    read(R"(<movie>
        <rect name="r" alpha="2200" gradient="topp" gradient_alpha="-1" mouse_visibility="ovr" blend_mode="ad"/>
        <button name="b" mode="toogle"/>
        <table name="tb" rows="-3" visible_rows="-2"/>
        <text name="t" font_size="0"/>
        <text name="t2" text_size="0.1 -1"/>
        <trigger name="tr" type="scrip">Game.quit()</trigger>
        <trigger name="tr2" type="actions"><hide object="t"/></trigger>
    </movie>)");
    const std::string warnings = testing::internal::GetCapturedStderr();
    for (
        const char* said : {
            R"(alpha="2200" is outside 0 to 255; it is ignored)",
            R"(gradient="topp" is none of top, bottom, left, right; it is ignored)",
            R"(gradient_alpha="-1" is outside 0 to 255; it is ignored)",
            R"(mouse_visibility="ovr" is none of over, up; it is ignored)",
            R"(blend_mode="ad" is none of normal, add; it is ignored)",
            R"(mode="toogle" is none of normal, toggle, select; it is ignored)",
            R"(rows="-3" is below 0; it is ignored)",
            R"(visible_rows="-2" is below 0; it is ignored)",
            R"(font_size="0" is not above 0; it is ignored)",
            R"(text_size="0.1 -1" is not above 0; it is ignored)",
            R"(type="scrip" is not script; the trigger runs its child actions and not its text (did you mean script?))",
        })
        EXPECT_NE(warnings.find(said), std::string::npos) << said << "\n" << warnings;
    const auto& rect = definition<RectDefinition>("r");
    EXPECT_EQ(rect.color.a, 1.0f);
    EXPECT_EQ(rect.gradient, 0);
    EXPECT_EQ(rect.mouse_visibility, Object::mouse_visibility_none);
    EXPECT_EQ(rect.blend_mode, idstring("normal"));
    EXPECT_EQ(definition<ButtonDefinition>("b").mode, idstring("normal"));
    EXPECT_EQ(definition<TableDefinition>("tb").rows, 0);
    EXPECT_EQ(definition<TableDefinition>("tb").visible_rows, 1000);
    EXPECT_EQ(definition<TextDefinition>("t").text_size.x, 0.1f);
    EXPECT_EQ(definition<TextDefinition>("t2").text_size.y, 0.1f);
    EXPECT_EQ(warnings.find("type=\"actions\""), std::string::npos) << warnings;
}

// A name given twice is said at the second, with the first's place; the
// later one replaces the earlier, as it always has. So for frame labels.
TEST_F(MovieReadingTest, LaterDefinitionsOfANameReplaceEarlierOnes) {
    testing::internal::CaptureStderr();
    read(R"(<movie name="m"><rect name="r"/><rect name="r" alpha="128"/>
        <frame name="go"/><frame name="go"/><frame name="other"/></movie>)");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[GUI] #internal_file(1): name=\"r\" names a second object of the movie \"m\" (the first at "
              "#internal_file(1)); this later "
              "one replaces it\n"
              "[GUI] #internal_file(2): name=\"go\" names a second frame of the reel (the first at "
              "#internal_file(2)); "
              "the label goes to "
              "this later frame\n");
    ASSERT_EQ(movie.definitions.size(), 1u);
    EXPECT_FLOAT_EQ(definition<RectDefinition>("r").color.a, 128 * 0.003921569f);
    EXPECT_EQ(movie.reel.label_frame(idstring("go")), 1);
}

// The paths a definition names (a slot's trigger, a connection's target,
// a layout's object, the button a button copies) are checked once the
// movie is read: a part that names no definition, and no object a clone
// action makes, is said with the name meant; a frame count below 0 is
// refused.
TEST_F(MovieReadingTest, ADefinitionsPathOfNothingIsSaid) {
    testing::internal::CaptureStderr();
    read(R"(<movie name="m">
        <trigger name="ring"/>
        <rect name="score"><slot name="s" trigger="rign"/><connect signal="x" to="../scroe" slot="show"/>
            <connect signal="y" to="copy" slot="show"/><connect signal="z" to="table/2,3" slot="show"/></rect>
        <layout><item object="score"/><item object="panel/score"/></layout>
        <button name="ok" uses="okk"/>
        <frame skip="-1"><clone object="score" name="copy"/></frame>
    </movie>)");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[GUI] #internal_file(6): uses=\"okk\" names no button written before it in the movie; the "
              "button copies none\n"
              "[XML] #internal_file(7): skip=\"-1\" is below 0; it is ignored\n"
              "[GUI] #internal_file(3): trigger=\"rign\" names no object or definition of the movie \"m\"; "
              "the slot \"s\" runs no "
              "trigger (did you mean ring?)\n"
              "[GUI] #internal_file(3): to=\"../scroe\" names nothing: \"scroe\" is no object or definition "
              "of the movie \"m\"; the "
              "connection is not made (did you mean score?)\n"
              "[GUI] #internal_file(4): to=\"table/2,3\" names nothing: \"table\" is no object or definition "
              "of the movie \"m\"; the "
              "connection is not made\n"
              "[GUI] #internal_file(5): object=\"panel/score\" names nothing: \"panel\" is no object or "
              "definition of the movie "
              "\"m\"; the layout does not place it\n");
    EXPECT_EQ(movie.reel.frames().size(), 1u);
}

TEST_F(MovieReadingTest, ActivationButtons) {
    const struct {
        const char* attribute;
        std::vector<std::string> names;
    } cases[] = {
        {"", {"0"}}, {R"( activate_button="a  start")", {"a", "start"}}, {R"( activate_button="")", {}}};
    for (const auto& c : cases) {
        MovieDefinition fresh;
        XMLParser parser;
        ASSERT_TRUE(parser.parse_memory(std::string("<movie") + c.attribute + "/>"));
        MovieBudget budget(parser.input_bytes());
        fresh.parse(parser.root, budget);
        std::vector<std::string> names;
        for (const idstring& name : fresh.activate_buttons.names()) names.push_back(name.text());
        EXPECT_EQ(names, c.names) << c.attribute;
    }
}

TEST_F(MovieReadingTest, AButtonUsesAnEarlierButton) {
    read(R"(<movie>
        <button name="base" mode="toggle" repeat="true" enabled="false" button="a" grid="1 2">
            <up><emit signal="first"/></up>
        </button>
        <button uses="base"><up><emit signal="second"/></up></button>
        <button name="other" uses="missing"/>
    </movie>)");
    // Without a name of its own the copy is filed under "base" and replaces it.
    EXPECT_EQ(movie.definitions.size(), 2u);
    const auto& button = definition<ButtonDefinition>("base");
    EXPECT_EQ(button.mode.text(), "normal");
    EXPECT_FALSE(button.has_repeat);
    EXPECT_FALSE(button.enabled);
    ASSERT_EQ(button.buttons.size(), 1u);
    EXPECT_EQ(button.grid.size(), 1u);
    const ActionList& up = button.states.at(idstring("up"));
    ASSERT_EQ(up.size(), 2u);
    EXPECT_EQ(static_cast<const EmitAction&>(*up[0]).signal.text(), "first");
    EXPECT_EQ(static_cast<const EmitAction&>(*up[1]).signal.text(), "second");
    EXPECT_TRUE(definition<ButtonDefinition>("other").enabled);
}

TEST_F(MovieReadingTest, SlotsWithoutATriggerBecomeAnonymousTriggers) {
    read(R"(<movie>
        <rect name="r"><slot name="s1"><emit signal="x"/></slot><slot name="s2" type="script">a();</slot></rect>
        <rect name="q"><slot name="named" trigger="t"/></rect>
    </movie>)");
    const auto& rect = definition<RectDefinition>("r");
    const idstring first = rect.slots.at(idstring("s1"));
    const idstring second = rect.slots.at(idstring("s2"));
    ASSERT_EQ(first.text().rfind("__anon_", 0), 0u);
    EXPECT_EQ(std::stoi(second.text().substr(7)), std::stoi(first.text().substr(7)) + 1);
    EXPECT_EQ(definition<TriggerDefinition>(first.text().c_str()).actions.size(), 1u);
    EXPECT_EQ(definition<RectDefinition>("q").slots.at(idstring("named")).text(), "t");
    // Outside a read there is no movie to file a trigger in.
    XMLParser parser;
    ASSERT_TRUE(parser.parse_memory("<slot/>"));
    EXPECT_EQ(MovieDefinition::add_trigger(parser.root), idstring());
}

TEST_F(MovieReadingTest, TriggerScriptsAreWrappedUnlessTheyImport) {
    read(R"(<movie>
        <trigger name="plain" type="script" button="a b" always="true">x := 1;<![CDATA[ y < 2;]]></trigger>
        <trigger name="whole" type="script">import Math; run() {}</trigger>
        <trigger name="acts"><place object="o"/><unknown/><remove/></trigger>
    </movie>)");
    const auto& plain = definition<TriggerDefinition>("plain");
    EXPECT_EQ(plain.script.rfind("import Application, World, Math, Global, Sound, Input;\n\nrun() {\n", 0),
              0u);
    EXPECT_NE(plain.script.find("\n\tx := 1; y < 2;\n}\n"), std::string::npos) << plain.script;
    EXPECT_EQ(plain.buttons.size(), 2u);
    EXPECT_TRUE(plain.always);
    EXPECT_EQ(definition<TriggerDefinition>("whole").script, "import Math; run() {}");
    EXPECT_EQ(definition<TriggerDefinition>("acts").actions.size(), 2u);
}

TEST_F(MovieReadingTest, FramesSkipsAndLabels) {
    read(R"(<movie>
        <frame><place object="a"/></frame>
        <frame skip="2"/>
        <frame name="end"><remove/></frame>
        <sprite name="s"><frame/><frame name="loop"/><rect/></sprite>
    </movie>)");
    ASSERT_EQ(movie.reel.frames().size(), 5u);
    EXPECT_TRUE(movie.reel.frames()[1].empty());
    EXPECT_TRUE(movie.reel.frames()[3].empty());
    EXPECT_EQ(movie.reel.label_frame(idstring("end")), 4);
    EXPECT_EQ(movie.reel.label_frame(idstring("none")), -1);
    EXPECT_EQ(movie.reel.frames()[4].size(), 1u);
    const auto& sprite = definition<SpriteDefinition>("s");
    EXPECT_EQ(sprite.reel.frames().size(), 2u);
    EXPECT_EQ(sprite.reel.label_frame(idstring("loop")), 1);
}

TEST_F(MovieReadingTest, AReelTooLongIsRefusedWithItsPlace) {
    XMLParser parser;
    ASSERT_TRUE(parser.parse_memory("<movie>\n<frame/>\n<frame skip=\"1048575\"/></movie>"));
    MovieBudget unlimited(std::uint64_t{1} << 30);
    try {
        movie.parse(parser.root, unlimited);
        FAIL() << "read";
    } catch (const ErrorWithCStack& error) {
        EXPECT_EQ(std::string(error.what()), "[GUI] #internal_file(3): a reel holds at most 1048576 frames");
    }
    // The reader let go of the movie: later slots file no trigger in it.
    RectDefinition later;
    ASSERT_TRUE(parser.parse_memory(R"(<rect><slot name="go"/></rect>)"));
    later.load(parser.root);
    EXPECT_TRUE(later.slots.empty());
}

TEST_F(MovieReadingTest, AFileMakesNoMoreThanItsSizeAllows) {
    std::string model = "<movie><button name=\"b\"><up>";
    for (int i = 0; i < 1000; ++i) model += "<place/>";
    model += "</up></button>\n";
    for (int i = 0; i < 1000; ++i) model += "<button uses=\"b\"/>";
    // What each makes is paid for by no more than a few bytes.
    const struct {
        std::string text;
        int line;  // of the element that goes past the budget
    } cases[] = {
        {"<movie>\n<frame skip=\"1000000\"/></movie>", 2},
        {"<movie>\n<table columns=\"2147483647\"><column/></table></movie>", 2},
        // Each cell a table makes is paid for too.
        {"<movie>\n<table rows=\"100000000\"><column/><column/></table></movie>", 2},
        {"<movie><frame><tween_start object=\"a\" at=\"0 0 0\"/></frame>\n"
         "<frame skip=\"60000\">\n<tween_end object=\"a\" at=\"1 1 1\"/></frame></movie>",
         3},
        {model + "</movie>", 2},
    };
    for (const auto& c : cases) {
        XMLParser parser;
        ASSERT_TRUE(parser.parse_memory(c.text));
        MovieBudget budget(parser.input_bytes());
        const std::string place = "[GUI] #internal_file(" + std::to_string(c.line) +
                                  "): the movie file makes more than " + std::to_string(budget.limit()) +
                                  " frames";
        MovieDefinition fresh;
        try {
            fresh.parse(parser.root, budget);
            ADD_FAILURE() << "read: " << c.text.substr(0, 80);
        } catch (const MovieLimitError& error) {
            EXPECT_EQ(std::string(error.what()).substr(0, place.size()), place) << error.what();
        }
    }
}

TEST_F(MovieReadingTest, TweensBlendPlaceActionsAcrossTheirFrames) {
    read(R"(<movie>
        <frame><tween_start object="a" at="0 0 0" volume="0"/><tween_start object="b" alpha="0"/></frame>
        <frame skip="1"><tween_middle object="a" at="8 0 0" volume="1"/></frame>
        <frame skip="1"><tween_end object="a" at="0 4 0" volume="0"/><tween_end object="c" alpha="0"/></frame>
    </movie>)");
    const Reel& reel = movie.reel;
    ASSERT_EQ(reel.frames().size(), 5u);
    // Each frame of a span holds the place action and, for the volume, a video action.
    EXPECT_EQ(reel.frames()[0].size(), 2u);
    EXPECT_EQ(reel.frames()[2].size(), 4u);  // the closing key of one span, the opening of the next
    EXPECT_EQ(action<PlaceAction>(reel, 1, 0).position.x, 4.0f);
    EXPECT_EQ(action<SetVideoAction>(reel, 1, 1).volume, 0.5f);
    EXPECT_EQ(action<PlaceAction>(reel, 2, 0).position.x, 8.0f);
    EXPECT_EQ(action<PlaceAction>(reel, 2, 2).position.x, 8.0f);
    const auto& last = action<PlaceAction>(reel, 4, 0);
    EXPECT_EQ(last.position.x, 0.0f);
    EXPECT_EQ(last.position.y, 4.0f);
    EXPECT_EQ(last.object.text(), "a");
    EXPECT_EQ(action<PlaceAction>(reel, 3, 0).position.y, 2.0f);
    // "b" never closes and "c" never opened: neither made anything.
    for (const auto& frame : reel.frames())
        for (const auto& each : frame) EXPECT_EQ(static_cast<const ObjectAction&>(*each).object.text(), "a");
}

TEST_F(MovieReadingTest, FrameActionsKeepWhatTheirElementsGive) {
    read(R"(<movie><frame>
        <play to="7" backwards="true"/>
        <play object="s" to="intro"/>
        <play delta="-2"/>
        <goto_frame number="3" name="top"/>
        <sound cue="beep" bank="ui" world="false"/>
        <stop_sound id="x" cue="beep"/>
        <callback function="f" callback="g" parameter1="p" parameter3="q" object1="a/b"/>
        <play_movie name="next" function="h"/>
        <set_text object="t" monospace="true" text="" font_size="0.5 0.25" caret=""/>
        <set_text monospace="-3"/>
        <set_line line_width="0" to="1 2"/>
        <set_button object="b" state="down" button="a x"/>
        <set_bitmap uv_rect="0 0 0.5 0.5" texture="ui/x.dds"/>
        <place object="o" axes="y" at="1 2 3" rotation="90" color="ff8000"/>
        <connect object="o" to="../p" signal="s" slot="show"/>
        <clone object="def" name="list/item"/>
    </frame></movie>)");
    const Reel& reel = movie.reel;
    ASSERT_EQ(reel.frames()[0].size(), 16u);
    const auto& back = action<PlayAction>(reel, 0, 0);
    EXPECT_TRUE(back.has_to && !back.to_is_label && back.backwards);
    EXPECT_EQ(back.to_frame, 7);
    const auto& to_label = action<PlayAction>(reel, 0, 1);
    EXPECT_TRUE(to_label.to_is_label);
    EXPECT_EQ(to_label.to_label.text(), "intro");
    EXPECT_EQ(to_label.object.text(), "s");
    const auto& by = action<PlayAction>(reel, 0, 2);
    EXPECT_TRUE(by.has_delta && !by.has_to);
    EXPECT_EQ(by.delta, -2);
    EXPECT_EQ(action<GotoFrameAction>(reel, 0, 3).label.text(), "top");
    const auto& sound = action<SoundAction>(reel, 0, 4);
    EXPECT_EQ(sound.id.text(), "beep");
    EXPECT_FALSE(sound.world);
    EXPECT_EQ(action<StopSoundAction>(reel, 0, 5).id.text(), "x");
    const auto& callback = action<CallbackAction>(reel, 0, 6);
    EXPECT_EQ(callback.function.text(), "g");
    EXPECT_EQ(callback.parameters.size(), 1u);
    EXPECT_EQ(callback.objects.size(), 1u);
    EXPECT_EQ(action<PlayMovieAction>(reel, 0, 7).name.text(), "next");
    const auto& text = action<SetTextAction>(reel, 0, 8);
    EXPECT_EQ(text.monospace, 1.0f);
    EXPECT_EQ(text.texts.count(idstring("text")), 1u);   // an empty text is still a text
    EXPECT_EQ(text.texts.count(idstring("caret")), 0u);  // an empty caret is not applied
    EXPECT_EQ(text.size_mode, 0);
    EXPECT_EQ(action<SetTextAction>(reel, 0, 9).monospace, 1.0f);
    const auto& line = action<SetLineAction>(reel, 0, 10);
    EXPECT_EQ(line.line_width, 0.0f);
    EXPECT_TRUE(line.has_to);
    const auto& button = action<SetButtonAction>(reel, 0, 11);
    EXPECT_EQ(button.names.at(idstring("state")).text(), "down");
    EXPECT_EQ(button.buttons.size(), 2u);
    const auto& bitmap = action<SetBitmapAction>(reel, 0, 12);
    EXPECT_TRUE(bitmap.has_uv && bitmap.has_texture && !bitmap.has_tile);
    EXPECT_EQ(bitmap.uv[3].x, 0.5f);
    const auto& place = action<PlaceAction>(reel, 0, 13);
    EXPECT_EQ(place.axes, SetAction::axis_y);
    EXPECT_TRUE(place.has(SetAction::at) && place.has(SetAction::rotation_given) &&
                place.has(SetAction::color_given));
    EXPECT_FALSE(place.has(SetAction::alpha_given));
    EXPECT_FLOAT_EQ(place.rotation, 1.5707963f);
    EXPECT_NEAR(place.color.g, 0.50196f, 1e-5f);
    EXPECT_EQ(action<ConnectAction>(reel, 0, 14).to.text(), "../p");
    EXPECT_EQ(action<CloneAction>(reel, 0, 15).name.text(), "list/item");
}

TEST_F(MovieReadingTest, FrameActionNumbersMustBeWhollyNumbers) {
    testing::internal::CaptureStderr();
    read(R"(<movie><frame>
        <play to="12b"/>
        <set_text monospace="0.5em"/>
        <set_bitmap uv_rect="0 0 0.5 nan"/>
        <set_bitmap uv_coordinates="0 0 1 0 0 1 1 1"/>
        <set_bitmap uv_rect="abc"/>
    </frame></movie>)");
    const std::string warnings = testing::internal::GetCapturedStderr();
    const Reel& reel = movie.reel;
    ASSERT_EQ(reel.frames()[0].size(), 5u);
    const auto& play = action<PlayAction>(reel, 0, 0);
    EXPECT_TRUE(play.to_is_label) << "12b is no frame number";
    EXPECT_EQ(play.to_label.text(), "12b");
    EXPECT_EQ(action<SetTextAction>(reel, 0, 1).monospace, 1.0f);
    EXPECT_FALSE(action<SetBitmapAction>(reel, 0, 2).has_uv);
    const auto& corners = action<SetBitmapAction>(reel, 0, 3);
    EXPECT_TRUE(corners.has_uv);
    EXPECT_EQ(corners.uv[3].x, 1.0f);
    EXPECT_EQ(corners.uv[2].y, 1.0f);
    EXPECT_FALSE(action<SetBitmapAction>(reel, 0, 4).has_uv);
    for (const char* said : {"monospace=\"0.5em\" is not wholly a number; it reads as 1",
                             "uv_rect=\"0 0 0.5 nan\" is not 1 to 4 finite numbers; it is ignored"}) {
        EXPECT_NE(warnings.find(said), std::string::npos) << said << "\n" << warnings;
    }
}

TEST_F(MovieReadingTest, AnonymousSetButtonsAndSlotsOnlyWhileReading) {
    // Anonymous triggers made by "slot" children of sprites' reels land in the movie being read.
    read(
        R"(<movie><sprite name="s"><frame><place/></frame></sprite><rect name="r"><slot name="go"/></rect></movie>)");
    EXPECT_EQ(movie.definitions.size(), 3u);
    // Once the read is over, slots without a trigger are skipped.
    RectDefinition later;
    XMLParser parser;
    ASSERT_TRUE(parser.parse_memory(R"(<rect><slot name="go"/></rect>)"));
    later.load(parser.root);
    EXPECT_TRUE(later.slots.empty());
}

TEST_F(MovieReadingTest, PreloadFetchesTexturesAndFonts) {
    read(R"(<movie>
        <bitmap name="b" texture="a.dds"/><text name="t" font="big"/>
        <texture path="c.dds"/>
    </movie>)");
    std::vector<std::string> fetched;
    const auto textures = MovieResources::texture_fetcher();
    const auto fonts = MovieResources::font_fetcher();
    MovieResources::texture_fetcher() = [&](idstring name) { fetched.push_back("texture " + name.text()); };
    MovieResources::font_fetcher() = [&](idstring name) { fetched.push_back("font " + name.text()); };
    movie.preload();
    MovieResources::texture_fetcher() = textures;
    MovieResources::font_fetcher() = fonts;
    // The definitions' own, in no set order, then the movie's texture list.
    ASSERT_EQ(fetched.size(), 3u);
    EXPECT_EQ(fetched[2], "texture c.dds");
    std::sort(fetched.begin(), fetched.begin() + 2);
    EXPECT_EQ(fetched, (std::vector<std::string>{"font big", "texture a.dds", "texture c.dds"}));
}

}  // namespace
}  // namespace kvr::gui
