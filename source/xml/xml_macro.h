// Text macros of the XML reader.
//
// An "xdefine" element defines a macro, optionally with parameters; later
// text invokes it as "@name" or "@name(arg, ...)". Invocations are replaced
// while the file is read (xml_parser.cpp gives the result back to the
// reader, which reads it again as if it had stood in the file), so a macro
// may produce values, text or markup. An expression macro evaluates its
// result with the formula language (utility/text/expression.h) and produces the
// number printed as "%f" does.
//
// Scopes follow the elements: each element's content opens a scope and its
// end tag closes it, forgetting the macros defined inside. A later
// definition of a name hides an earlier one until its scope closes.
//
// Ownership: a registry owns its macros; each document owns one registry,
// or shares its includer's. One thread at a time.
//
// Macros are looked up by name through a hash table, and every look-up and
// every search of a text counts against the parse's macro budget
// (XMLParseContext), so that no small file keeps the reader busy for long.
//
// Failures: a wrong number of arguments, an expression that does not
// compile, a macro whose text invokes itself (a cycle, named as one), and
// expansion that does not end or grows beyond the reader's limits throw
// kvr::ErrorWithCStack with the reader's "name (line): " prefix.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kvr {

struct XMLParseContext;

class XMLMacro {
public:
    // Fills the macro from a definition: "name" or "name(a, b)" and the body
    // (expanded now with the macros already known).
    void define(const std::string& signature_text, const std::string& body_text, XMLParseContext& context);
    // The text with every invocation of this macro replaced.
    std::string expand_all(std::string text, XMLParseContext& context) const;

    // The name: `signature` without its "@".
    std::string_view name() const { return std::string_view(signature).substr(signature.empty() ? 0 : 1); }
    bool empty() const { return signature.empty(); }

    std::string signature;                // "@" + name
    std::vector<std::string> parameters;  // "$" + name, in definition order
    // Indexes into `parameters`, names in descending byte order, so that $ab
    // is substituted before $a.
    std::vector<std::int32_t> order;
    std::string body;  // for an expression macro, the formula
    bool is_expression = false;

private:
    // Replaces the first invocation at or after `from`, which must hold no
    // invocation before it, and moves `from` on; false when there is none.
    bool expand_one(std::string& text, std::size_t& from, XMLParseContext& context) const;
};

class XMLMacroRegistry {
public:
    XMLMacroRegistry() = default;
    XMLMacroRegistry(const XMLMacroRegistry&) = delete;
    XMLMacroRegistry& operator=(const XMLMacroRegistry&) = delete;
    ~XMLMacroRegistry();

    void open_scope();
    // Deletes the macros defined since the matching open_scope.
    void close_scope();
    // Takes ownership.
    void add(XMLMacro* macro);
    // The newest macro of that name, or null.
    const XMLMacro* find(std::string_view name) const;
    // The text with the known macros applied.
    std::string expand(const std::string& text, XMLParseContext& context) const;

    std::size_t size() const { return macros_.size(); }

private:
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
    };

    // In definition order.
    std::vector<XMLMacro*> macros_;
    std::vector<std::int32_t> scope_marks_;
    // The macros of each name, newest last.
    std::unordered_map<std::string, std::vector<XMLMacro*>, NameHash, std::equal_to<>> by_name_;
};

}  // namespace kvr
