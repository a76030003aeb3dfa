#include "utility/system/console_commands.h"

#include "utility/text/near_name.h"

ConsoleCommandRegistry::ConsoleCommandRegistry(const std::string&) {}

void ConsoleCommandRegistry::register_command(const std::string& name, const std::string& help, Handler handler) {
    commands_[name] = Command{help, std::move(handler)};
}

const ConsoleCommandRegistry::Command* ConsoleCommandRegistry::find(const std::string& name) const {
    const auto found = commands_.find(name);
    return found != commands_.end() ? &found->second : nullptr;
}

bool ConsoleCommandRegistry::run(const std::vector<std::string>& words, std::string& output) const {
    output.clear();
    const Command* command = words.empty() ? nullptr : find(words.front());
    if (command == nullptr) {
        if (words.empty()) {
            output = "Unknown command: ";
            return false;
        }
        std::vector<std::string_view> known;
        for (const auto& [name, unused] : commands_) known.push_back(name);
        output = "Unknown command: " + words.front() + kvr::did_you_mean(words.front(), known);
        return false;
    }
    if (command->handler) output = command->handler(std::vector<std::string>(words.begin() + 1, words.end()));
    return true;
}

void tokenize_command_line(const std::string& line, std::vector<std::string>& words) {
    std::string word;
    auto finish = [&] {
        if (!word.empty()) words.push_back(std::move(word));
        word.clear();
    };
    for (std::size_t i = 0; i < line.size(); ++i) {
        const auto byte = static_cast<unsigned char>(line[i]);
        if (byte <= 32 || byte == ',') {
            finish();
        } else if (byte == '"') {
            finish();
            const std::size_t close = line.find('"', i + 1);
            const std::size_t end = close == std::string::npos ? line.size() : close;
            word = line.substr(i + 1, end - i - 1);
            finish();
            i = end;
        } else {
            word.push_back(static_cast<char>(byte));
        }
    }
    finish();
}
