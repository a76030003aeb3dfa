#include "xml/xml_macro.h"

#include <algorithm>

#include "utility/files/path.h"
#include "utility/text/ascii.h"
#include "xml/xml_reader.h"

namespace kvr {

namespace {

bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}


std::string trimmed(const std::string& text) {
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && is_ascii_blank(text[first])) ++first;
    while (last > first && is_ascii_blank(text[last - 1])) --last;
    return text.substr(first, last - first);
}

// Replaces every occurrence of `name` by `value`, going on after each
// inserted value, so that a value holding the name is not replaced again.
void replace_all(std::string& text, const std::string& name, const std::string& value,
                 XMLParseContext& context) {
    std::size_t from = 0;
    for (std::size_t at = text.find(name, from); at != std::string::npos; at = text.find(name, from)) {
        text.replace(at, name.size(), value);
        from = at + value.size();
        context.count_macro_output(text.size());
    }
}

// Whether the text holds an invocation of the signature (not the start
// of a longer name).
bool invokes(const std::string& text, const std::string& signature) {
    for (std::size_t at = text.find(signature); at != std::string::npos; at = text.find(signature, at + 1)) {
        const std::size_t end = at + signature.size();
        if (end >= text.size() || !is_name_char(text[end])) return true;
    }
    return false;
}

}  // namespace

void XMLMacro::define(const std::string& signature_text, const std::string& body_text,
                      XMLParseContext& context) {
    parameters.clear();
    order.clear();
    const std::size_t open = signature_text.find('(');
    if (open == std::string::npos) {
        signature = "@" + trimmed(signature_text);
    } else {
        signature = "@" + signature_text.substr(0, open);
        const std::size_t close = signature_text.find(')');
        // No ")" takes the rest as the list; a ")" before the "(" means no list.
        if (close == std::string::npos || close > open) {
            const std::size_t end = close == std::string::npos ? signature_text.size() : close;
            std::vector<std::string> pieces;
            split_string(pieces, signature_text.substr(open + 1, end - open - 1), ",", false);
            for (const std::string& piece : pieces) {
                order.push_back(static_cast<std::int32_t>(parameters.size()));
                parameters.push_back("$" + trimmed(piece));
            }
            std::stable_sort(order.begin(), order.end(), [this](std::int32_t a, std::int32_t b) {
                return parameters[a] > parameters[b];
            });
        }
    }
    if (body_text.find('@') == std::string::npos) {
        body = body_text;
    } else {
        context.begin_macro_text();
        body = context.macros->expand(body_text, context);
    }
}

bool XMLMacro::expand_one(std::string& text, std::size_t& from, XMLParseContext& context) const {
    const std::size_t at = text.find(signature, from);
    if (at == std::string::npos) return false;
    std::size_t end = at + signature.size();
    // The occurrence belongs to a longer name.
    if (end < text.size() && is_name_char(text[end])) return false;
    context.count_macro_step();

    std::string result;
    if (parameters.empty()) {
        result = is_expression ? context.evaluate_expression(body) : body;
    } else {
        std::vector<std::string> arguments;
        const std::size_t open = text.find('(', end);
        const std::size_t close = text.find(')', end);
        if (open != std::string::npos && close != std::string::npos && open < close) {
            std::vector<std::string> pieces;
            split_string(pieces, text.substr(open + 1, close - open - 1), ",", true);
            for (const std::string& piece : pieces) arguments.push_back(trimmed(piece));
            end = close + 1;
        }
        while (arguments.size() > parameters.size() && arguments.back().empty()) arguments.pop_back();
        if (arguments.size() != parameters.size()) {
            context.raise("Wrong number of macro parameters to " + signature);
        }
        result = body;
        for (const std::int32_t i : order) {
            replace_all(result, parameters[static_cast<std::size_t>(i)],
                        arguments[static_cast<std::size_t>(i)], context);
        }
        if (is_expression) result = context.evaluate_expression(result);
    }
    // What a macro makes of itself it makes again, without end: said as
    // the cycle it is, not as expansion that runs out of room.
    if (!is_expression && invokes(result, signature)) {
        context.raise("The macro " + signature + " uses itself (its text holds " + signature +
                      " again, directly or through the macros in it): a cycle, whose expansion never ends");
    }
    text.replace(at, end - at, result);
    context.count_macro_output(text.size());
    // Nothing before `at` was an invocation, so the next one starts at most
    // a signature's length before it (the result may complete one). Searching
    // from the start each time made a text that keeps producing itself cost
    // its length squared in the search alone.
    from = at >= signature.size() ? at - signature.size() + 1 : 0;
    return true;
}

std::string XMLMacro::expand_all(std::string text, XMLParseContext& context) const {
    std::size_t from = 0;
    while (expand_one(text, from, context)) {
    }
    return text;
}

XMLMacroRegistry::~XMLMacroRegistry() {
    for (XMLMacro* macro : macros_) delete macro;
}

void XMLMacroRegistry::open_scope() { scope_marks_.push_back(static_cast<std::int32_t>(macros_.size())); }

void XMLMacroRegistry::close_scope() {
    if (scope_marks_.empty()) return;
    const std::size_t mark = static_cast<std::size_t>(scope_marks_.back());
    scope_marks_.pop_back();
    // Newest first: each is the last of its name's list.
    while (macros_.size() > mark) {
        XMLMacro* const macro = macros_.back();
        macros_.pop_back();
        const auto named = by_name_.find(macro->name());
        if (named != by_name_.end()) {
            named->second.pop_back();
            if (named->second.empty()) by_name_.erase(named);
        }
        delete macro;
    }
}

void XMLMacroRegistry::add(XMLMacro* macro) {
    macros_.push_back(macro);
    by_name_[std::string(macro->name())].push_back(macro);
}

const XMLMacro* XMLMacroRegistry::find(std::string_view name) const {
    const auto named = by_name_.find(name);
    return named != by_name_.end() ? named->second.back() : nullptr;
}

std::string XMLMacroRegistry::expand(const std::string& text, XMLParseContext& context) const {
    std::string working = text;
    for (std::size_t at = working.find('@'); at != std::string::npos; at = working.find('@', at + 1)) {
        std::size_t end = at + 1;
        while (end < working.size() && is_name_char(working[end])) ++end;
        // Every "@" costs a look-up, found or not: a text of many of them,
        // read again and again, must run out of budget.
        context.count_macro_work(end - at);
        if (const XMLMacro* macro = find(std::string_view(working).substr(at + 1, end - at - 1))) {
            // expand_all searches the whole text.
            context.count_macro_work(working.size());
            working = macro->expand_all(std::move(working), context);
        }
    }
    return working;
}

}  // namespace kvr
