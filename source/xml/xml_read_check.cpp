#include "xml/xml_read_check.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "script/script_warning.h"
#include "utility/text/near_name.h"
#include "xml/read_record.h"
#include "xml/xml_node.h"

namespace kvr {

namespace {

thread_local XMLReadCheck* innermost_check = nullptr;
// The innermost check's component, for the read recording.
thread_local const std::string* innermost_component = nullptr;

constexpr std::size_t no_parameter = ~std::size_t{0};

// Attributes that XML itself gives meaning to, which no reader asks for.
bool belongs_to_xml(std::string_view name) {
    return name == "xmlns" || name.starts_with("xmlns:") || name.starts_with("xml:");
}

std::string location(const XMLNode& node) { return node.line() > 0 ? node.location_text() : node.source(); }

// The read recording's file, open for the process's life, and the lines
// written, each once.
struct ReadRecord {
    std::mutex mutex;
    std::FILE* file = nullptr;
    std::unordered_set<std::string> written;
};

ReadRecord& read_record() {
    static ReadRecord* const record = [] {
        auto* made = new ReadRecord;
        if (const char* path = std::getenv("TORVAN_READ_RECORD"); path != nullptr && path[0] != '\0') {
            made->file = std::fopen(path, "a");
            if (made->file == nullptr)
                std::fprintf(stderr, "[XML] TORVAN_READ_RECORD=%s cannot be written\n", path);
        }
        return made;
    }();
    return *record;
}

constexpr const char* read_kind_names[] = {"text", "number", "flag"};

}  // namespace

bool read_recording() {
    static const bool on = read_record().file != nullptr;
    return on;
}

void record_read(const XMLNode& node, script::idstring attribute, ReadKind kind, bool present) {
    if (node.source().empty()) return;
    const std::string* const component = innermost_component;
    std::string line = (component != nullptr ? *component : std::string("-")) + '\t' + node.source() + '\t' +
                       std::to_string(node.line()) + '\t' + node.name() + '\t' + attribute.text() + '\t' +
                       read_kind_names[static_cast<std::size_t>(kind)] + '\t' + (present ? "1" : "0") + '\n';
    ReadRecord& record = read_record();
    const std::lock_guard lock(record.mutex);
    if (!record.written.insert(line).second) return;
    std::fputs(line.c_str(), record.file);
    // A run that ends in a crash keeps what it read before.
    std::fflush(record.file);
}

XMLReadCheck::XMLReadCheck(std::string_view component) : component_(component), outer_(innermost_check) {
    innermost_check = this;
    innermost_component = &component_;
}

XMLReadCheck::~XMLReadCheck() {
    innermost_check = outer_;
    innermost_component = outer_ != nullptr ? &outer_->component_ : nullptr;
}

void XMLReadCheck::note_asked(script::idstring element, script::idstring attribute) {
    if (innermost_check != nullptr) innermost_check->asked_.insert(key(element, attribute));
}

void XMLReadCheck::know_children(script::idstring element, std::span<const script::idstring> names) {
    if (innermost_check == nullptr) return;
    for (const script::idstring name : names) innermost_check->known_children_.insert(key(element, name));
}

template <class Visit>
void XMLReadCheck::visit_unread(const XMLNode& root, Visit visit) {
    // Document order: a node's attributes, then each child in turn.
    std::vector<std::pair<const XMLNode*, const XMLNode*>> pending{{&root, nullptr}};
    while (!pending.empty()) {
        const auto [node, parent] = pending.back();
        pending.pop_back();
        if (parent != nullptr && !node->read_) {
            visit(*node, parent, no_parameter);
            continue;
        }
        for (std::size_t i = 0; i < node->parameters_.size(); ++i) {
            if (!node->parameter_was_read(i) && !belongs_to_xml(node->parameters_[i].first.text()))
                visit(*node, nullptr, i);
        }
        for (auto child = node->children_.rbegin(); child != node->children_.rend(); ++child) {
            if ((*child)->kind_ == XMLNode::element) pending.emplace_back(*child, node);
        }
    }
}

std::size_t XMLReadCheck::report(const XMLNode& root) const {
    std::size_t unread = 0;
    visit_unread(root, [&unread](const XMLNode&, const XMLNode*, std::size_t) { ++unread; });
    if (unread == 0) return 0;

    // The names readers took from elements of each name, anywhere in the tree.
    std::unordered_set<std::uint64_t> read_attributes;
    std::unordered_set<std::uint64_t> read_children;
    std::vector<const XMLNode*> walk{&root};
    while (!walk.empty()) {
        const XMLNode* const node = walk.back();
        walk.pop_back();
        for (std::size_t i = 0; i < node->parameters_.size(); ++i) {
            if (node->parameter_was_read(i))
                read_attributes.insert(key(node->name_, node->parameters_[i].first));
        }
        for (const XMLNode* child : node->children_) {
            if (child->kind_ != XMLNode::element || !child->read_) continue;
            read_children.insert(key(node->name_, child->name_));
            walk.push_back(child);
        }
    }
    const auto candidates = [](script::idstring element, script::idstring name,
                               std::initializer_list<const std::unordered_set<std::uint64_t>*> sets) {
        std::vector<std::string_view> names;
        for (const std::unordered_set<std::uint64_t>* set : sets) {
            for (const std::uint64_t entry : *set) {
                if (entry >> 32 != static_cast<std::uint32_t>(element.id())) continue;
                const auto id = script::idstring::from_id(static_cast<std::int32_t>(entry & 0xFFFFFFFFu));
                if (id != name) names.push_back(id.text());
            }
        }
        // Sets hold no order: the same suggestion every run.
        std::sort(names.begin(), names.end());
        return nearest_name(name.text(), names);
    };

    visit_unread(root, [&](const XMLNode& node, const XMLNode* parent, std::size_t parameter) {
        std::string text;
        if (parameter == no_parameter) {
            text = "<" + parent->name() + "> element <" + node.name() + "> is not read";
            const std::string near =
                candidates(parent->name_, node.name_, {&read_children, &known_children_});
            if (!near.empty()) text += " (did you mean <" + near + ">?)";
        } else {
            const script::idstring name = node.parameters_[parameter].first;
            text = "<" + node.name() + "> attribute \"" + name.text() + "\" is not read";
            const std::string near = candidates(node.name_, name, {&read_attributes, &asked_});
            if (!near.empty()) text += " (did you mean \"" + near + "\"?)";
        }
        script::warn(component_, text, location(node));
    });
    return unread;
}

}  // namespace kvr
