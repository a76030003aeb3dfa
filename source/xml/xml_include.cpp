// Taking elements in from another document ("xi:include").
#include <memory>
#include <string>
#include <vector>

#include "script/interned_name.h"
#include "utility/files/path.h"
#include "xml/xml_macro.h"
#include "xml/xml_node.h"
#include "xml/xml_parser.h"
#include "xml/xml_reader.h"

namespace kvr {

namespace {

using script::interned;

const std::string no_href;

std::string without_blanks(const std::string& text) {
    std::string result;
    for (const char c : text) {
        if (c != '\t' && c != '\n' && c != ' ') result.push_back(c);
    }
    return result;
}

// Node is XMLNode or const XMLNode.
template <class Node>
void select_from(Node& node, const std::string& path, std::vector<Node*>& selected) {
    if (path.empty() || path == "/") {
        selected.push_back(&node);
        return;
    }
    const std::size_t slash = path.find('/');
    const std::string step = path.substr(0, slash);
    const std::string rest = slash == std::string::npos ? std::string() : path.substr(slash + 1);
    for (auto it = node.children_begin(XMLNode::element | XMLNode::macro_definition); it != node.children_end();
         ++it) {
        if (step == "*" || step == it->name()) select_from<Node>(**it, rest, selected);
    }
}

template <class Node>
void select_path_from(Node& root, const std::string& path, std::vector<Node*>& selected) {
    if (path.empty() || path[0] != '/') return;
    const std::size_t slash = path.find('/', 1);
    if (path.substr(1, slash == std::string::npos ? std::string::npos : slash - 1) != root.name()) return;
    select_from<Node>(root, slash == std::string::npos ? std::string() : path.substr(slash + 1), selected);
}

// Adds to the work of the include tree (the included text's reading was
// added as it was read) and raises once it is past the tree's limit.
void spend_include_work(XMLParser& including, std::uint64_t bytes, const std::string& path,
                        XMLParseContext& context) {
    XMLParser::IncludeWork& work = including.include_work();
    work.done += bytes;
    if (work.done > work.limit) {
        context.raise("Includes expand beyond " + std::to_string(work.limit) + " bytes of work (" + path +
                      ")");
    }
}

// Raises when the path is already being parsed further up the include chain,
// naming the files of the cycle.
void check_cycle(const XMLParser& document, const std::string& path, XMLParseContext& context) {
    const std::string wanted = normalize_path(path);
    std::vector<const XMLParser*> chain;
    for (const XMLParser* d = &document; d != nullptr; d = d->includer()) {
        chain.push_back(d);
        if (normalize_path(d->file_name()) != wanted) continue;
        std::string files;
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) files += (*it)->file_name() + " -> ";
        context.raise("Include cycle: " + files + path);
    }
}

}  // namespace

std::string XMLParser::resolve_include_path(const std::string& href) const {
    std::string base = directory_;
    std::string rest = href;
    if (!href.empty() && (href[0] == '/' || href[0] == '\\')) {
        base.clear();
    } else {
        while (rest.compare(0, 2, "..") == 0) {
            // ".." at the very end has no separator to drop with it.
            rest.erase(0, std::min<std::size_t>(rest.size(), 3));
            // The parent of a top-level folder is the root.
            const std::size_t parent = base.size() >= 2 ? base.rfind('\\', base.size() - 2) : std::string::npos;
            base.resize(parent == std::string::npos ? 0 : parent + 1);
        }
    }
    const std::size_t hash = rest.find('#');
    if (hash == std::string::npos) return normalize_path(base + rest);
    return normalize_path(base + rest.substr(0, hash)) + rest.substr(hash);
}

void XMLNode::select_path(const std::string& path, std::vector<const XMLNode*>& selected) const {
    select_path_from(*this, path, selected);
}

void XMLNode::process_include(const XMLNode& include, XMLParseContext& context) {
    if (context.document == nullptr) return;
    XMLParser& including = *context.document;
    std::string path = including.resolve_include_path(*include.find_parameter(interned<"href">(), &no_href));
    const std::string* parse_mode = include.find_parameter(interned<"parse">(), nullptr);
    if (parse_mode != nullptr && *parse_mode == "text") return;

    std::string fragment;
    if (const std::size_t hash = path.find('#'); hash != std::string::npos) {
        fragment = without_blanks(path.substr(hash + 1));
        path.resize(hash);
    }
    check_cycle(including, path, context);

    auto other = std::make_unique<XMLParser>();
    other->entities() = including.entities();
    other->share_macros(including.macros());
    other->set_parse_text_only(true);
    other->set_includer(&including, context.depth);
    if (!other->load_file(path)) {
        spend_include_work(including, 0, path, context);
        return;
    }
    including.add_included_files(*other);
    including.add_included_file(path, other->source_stamp());

    if (fragment.empty()) fragment = "xpointer(/" + other->root.name() + "/*)";
    if (fragment.compare(0, 8, "xpointer") == 0) {
        if (fragment.size() < 10) context.raise("Malformed xpointer " + fragment);
        fragment = fragment.substr(9, fragment.size() - 10);
    }
    std::vector<XMLNode*> selected;
    select_path_from(other->root, fragment, selected);
    spend_include_work(including, XMLParser::IncludeWork::per_node * selected.size(), path, context);
    // The included document goes with this call: its nodes move over, as
    // parsed, rather than being copied.
    for (XMLNode* node : selected) {
        if (node->kind() == macro_definition) {
            auto macro = std::make_unique<XMLMacro>(node->macro());
            context.macros->add(macro.release());
        } else {
            auto moved = std::make_unique<XMLNode>();
            moved->take(*node);
            children_.push_back(nullptr);
            children_.back() = moved.release();
        }
    }
}

}  // namespace kvr
