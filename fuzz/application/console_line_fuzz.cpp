// Any bytes as a console command line (as the remote-command server gets
// them from a peer): the words are never empty and hold no double quote,
// quoting each word gives the same words back, and the registry runs a
// line only by a registered name, handing it the words.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "utility/system/console_commands.h"

namespace {

ConsoleCommandRegistry& registry() {
    static ConsoleCommandRegistry* const instance = [] {
        auto* made = new ConsoleCommandRegistry("XCMD");
        made->register_command("echo", "Shows its words", [](const std::vector<std::string>& arguments) {
            std::string text;
            for (const std::string& word : arguments) text += word + "\n";
            return text;
        });
        made->register_command("silent", "Does nothing");
        return made;
    }();
    return *instance;
}

}  // namespace

namespace fuzz::console_line {

int test_one_input(const std::uint8_t* data, std::size_t size) {
    const std::string line(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> words;
    tokenize_command_line(line, words);
    std::string quoted;
    for (const std::string& word : words) {
        if (word.empty() || word.find('"') != std::string::npos) std::abort();
        quoted += "\"" + word + "\" ";
    }
    std::vector<std::string> again;
    tokenize_command_line(quoted, again);
    if (again != words) std::abort();

    std::string output;
    const bool ran = registry().run(words, output);
    const bool known = !words.empty() && registry().find(words[0]) != nullptr;
    if (ran != known) std::abort();
    if (ran && words[0] == "echo") {
        std::string expected;
        for (std::size_t i = 1; i < words.size(); ++i) expected += words[i] + "\n";
        if (output != expected) std::abort();
    }
    return 0;
}

}  // namespace fuzz::console_line
