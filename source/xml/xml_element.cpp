// Reading one element (and, recursively, its content) from the text.
#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "script/interned_name.h"
#include "script/shared_names.h"
#include "xml/xml_macro.h"
#include "xml/xml_node.h"
#include "xml/xml_reader.h"

namespace kvr {

namespace {

using script::interned;

// Keeps the element depth within what the stack bears.
class DepthGuard {
public:
    explicit DepthGuard(XMLParseContext& context) : context_(context) {
        if (++context_.depth > XMLParseContext::max_element_depth) {
            --context_.depth;
            context_.raise("Elements nest too deep");
        }
    }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
    ~DepthGuard() { --context_.depth; }

private:
    XMLParseContext& context_;
};

// An element's content is a macro scope, closed also when the parse fails,
// so that a registry shared with an including document stays balanced.
class MacroScope {
public:
    explicit MacroScope(XMLMacroRegistry& registry) : registry_(registry) { registry_.open_scope(); }
    MacroScope(const MacroScope&) = delete;
    MacroScope& operator=(const MacroScope&) = delete;
    ~MacroScope() { registry_.close_scope(); }

private:
    XMLMacroRegistry& registry_;
};

// The element being read, for an end of file inside it; the one around it
// again once it is done.
class OpenElement {
public:
    OpenElement(XMLParseContext& context, script::idstring name, std::int32_t line)
        : context_(context),
          outer_element_(std::exchange(context.open_element, name)),
          outer_line_(std::exchange(context.open_line, line)) {}
    OpenElement(const OpenElement&) = delete;
    OpenElement& operator=(const OpenElement&) = delete;
    ~OpenElement() {
        context_.open_element = outer_element_;
        context_.open_line = outer_line_;
    }

private:
    XMLParseContext& context_;
    script::idstring outer_element_;
    std::int32_t outer_line_;
};

const std::string no_text;

// A processing instruction where an element was due (an editor's
// "<?xml-stylesheet ...?>", or a declaration not first in the file) is not
// read: say which, not only that a name was expected.
[[noreturn]] void refuse_instruction(XMLParseContext& context) {
    XMLCharReader& reader = *context.reader;
    const std::int32_t line = reader.line;
    reader.next();
    std::string target;
    for (std::int32_t c = reader.next();
         target.size() < 64 && (is_identifier_part(c) || c == '-' || c == '.'); c = reader.next())
        append_utf8(target, c);
    reader.line = line;
    std::string lower = target;
    for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    context.raise(lower == "xml"
                      ? "Expected identifier (an XML declaration is read only at the very start of the file)"
                      : "Expected identifier (the processing instruction <?" + target +
                            "?> is not read: only the XML declaration is)");
}

bool holds_non_blank(const std::string& text) {
    return text.find_first_not_of(" \t\n\r\f") != std::string::npos;
}

void adopt(std::vector<XMLNode*>& children, std::unique_ptr<XMLNode> node) {
    children.push_back(nullptr);
    children.back() = node.release();
}

}  // namespace

void XMLNode::parse(XMLParseContext& context) {
    const DepthGuard depth(context);
    source_ = context.source;
    context.expect('<');
    line_ = context.reader->line;
    if (context.peek() == '?') refuse_instruction(context);
    kind_ = element;
    text_.clear();
    name_ = context.read_name();
    const OpenElement open(context, name_, line_);
    destroy_children();
    parameters_.clear();

    // The attributes gather in the parse's scratch list, so that the node's
    // list is made once at its size; a failure leaves what was read.
    std::vector<std::pair<idstring, std::string>>& attributes = context.attributes;
    attributes.clear();
    const auto take_attributes = [&] {
        parameters_.reserve(attributes.size());
        for (auto& [attribute, value] : attributes) parameters_.emplace_back(attribute, std::move(value));
        attributes.clear();
    };
    try {
        for (;;) {
            idstring attribute;
            std::string value;
            if (!context.read_direct_attribute(attribute, value)) {
                context.skip_whitespace();
                const std::int32_t c = context.peek();
                if (c == '/' || c == '>' || c == 0) break;
                context.skip_whitespace();
                attribute = context.read_name();
                context.skip_whitespace();
                if (context.peek() == '=') {
                    context.reader->next();
                    context.skip_whitespace();
                    const std::int32_t quote = context.peek();
                    value = quote == '"'    ? context.read_double_quoted()
                            : quote == '\'' ? context.read_single_quoted()
                                            : context.read_unquoted();
                }
            }
            if (read_only_) continue;
            // A repeated name takes the later value in the first place.
            const auto same =
                std::find_if(attributes.begin(), attributes.end(),
                             [attribute](const auto& entry) { return entry.first == attribute; });
            if (same != attributes.end()) {
                same->second = std::move(value);
            } else {
                attributes.emplace_back(attribute, std::move(value));
            }
        }
    } catch (...) {
        take_attributes();
        throw;
    }
    take_attributes();
    const std::int32_t after = context.peek();
    if (after == 0) context.raise("Unexpected end of file");
    const bool empty_form = after == '/';
    if (empty_form) context.expect('/');
    context.expect('>');

    if (name_ == interned<"xdefine">()) {
        std::string body;
        bool is_expression = false;
        if (empty_form) {
            const std::string& expression = *find_parameter(interned<"expression">(), &no_text);
            is_expression = !expression.empty();
            body = is_expression ? expression : *find_parameter(script::shared_names().value, &no_text);
        } else {
            body = context.read_until("</xdefine>", true);
            context.expect_text("</xdefine>");
        }
        auto macro = std::make_unique<XMLMacro>();
        macro->define(*find_parameter(script::shared_names().name, &no_text), body, context);
        macro->is_expression = is_expression;
        macro_ = std::make_unique<XMLMacro>(*macro);
        context.macros->add(macro.release());
        kind_ = macro_definition;
        return;
    }
    if (empty_form) return;

    {
        const MacroScope scope(*context.macros);
        // The children gather on the parse's scratch stack above those of the
        // elements around this one, and the node takes them at its end (or at
        // an include, which appends to the node itself), in one block.
        std::vector<XMLNode*>& pending = context.pending_children;
        const std::size_t first = pending.size();
        const auto take_pending = [&] {
            children_.insert(children_.end(), pending.begin() + static_cast<std::ptrdiff_t>(first),
                             pending.end());
            pending.resize(first);
        };
        try {
            for (;;) {
                // Blanks between elements, most of a data file's text, make
                // no node: taken as they stand when they read directly.
                if (context.reader->take_direct_blank_text()) {
                    context.begin_macro_text();
                } else {
                    const std::int32_t text_line = context.reader->line;
                    std::string collected = context.read_text(true, "<");
                    while (context.looking_at("<![CDATA[")) {
                        for (int i = 0; i < 9; ++i) context.reader->next();
                        collected += context.read_until("]]>", false);
                        for (int i = 0; i < 3; ++i) context.reader->next();
                        collected += context.read_text(true, "<");
                    }
                    if (holds_non_blank(collected)) {
                        auto text = std::make_unique<XMLNode>();
                        text->kind_ = text_node;
                        text->text_ = std::move(collected);
                        text->line_ = text_line;
                        adopt(pending, std::move(text));
                    }
                }
                if (context.looking_at("</")) break;
                auto child = std::make_unique<XMLNode>();
                child->parse(context);
                const idstring child_name = child->name_id();
                if (child_name == interned<"xinclude:include">() || child_name == interned<"xi:include">()) {
                    take_pending();
                    process_include(*child, context);
                } else {
                    adopt(pending, std::move(child));
                }
            }
        } catch (...) {
            take_pending();
            throw;
        }
        take_pending();
        context.expect_text("</");
        std::string closing;
        if (!context.read_name_matching(name(), closing)) {
            context.raise("Identifiers must match: </" + closing + "> closes <" + name() + ">, which line " +
                          std::to_string(line_) + " opened and nothing closed");
        }
        context.skip_whitespace();
        context.expect('>');
    }
}

}  // namespace kvr
