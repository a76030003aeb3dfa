#include "script/global_libraries.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/combined_library.h"

namespace kvr::script {
namespace {

// Records its name in a shared log when destroyed.
class LoggedLibrary final : public Library {
public:
    LoggedLibrary(std::string name, std::vector<std::string>& log) : name_(std::move(name)), log_(log) {}
    ~LoggedLibrary() override { log_.push_back(name_); }
    bool has_member(idstring) override { return false; }
    ScriptValue to_value() override { return {}; }
    ScriptValue get_member(idstring) override { return {}; }

private:
    std::string name_;
    std::vector<std::string>& log_;
};

TEST(GlobalLibraries, OffersRegisterInOrderAndLaterOffersReplace) {
    std::vector<std::string> destroyed;
    {
        GlobalLibraries libraries;
        LoggedLibrary& a = libraries.keep(std::make_unique<LoggedLibrary>("a", destroyed));
        LoggedLibrary& b = libraries.keep(std::make_unique<LoggedLibrary>("b", destroyed));
        LoggedLibrary elsewhere("elsewhere", destroyed);
        libraries.offer("First", a);
        libraries.offer("Second", a);  // one object under two names
        libraries.offer("Third", elsewhere);
        libraries.offer("First", b);  // replaces, keeps its place

        EXPECT_EQ(libraries.size(), 3u);
        EXPECT_EQ(libraries.find("First"), &b);
        EXPECT_EQ(libraries.find("Second"), &a);
        EXPECT_EQ(libraries.find("first"), nullptr);  // names are case-sensitive
        EXPECT_EQ(libraries.find("Missing"), nullptr);

        CombinedLibrary global;
        libraries.register_all(global);
        EXPECT_EQ(global.library("First"), &b);
        EXPECT_EQ(global.library("Second"), &a);
        EXPECT_EQ(global.library("Third"), &elsewhere);
    }
    // What the set kept goes in reverse order; the rest belongs elsewhere.
    EXPECT_EQ(destroyed, (std::vector<std::string>{"elsewhere", "b", "a"}));
}

}  // namespace
}  // namespace kvr::script
