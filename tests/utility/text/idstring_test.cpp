#include "utility/text/idstring.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace kvr::script {
namespace {

TEST(IdString, EmptyTextIsIdZero) {
    EXPECT_EQ(idstring("").id(), 0);
    EXPECT_EQ(idstring().id(), 0);
    EXPECT_EQ(idstring_table::instance().text(0), "");
}

TEST(IdString, EqualTextsShareOneIdAndCaseMatters) {
    const idstring a("Gouraud");
    const auto count = idstring_table::instance().count();
    EXPECT_EQ(idstring(std::string("Gouraud")), a);
    EXPECT_EQ(idstring_table::instance().count(), count);
    EXPECT_NE(idstring("GOURAUD"), a);
    EXPECT_EQ(a.text(), "Gouraud");
}

TEST(IdString, NewNamesGetTheNextId) {
    auto& table = idstring_table::instance();
    const auto next = table.count();
    EXPECT_EQ(table.intern("idstring-test-first-new-name"), next);
    EXPECT_EQ(table.intern("idstring-test-second-new-name"), next + 1);
}

TEST(IdString, FindDoesNotIntern) {
    auto& table = idstring_table::instance();
    const auto count = table.count();
    EXPECT_EQ(table.find("idstring-test-never-interned"), -1);
    EXPECT_EQ(table.count(), count);
    EXPECT_EQ(table.find("Gouraud"), idstring("Gouraud").id());
}

TEST(IdString, HashMatchesTheFormula) {
    // h = 'a' = 97; r = 97 + (97 >> 5) = 100.
    EXPECT_EQ(idstring_table::hash_name("a"), 100u);
    EXPECT_EQ(idstring_table::hash_name(""), 0u);
    // Bytes after a zero do not count.
    EXPECT_EQ(idstring_table::hash_name(std::string_view("a\0b", 3)), 100u);
    // A negative sum takes its absolute value: a high byte is a negative char.
    // h = -1; r = -1 + (-1 >> 5) = -2, so the hash is 2.
    EXPECT_EQ(idstring_table::hash_name("\xff"), 2u);
}

// Names alike up to a zero byte are told apart by the bytes after it.
TEST(IdString, NamesDifferingAfterAZeroAreDistinct) {
    auto& table = idstring_table::instance();
    std::vector<std::int32_t> ids;
    for (int i = 0; i < 1'000; ++i) ids.push_back(table.intern(std::string(1, '\0') + std::to_string(i)));
    for (int i = 0; i < 1'000; ++i) {
        const std::string text = std::string(1, '\0') + std::to_string(i);
        EXPECT_EQ(table.text(ids[i]), text);
        EXPECT_EQ(table.find(text), ids[i]);
    }
    EXPECT_EQ(table.find(std::string(1, '\0')), -1);
}

// Hundreds of thousands of names: the index rebuilds many times, the slot
// storage grows past its first chunk, and every earlier text stays where it was.
TEST(IdString, TextsStayValidAsTheTableGrows) {
    auto& table = idstring_table::instance();
    const std::string& early = idstring("idstring-test-early").text();
    const char* early_data = early.data();
    std::vector<std::int32_t> ids;
    for (int i = 0; i < 200'000; ++i) ids.push_back(table.intern("bulk-" + std::to_string(i)));
    EXPECT_GT(table.count(), 200'000);
    EXPECT_EQ(early.data(), early_data);
    EXPECT_EQ(early, "idstring-test-early");
    for (int i = 0; i < 200'000; i += 997) {
        EXPECT_EQ(table.text(ids[i]), "bulk-" + std::to_string(i));
        EXPECT_EQ(table.find("bulk-" + std::to_string(i)), ids[i]);
    }
    EXPECT_GT(table.bucket_count(), 2 * 200'000);
}

TEST(IdString, ConcurrentInterningAgrees) {
    std::vector<std::vector<std::int32_t>> results(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&results, t] {
            for (int i = 0; i < 5'000; ++i) results[t].push_back(idstring("mt-" + std::to_string(i)).id());
        });
    }
    for (auto& thread : threads) thread.join();
    for (int t = 1; t < 4; ++t) EXPECT_EQ(results[t], results[0]);
}

}  // namespace
}  // namespace kvr::script
