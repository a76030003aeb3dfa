#include "utility/system/console_commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Words = std::vector<std::string>;

TEST(TokenizeCommandLine, SplitsOnSeparatorsAndQuotes) {
    const struct {
        std::string line;
        Words words;
    } cases[] = {
        {"first second,third \"quoted pair\" \"\"", {"first", "second", "third", "quoted pair"}},
        {"  ,,\t\n ", {}},
        {"unit \"open quote, to the end", {"unit", "open quote, to the end"}},
        {"a\"b\"c", {"a", "b", "c"}},
        // UTF-8 bytes are above 127: part of the word, not separators.
        {"say gr\xc3\xbc\xc3\x9f dich", {"say", "gr\xc3\xbc\xc3\x9f", "dich"}},
        {std::string("x\0y", 3), {"x", "y"}},
    };
    for (const auto& c : cases) {
        Words words{"kept"};
        tokenize_command_line(c.line, words);
        Words expected{"kept"};
        expected.insert(expected.end(), c.words.begin(), c.words.end());
        EXPECT_EQ(words, expected) << c.line;
    }
}

TEST(ConsoleCommandRegistry, RunsOnlyRegisteredCommands) {
    EXPECT_FALSE(ConsoleCommandRegistry::exists());
    {
        ConsoleCommandRegistry registry("XCMD");
        EXPECT_TRUE(ConsoleCommandRegistry::exists());
        Words seen;
        registry.register_command("network", "Control network settings", [&](const Words& arguments) {
            seen = arguments;
            return std::string("ok");
        });
        registry.register_command("search", "Controls debug output for search maps and graphs.");
        ASSERT_NE(registry.find("network"), nullptr);
        EXPECT_EQ(registry.find("network")->help, "Control network settings");
        EXPECT_EQ(registry.find("Network"), nullptr);

        std::string output;
        EXPECT_TRUE(registry.run({"network", "rate", "10"}, output));
        EXPECT_EQ(output, "ok");
        EXPECT_EQ(seen, (Words{"rate", "10"}));
        EXPECT_TRUE(registry.run({"search"}, output));
        EXPECT_EQ(output, "");
        EXPECT_FALSE(registry.run({"rm", "-rf"}, output));
        EXPECT_EQ(output, "Unknown command: rm");
        EXPECT_FALSE(registry.run({"netwrok", "rate"}, output));
        EXPECT_EQ(output, "Unknown command: netwrok (did you mean network?)");
        EXPECT_FALSE(registry.run({}, output));
    }
    EXPECT_FALSE(ConsoleCommandRegistry::exists());
}

}  // namespace
