#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/cache.h"
#include "gui/movie_library.h"
#include "support/started_up.h"
#include "xml/xml_file_support.h"

namespace kvr {
namespace {

using script::idstring;

class MovieLibraryTest : public ::testing::Test, test::StartedUp<StartUpLibrary::gui> {
protected:
    ~MovieLibraryTest() override { library.clear_movies(); }
    void write(const char* path, const std::string& movies) { files.data.write(path, "<gui>" + movies + "</gui>"); }
    // The movie's first rect's alpha shows which file filed it.
    float alpha_of(const char* movie) {
        const gui::MovieDefinition* found = library.find(idstring(movie));
        return found ? found->definitions.begin()->second->color.a : -1.0f;
    }
    test::XMLFiles files;
    MovieLibrary& library = MovieLibrary::instance();
};

TEST_F(MovieLibraryTest, PathsNameOneFileOrAFolder) {
    write("ui/a.xml", R"(<movie name="a"><rect alpha="255"/></movie><frame/><movie name="b"><rect/></movie>)");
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

TEST_F(MovieLibraryTest, AMovieThatCannotBeReadIsLeftOutWhole) {
    write("ui/good.xml", R"(<movie name="m"><rect alpha="0"/></movie>)");
    write("ui/bad.xml", R"(<movie name="m"><rect alpha="255"/><frame skip="2000000"/></movie><movie name="n"/>)");
    library.load_path("ui/good.xml");
    testing::internal::CaptureStderr();
    library.load_path("ui/bad.xml");
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("[GUI] "), std::string::npos) << said;
    EXPECT_NE(said.find("bad.xml(1)"), std::string::npos) << said;
    EXPECT_EQ(alpha_of("m"), 0.0f);  // the earlier movie stays
    EXPECT_NE(library.find(idstring("n")), nullptr);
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
