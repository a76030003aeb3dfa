// Text fields in running movies: typing, filtering, erasing and "delete"
// while editing, the edit keys and text signals, focus, the caret kept at
// the end of the text, and the attributes a text element reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "gui/elements/gui_text.h"
#include "gui/framework/font_maker_font.h"
#include "gui/framework/movie_definition.h"
#include "gui/framework/movie_library.h"
#include "gui/gui_test_support.h"
#include "input/input_test_support.h"
#include "script/library_helper.h"
#include "support/data_tree.h"

namespace kvr {
namespace {

using script::idstring;

class GuiTextTest : public test::GuiTest {
protected:
    struct LogProgram final : gui::TriggerProgram {
        LogProgram(GuiTextTest& test_, const std::string& text) : test(test_) {
            const std::size_t begin = text.rfind("\n\n\t") + 3;
            word = text.substr(begin, text.rfind("\n}") - begin);
        }
        void run() override {
            test.log += (test.log.empty() ? "" : " ") + word;
            if (test.on_signal) test.on_signal(word);
        }
        GuiTextTest& test;
        std::string word;
    };
    GuiTextTest() {
        gui::MovieResources::script_compiler() = [this](const std::string& text) {
            return std::make_unique<LogProgram>(*this, text);
        };
        fake_input.start();
    }
    ~GuiTextTest() override { gui::MovieResources::script_compiler() = nullptr; }

    // A movie with the field "t" (its attributes given) whose signals write
    // their names to the log, and a caret rectangle "c".
    gui::Text& field(const std::string& attributes) {
        std::string text = R"(<movie name="m"><rect name="c"/>)";
        const char* const signals[] = {"text_changed", "focus", "unfocus", "delete", "enter", "left"};
        for (const char* signal : signals)
            text +=
                std::string("<trigger name=\"on_") + signal + "\" type=\"script\">" + signal + "</trigger>";
        text += "<text name=\"t\" " + attributes + ">";
        for (const char* signal : signals)
            text += std::string("<connect signal=\"") + signal + "\" to=\"/on_" + signal +
                    "\" slot=\"trigger\"/>";
        text += R"(</text><frame><place object="t" at="0.1 0.1 0"/><place object="c"/></frame></movie>)";
        gui::Movie& movie = play(text, "m");
        auto* made = dynamic_cast<gui::Text*>(&object(movie, "t"));
        EXPECT_NE(made, nullptr);
        return *made;
    }
    // One frame with this input.
    void type(const std::string& typed, const char* key = "") {
        Input::instance()->set_text(typed);
        Input::instance()->set_edit_key(idstring(key));
        frame();
        Input::instance()->set_text("");
        Input::instance()->set_edit_key(idstring());
    }

    test::FakeInput fake_input;
    std::string log;
    // Runs with each signal's name, as its script.
    std::function<void(const std::string&)> on_signal;
};

TEST_F(GuiTextTest, AnEditableFieldTakesInputFromItsSecondUpdate) {
    gui::Text& t = field(R"(text="x" edit="true")");
    // play ran the first update: it took no input.
    type("abc");
    EXPECT_EQ(t.text(), "xabc");
    EXPECT_EQ(log, "text_changed");
    log.clear();
    type("", "enter");
    EXPECT_EQ(log, "enter");
    EXPECT_TRUE(t.editing());
}

TEST_F(GuiTextTest, TypingAndDeleteFollowTheFilterAndErasePending) {
    struct Case {
        const char* attributes;
        const char* typed;
        const char* key;
        const char* text;
        const char* log;
        // Set by code: a movie file without an encoding declaration reads as Latin-1.
        const char* filter = "";
        const char* before = "";
    };
    const Case cases[] = {
        {R"(filter="0123456789")", "a1b2", "", "Name12", "text_changed"},
        {R"(filter="0123456789")", "ab", "", "Name", ""},
        // Two-byte characters pass as whole sequences; a three-byte one is one character.
        {"", "aéb€ü", "", "Nameéü", "text_changed", "éü"},
        {R"(erase_on_input="true")", "J", "", "J", "text_changed"},
        {R"(erase_on_input="true" filter="0")", "J", "", "", "text_changed"},
        {R"(erase_on_input="true")", "", "delete", "", "text_changed delete"},
        {"", "", "delete", "Nam", "text_changed delete", "", "Namé"},
        {R"(text="")", "", "delete", "", "delete"},
        {"", "", "left", "Name", "left"},
    };
    for (const Case& c : cases) {
        log.clear();
        const std::string attributes =
            std::string(c.attributes) + " edit=\"true\"" +
            (std::string(c.attributes).find("text=") == std::string::npos ? " text=\"Name\"" : "");
        gui::Text& t = field(attributes);
        if (*c.filter != '\0') t.set_filter(c.filter);
        if (*c.before != '\0') t.set_text(c.before, false);
        type(c.typed, c.key);
        EXPECT_EQ(t.text(), c.text) << c.attributes << " " << c.typed << c.key;
        EXPECT_EQ(log, c.log) << c.attributes << " " << c.typed << c.key;
        EXPECT_FALSE(t.erase_pending()) << c.attributes;
        gui.clear_workspaces();
    }
}

TEST_F(GuiTextTest, FocusAndTheCaret) {
    gui::Text& t = field(R"(text="ab" caret="c")");
    gui::Object* caret = t.caret();
    ASSERT_NE(caret, nullptr);
    type("z");
    EXPECT_EQ(t.text(), "ab") << "an idle field takes no input";
    t.set_edit(true);
    t.set_edit(true);
    EXPECT_EQ(log, "focus");
    type("q");  // the frame editing starts takes none
    type("c");
    EXPECT_EQ(t.text(), "abc");
    EXPECT_FALSE(caret->is_hidden());
    t.set_edit(false);
    t.set_edit(false);
    EXPECT_EQ(log, "focus text_changed unfocus");
    EXPECT_TRUE(caret->is_hidden());
    t.set_caret("nothing");
    EXPECT_EQ(t.caret(), nullptr);
}

// A signal's script may destroy the field that emits it, or its caret:
// the field's update ends with the field, and a caret that went is none.
TEST_F(GuiTextTest, ASignalsScriptMayDestroyTheFieldOrItsCaret) {
    struct Case {
        const char* typed;
        const char* key;
        const char* signal;
        const char* destroyed;
    };
    const Case cases[] = {
        {"abc", "", "text_changed", "t"},
        {"", "delete", "text_changed", "t"},
        {"", "enter", "enter", "t"},
        {"abc", "", "text_changed", "c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.signal) + " destroys " + c.destroyed);
        gui::Text& t = field(R"(text="x" edit="true" caret="c")");
        gui::Movie& movie = *gui.workspaces().back()->movie();
        type("");  // the frame editing starts takes none
        on_signal = [&](const std::string& word) {
            if (word == c.signal) movie.destroy(c.destroyed);
        };
        type(c.typed, c.key);
        on_signal = nullptr;
        if (std::string(c.destroyed) == "t") {
            EXPECT_EQ(std::count(movie.objects().begin(), movie.objects().end(), &t), 0);
        } else {
            EXPECT_EQ(t.text(), "xabc");
            EXPECT_EQ(t.caret(), nullptr);
            type("d");
            EXPECT_EQ(t.text(), "xabcd");
        }
        gui.clear_workspaces();
    }
}

TEST_F(GuiTextTest, SettersAndTheSizeAttributes) {
    gui::Text& t = field(R"(text="a" font_size="10" text_size="3 4" monospace="-2" line_height="1.13")");
    EXPECT_EQ(t.workspace_text().size_mode(), WorkspaceText::font_size_mode);
    EXPECT_FLOAT_EQ(t.get_font_size_y(), 10.0f);
    EXPECT_FLOAT_EQ(t.workspace_text().monospace, 1.0f);
    // Stored unrounded at construction, before the size is set.
    EXPECT_FLOAT_EQ(t.line_height(), 1.13f);
    t.set_line_height(1.13f);
    EXPECT_FLOAT_EQ(t.line_height(), 1.1f);
    // Rounding to whole units must not carry the largest height past every
    // number: it stays as given.
    t.set_line_height(std::numeric_limits<float>::max());
    EXPECT_EQ(t.line_height(), std::numeric_limits<float>::max());
    t.set_line_height(1.13f);
    t.set_text("a", true);
    EXPECT_EQ(log, "");
    t.set_text_size_x(20.0f);
    EXPECT_FLOAT_EQ(t.get_font_size_y(), t.get_font_size());
    // A font that the movies never fetched is not taken, and said.
    testing::internal::CaptureStderr();
    t.set_font(idstring("nowhere"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[GUI] No font \"nowhere\" among those the movies fetched; the text keeps its font\n");
    EXPECT_EQ(t.font(), idstring());
}

TEST_F(GuiTextTest, TheSetTextActionConfiguresTextsOnly) {
    load(R"(<movie name="m"><rect name="r"/><text name="t" text="a"/>
        <frame/><frame><set_text object="t" text="b" edit="true" filter="0" font_size="10"
            line_height="1.13" monospace="true" log_rows="2"/>
        <set_text object="r" text="c" alpha="0.5"/></frame></movie>)");
    gui::Workspace& workspace = screen();
    workspace.play(idstring("m"));
    frame(0.0f);
    frame();
    frame();
    gui::Movie& movie = *workspace.movie();
    auto& t = dynamic_cast<gui::Text&>(object(movie, "t"));
    EXPECT_EQ(t.text(), "b");
    EXPECT_TRUE(t.editing());
    EXPECT_FLOAT_EQ(t.get_font_size_y(), 10.0f);
    EXPECT_FLOAT_EQ(t.line_height(), 1.1f) << "rounded at the size the action set";
    EXPECT_FLOAT_EQ(t.workspace_text().monospace, 1.0f);
    EXPECT_EQ(t.workspace_text().max_lines, 2u);
    type("a0");
    EXPECT_EQ(t.text(), "b0");
}

// A level load hands the library's fonts back to the font cache, which frees
// an idle one as soon as another is cached; a text holds a reference of its
// own, so its font outlives the load (a text a script made after its GUI
// was cleared among them), and gives it back when it goes or changes font.
TEST_F(GuiTextTest, ATextHoldsItsFontThroughALevelLoad) {
    for (const char* name : {"sans_a", "sans_b"}) {
        for (const char* extension : {".abc", ".tga"})
            files.data.write(
                std::string("data/fonts/") + name + extension,
                test::DataTree::read_file(std::string(TORVAN_TEST_DATA "/gui/fonts/test_sans") + extension));
    }
    gui::Text& t = field(R"(text="Hi" font="sans_a")");
    Font* const font = t.workspace_text().font;
    ASSERT_NE(font, nullptr);
    MovieLibrary& library = MovieLibrary::instance();
    FontCache& cache = FontCache::instance();

    library.clear_level_resources();
    library.get_font(idstring("sans_b"));
    EXPECT_TRUE(cache.contains(idstring("sans_a"))) << "held by the text";
    EXPECT_EQ(t.workspace_text().font, font);
    t.set_text("Ho", false);
    frame();
    EXPECT_EQ(t.workspace_text().lines().size(), 1u);

    // Another font, then the text's end: each reference goes back once.
    t.set_font(idstring("sans_b"));
    EXPECT_FALSE(cache.contains(idstring("sans_a")));
    gui.clear_workspaces();
    script::safe_point();
    library.clear_level_resources();
    EXPECT_EQ(cache.size(), 1u) << "no font is held any more";
}

}  // namespace
}  // namespace kvr
