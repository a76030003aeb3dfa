// Developer console commands: the registry that components fill with their
// commands and help texts, and the tokeniser that splits a command line.
//
// The process entry makes the one registry ("XCMD") before the application
// and destroys it after; a second one while the first lives stops the
// program. Components of any layer offer their commands while it exists
// (instance() is null when no console does). A command runs only by its registered name, with the words that
// followed it; nothing here reaches a shell, a script or a path.
//
// Main thread only. Nothing here throws but what a handler throws.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "utility/objects/singleton.h"

class ConsoleCommandRegistry : public kvr::Singleton<ConsoleCommandRegistry> {
public:
    // Gets the words after the command's name; answers the text to show.
    using Handler = std::function<std::string(const std::vector<std::string>& arguments)>;

    struct Command {
        std::string help;
        Handler handler;
    };

    // The name is the registry's label; it is not kept.
    explicit ConsoleCommandRegistry(const std::string& name);
    ConsoleCommandRegistry(const ConsoleCommandRegistry&) = delete;
    ConsoleCommandRegistry& operator=(const ConsoleCommandRegistry&) = delete;

    static bool exists() { return instance() != nullptr; }

    // A later registration of a name replaces the earlier one. A command
    // without a handler is listed with its help and does nothing.
    void register_command(const std::string& name, const std::string& help, Handler handler = {});
    // Nothing for a name that is not registered.
    void unregister_command(const std::string& name) { commands_.erase(name); }
    // Null for a name that was never registered.
    const Command* find(const std::string& name) const;
    const std::map<std::string, Command>& commands() const { return commands_; }

    // Runs the command named by the first word with the others; false (and
    // output "Unknown command: " + name) when no such command is registered
    // or the line is empty.
    bool run(const std::vector<std::string>& words, std::string& output) const;

private:
    std::map<std::string, Command> commands_;
};

// Appends the words of the line: bytes 0-32 and ',' separate words; a
// double quote starts a word that runs to the next double quote (or the
// end) with separators kept; empty words are dropped. Bytes above 127 are
// part of words, so UTF-8 text stays whole.
void tokenize_command_line(const std::string& line, std::vector<std::string>& words);
