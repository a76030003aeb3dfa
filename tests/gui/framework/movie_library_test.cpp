#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/framework/cache.h"
#include "gui/framework/font_maker_font.h"
#include "gui/framework/movie_library.h"
#include "render/d3d9/d3d_render_device.h"
#include "render/render_system.h"
#include "render/rendering_environment.h"
#include "render/texture.h"
#include "support/started_up.h"
#include "utility/system/error.h"
#include "xml/xml_file_support.h"

namespace kvr {
namespace {

using script::idstring;

class MovieLibraryTest : public ::testing::Test, test::StartedUp<StartUpLibrary::gui> {
protected:
    ~MovieLibraryTest() override {
        library.clear_movies();
        library.clear_level_resources();
    }
    void write_font(const char* name) {
        for (const char* extension : {".abc", ".tga"})
            files.data.write(
                std::string("data/fonts/") + name + extension,
                test::DataTree::read_file(std::string(TORVAN_TEST_DATA "/gui/fonts/test_sans") + extension));
    }
    void write(const char* path, const std::string& movies) {
        files.data.write(path, "<gui>" + movies + "</gui>");
    }
    // The movie's first rect's alpha shows which file filed it.
    float alpha_of(const char* movie) {
        const gui::MovieDefinition* found = library.find(idstring(movie));
        return found ? found->definitions.begin()->second->color.a : -1.0f;
    }
    test::XMLFiles files;
    MovieLibrary& library = MovieLibrary::instance();
};

TEST_F(MovieLibraryTest, PathsNameOneFileOrAFolder) {
    write("ui/a.xml",
          R"(<movie name="a"><rect alpha="255"/></movie><frame/><movie name="b"><rect/></movie>)");
    write("ui/b.xml", R"(<movie name="a"><rect alpha="0"/></movie>)");
    files.data.write("ui/c.xml", R"(<movie name="c"/>)");  // not a "gui" root
    files.data.write(".xml/e.xml", R"(<gui><movie name="e"/></gui>)");

    library.load_path("ui/a.xml");
    EXPECT_EQ(library.movie_count(), 2u);
    EXPECT_EQ(alpha_of("a"), 1.0f);
    library.load_path("ui/missing.xml");
    EXPECT_EQ(library.movie_count(), 2u);

    library.load_path("UI");
    EXPECT_NE(library.find(idstring("b")), nullptr);
    EXPECT_EQ(library.find(idstring("c")), nullptr);
    EXPECT_EQ(library.find(idstring("A")), nullptr);  // movie names are compared exactly
    // ".xml" alone is a folder.
    library.load_path(".xml");
    EXPECT_NE(library.find(idstring("e")), nullptr);
}

// Within one file a second movie of a name is said, and wins as before;
// another file replaces a movie in silence.
TEST_F(MovieLibraryTest, AMovieNamedTwiceInOneFileIsSaidAndTheLaterWins) {
    write("ui/a.xml",
          "<movie name=\"title\"><rect alpha=\"0\"/></movie>\n<movie name=\"title\"><rect "
          "alpha=\"255\"/></movie>");
    write("ui/b.xml", "<movie name=\"title\"><rect alpha=\"0\"/></movie>");
    testing::internal::CaptureStderr();
    library.load_path("ui/a.xml");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[GUI] ui/a.xml(2): name=\"title\" is named twice in this file; this later movie replaces the "
              "earlier "
              "one\n");
    EXPECT_EQ(alpha_of("title"), 1.0f);
    testing::internal::CaptureStderr();
    library.load_path("ui/b.xml");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(alpha_of("title"), 0.0f);
}

TEST_F(MovieLibraryTest, AMovieThatCannotBeReadIsLeftOutWhole) {
    write("ui/good.xml", R"(<movie name="m"><rect alpha="0"/></movie>)");
    write("ui/bad.xml",
          R"(<movie name="m"><rect alpha="255"/><frame skip="2000000"/></movie><movie name="n"/>)");
    library.load_path("ui/good.xml");
    testing::internal::CaptureStderr();
    library.load_path("ui/bad.xml");
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("[GUI] "), std::string::npos) << said;
    EXPECT_NE(said.find("bad.xml(1)"), std::string::npos) << said;
    EXPECT_EQ(alpha_of("m"), 0.0f);  // the earlier movie stays
    EXPECT_NE(library.find(idstring("n")), nullptr);
}

// A file that does not read and a name that names no movie say so, with
// the file's line (the names scripts ask for say the script's).
TEST_F(MovieLibraryTest, FilesThatDoNotReadAndUnknownNamesSaySo) {
    files.data.write("ui/broken.xml", "<gui>\n  <movie name=\"m\">\n    <rect>\n  </movie>\n</gui>\n");
    write("ui/good.xml", R"(<movie name="good"/>)");
    struct Case {
        const char* path;
        std::string said;
    };
    const Case cases[] = {
        {"ui/broken.xml", "[GUI] Cannot read the movie file \"ui/broken.xml\": "},
        {"ui/missing.xml", "[GUI] Cannot read the movie file \"ui/missing.xml\": no such file\n"},
        {"ui/good.xml", ""},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        library.load_path(c.path);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(said.substr(0, c.said.size()), c.said) << said;
        EXPECT_EQ(said.empty(), c.said.empty()) << said;
    }
    EXPECT_EQ(library.find(idstring("m")), nullptr);
    testing::internal::CaptureStderr();
    library.load_path("ui/broken.xml");
    const std::string where = testing::internal::GetCapturedStderr();
    EXPECT_NE(where.find("broken.xml (4): "), std::string::npos) << where;

    testing::internal::CaptureStderr();
    EXPECT_NE(library.find_or_warn(idstring("good")), nullptr);
    EXPECT_EQ(library.find_or_warn(idstring("Good")), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[GUI] No movie \"Good\" in the movie files (did you mean good?)\n");
}

// A font that cannot be made ends the run as it did, naming the movie
// file's line: a font the folder lacks with the one meant, a damaged glyph
// file as damaged.
TEST_F(MovieLibraryTest, AFontThatCannotBeMadeNamesTheMovieFileAndLine) {
    write_font("test_sans");
    files.data.write("data/fonts/cut.abc", "\x05\x00");
    struct Case {
        const char* font;
        const char* error;
    } const cases[] = {
        {"test_san",
         "[FontMakerFont]Cant find abc file (\\data\\fonts\\test_san) (did you mean test_sans?) (in "
         "ui/hud.xml(3): font=\"test_san\")"},
        {"cut",
         "[FontMakerFont] \\data\\fonts\\cut.abc is damaged: it ends before all it describes (in "
         "ui/hud.xml(3): font=\"cut\")"},
    };
    for (const Case& c : cases) {
        files.data.write("ui/hud.xml",
                         std::string("<gui>\n  <movie name=\"hud\">\n    <text name=\"score\" font=\"") +
                             c.font + "\"/>\n  </movie>\n</gui>\n");
        library.load_path("ui/hud.xml");
        gui::MovieDefinition* hud = library.find(idstring("hud"));
        ASSERT_NE(hud, nullptr) << c.font;
        try {
            hud->preload();
            ADD_FAILURE() << "made " << c.font;
        } catch (const ErrorWithCStack& error) {
            EXPECT_STREQ(error.what(), c.error);
        }
    }
}

// A folder named in the settings that is not there reads nothing, and says
// where it was named.
TEST_F(MovieLibraryTest, AFolderThatIsNotThereIsSaid) {
    write("ui/a.xml", R"(<movie name="a"/>)");
    const DataPlace named{"context.xml(4)", "dir=\"\\uii\"", "\\uii"};
    testing::internal::CaptureStderr();
    library.load_path("uii", named);
    library.load_path("nowhere");
    library.load_path("ui/b.xml", {"context.xml(4)", "file=\"ui/b.xml\"", "ui/b.xml"});
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[GUI] context.xml(4): dir=\"\\uii\" names no folder; no movie is read (did you mean \\ui?)\n"
              "[GUI] \"nowhere\" names no folder; no movie is read\n"
              "[GUI] context.xml(4): file=\"ui/b.xml\" names no movie file; no movie is read (did you mean "
              "ui\\a.xml?)\n");
    EXPECT_EQ(library.movie_count(), 0u);
}

TEST_F(MovieLibraryTest, TheMoviesOfAFileShareItsBudget) {
    // Each long movie alone fits its file's budget; the second of one file does not.
    write("ui/long.xml", R"(<movie name="a"><frame skip="40000"/></movie>
        <movie name="b"><frame skip="40000"/></movie><movie name="c"/>)");
    write("ui/other.xml", R"(<movie name="d"><frame skip="40000"/></movie>)");
    testing::internal::CaptureStderr();
    library.load_path("ui");
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("long.xml(2): the movie file makes more than"), std::string::npos) << said;
    EXPECT_EQ(library.find(idstring("b")), nullptr);
    for (const char* filed : {"a", "c", "d"}) EXPECT_NE(library.find(idstring(filed)), nullptr) << filed;
}

TEST_F(MovieLibraryTest, TexturesAreSharedUnderTheirNormalisedPathUntilTheLevelEnds) {
    RenderSystem system{""};
    RenderingEnvironment environment;
    wd3d::D3DRenderDevice device;
    system.set_device(&device);
    SimpleTexture* back = library.get_texture(idstring("ui\\menu\\missing.tga"));
    EXPECT_EQ(library.get_texture(idstring("/UI//Menu/Missing.TGA")), back);
    EXPECT_TRUE(library.has_texture(idstring("UI/Menu/Missing.tga")));
    EXPECT_FALSE(library.has_texture(idstring("ui/menu/other.tga")));
    EXPECT_EQ(library.texture_count(), 1u);
    // Handed to the device at once; a missing image still gives a texture.
    EXPECT_NE(back->device_resource, nullptr);
    EXPECT_GT(back->format().width, 0u);

    library.clear_level_resources();
    EXPECT_FALSE(library.has_texture(idstring("ui\\menu\\missing.tga")));
    EXPECT_EQ(library.texture_count(), 0u);
    library.get_texture(idstring("ui/menu/missing.tga"));
    EXPECT_EQ(library.texture_count(), 1u);
    library.clear_level_resources();
    system.set_device(nullptr);
}

TEST_F(MovieLibraryTest, FontsComeFromTheFontCacheAndGoBackToItAtTheLevelsEnd) {
    write_font("sans_a");
    write_font("sans_b");
    FontCache& cache = FontCache::instance();
    Font* a = library.get_font(idstring("Sans_A"));
    EXPECT_EQ(library.get_font(idstring("sans_a")), a);
    EXPECT_TRUE(library.has_font(idstring("SANS_A")));
    EXPECT_GT(a->glyph_box('H').advance, 0.0f);
    EXPECT_EQ(cache.size(), 1u);

    // Handed back, the font stays cached while it is the only one...
    library.clear_level_resources();
    EXPECT_FALSE(library.has_font(idstring("sans_a")));
    EXPECT_TRUE(cache.contains(idstring("sans_a")));
    // ...until another font is cached.
    library.get_font(idstring("sans_b"));
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_FALSE(cache.contains(idstring("sans_a")));

    // A font without its glyph file is the font cache's error, and nothing is filed.
    try {
        library.get_font(idstring("nowhere"));
        ADD_FAILURE() << "no error";
    } catch (const ErrorWithCStack& error) {
        EXPECT_NE(std::string(error.what()).find("[FontMakerFont]"), std::string::npos) << error.what();
    }
    EXPECT_FALSE(library.has_font(idstring("nowhere")));
    EXPECT_EQ(library.font_count(), 1u);
}

TEST_F(MovieLibraryTest, PreloadFetchesFromTheLibraryAndALevelLoadKeepsTheMovies) {
    write_font("menu_font");
    write("ui/menu.xml", R"(<movie name="menu"><bitmap name="b" texture="UI/Back.tga"/>
        <text name="t" font="Menu_Font"/><texture path="ui\\icons.tga"/></movie>)");
    library.load_path("ui/menu.xml");
    gui::MovieDefinition* menu = library.find(idstring("menu"));
    ASSERT_NE(menu, nullptr);
    menu->preload();
    EXPECT_TRUE(library.has_texture(idstring("ui/back.tga")));
    EXPECT_TRUE(library.has_texture(idstring("ui/icons.tga")));
    EXPECT_TRUE(library.has_font(idstring("menu_font")));
    library.clear_level_resources();
    EXPECT_EQ(library.find(idstring("menu")), menu);
}

TEST_F(MovieLibraryTest, TriggerScriptsCompileAsTheirMovieIsRead) {
    struct Program : gui::TriggerProgram {
        explicit Program(std::string text_) : text(std::move(text_)) {}
        void run() override {}
        std::string text;
    };
    auto& compiler = gui::MovieResources::script_compiler();
    compiler = [](const std::string& text) -> std::unique_ptr<gui::TriggerProgram> {
        if (text.find("broken") != std::string::npos) throw ErrorWithCStack("<string>(7): broken");
        return std::make_unique<Program>(text);
    };
    struct Restore {
        ~Restore() { gui::MovieResources::script_compiler() = nullptr; }
    } restore;
    write("ui/good.xml", R"(<movie name="good"><trigger name="go" type="script">x := 1;</trigger>
        <trigger name="steps"><remove/></trigger></movie>)");
    write("ui/bad.xml",
          R"(<movie name="first"/><movie name="bad"><trigger name="t" type="script">broken</trigger>
        </movie><movie name="after"/>)");
    library.load_path("ui/good.xml");
    const gui::MovieDefinition* good = library.find(idstring("good"));
    ASSERT_NE(good, nullptr);
    const auto* go = dynamic_cast<const gui::TriggerDefinition*>(good->find_definition(idstring("go")));
    ASSERT_NE(go, nullptr);
    ASSERT_NE(go->program, nullptr);
    EXPECT_EQ(static_cast<const Program&>(*go->program).text, go->script);
    EXPECT_EQ(dynamic_cast<const gui::TriggerDefinition*>(good->find_definition(idstring("steps")))->program,
              nullptr);

    // The compiler's error leaves the reading; what was filed before stays.
    try {
        library.load_path("ui/bad.xml");
        ADD_FAILURE() << "no error";
    } catch (const ErrorWithCStack& error) {
        EXPECT_EQ(std::string(error.what()), "<string>(7): broken");
    }
    EXPECT_NE(library.find(idstring("first")), nullptr);
    EXPECT_EQ(library.find(idstring("bad")), nullptr);
    EXPECT_EQ(library.find(idstring("after")), nullptr);
}

struct Counted {
    explicit Counted(std::vector<std::string>& log_, std::string name_) : log(log_), name(std::move(name_)) {}
    ~Counted() { log.push_back("drop " + name); }
    std::vector<std::string>& log;
    std::string name;
};

class CountingCache : public Cache<Counted> {
public:
    // The log outlives the cache, whose values write to it as they go.
    explicit CountingCache(std::vector<std::string>& log_) : Cache(1), log(log_) {}
    std::vector<std::string>& log;

protected:
    std::unique_ptr<Counted> create(idstring key) override {
        log.push_back("make " + key.text());
        return std::make_unique<Counted>(log, key.text());
    }
};

TEST(CacheTest, IdleEntriesGoOnlyBeyondTheCapacity) {
    std::vector<std::string> log;
    CountingCache cache(log);
    Counted* a = cache.acquire(idstring("font_a"));
    EXPECT_EQ(cache.acquire(idstring("font_a")), a);
    cache.release(idstring("font_a"));
    cache.release(idstring("font_a"));
    EXPECT_TRUE(cache.contains(idstring("font_a")));  // idle, but alone
    cache.acquire(idstring("font_b"));
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_EQ(cache.log, (std::vector<std::string>{"make font_a", "make font_b", "drop font_a"}));
    // A held value is never evicted, even beyond the capacity.
    cache.acquire(idstring("font_c"));
    EXPECT_EQ(cache.size(), 2u);
    cache.release(idstring("font_z"));  // not cached: nothing happens
    cache.release(idstring("font_b"));
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_EQ(cache.log.back(), "drop font_b");
}

}  // namespace
}  // namespace kvr
