#include "application/localizer.h"

#include <map>
#include <string>

#include "script/interned_name.h"
#include "script/script_warning.h"
#include "xml/data_mistakes.h"
#include "xml/xml_file_reader.h"
#include "xml/xml_node.h"
#include "xml/xml_parser.h"
#include "xml/xml_read_check.h"

using kvr::XMLNode;
using kvr::script::idstring;
using kvr::script::interned;

bool Localizer::load(const std::string& path) {
    if (loaded_files_.contains(path)) return true;
    kvr::XMLParser document;
    std::string reason;
    if (!kvr::XMLFileReader::try_load(document, path, &reason)) {
        // The script sees false; where a file broke is for its author. A
        // missing file is the script's to test.
        if (reason != kvr::XMLFileReader::no_such_file)
            kvr::script::warn("Localizer",
                              reason.find(path) == std::string::npos ? path + ": " + reason : reason);
        return false;
    }
    const XMLNode& root = document.root;
    const kvr::XMLReadCheck check("Localizer");
    std::map<idstring, std::string> places;
    for (auto element = root.children_begin(XMLNode::element); element != root.children_end(); ++element) {
        if (element->name_id() != interned<"string">()) continue;
        const std::string* id = element->find_parameter(interned<"id">(), nullptr);
        const std::string* value = element->find_parameter(interned<"value">(), nullptr);
        if (id == nullptr || value == nullptr || id->empty() || value->empty()) continue;
        // A later text of the id replaces the earlier, as it always has
        // (a later file may do so on purpose; within one it is a slip).
        const auto [first, fresh] = places.try_emplace(idstring(*id), element->location_text());
        if (!fresh) {
            kvr::warn_named_twice("Localizer", **element, interned<"id">(), "text", first->second,
                                  "this later one replaces it");
            first->second = element->location_text();
        }
        texts_[idstring(*id)] = *value;
    }
    check.report(root);
    loaded_files_.insert(path);
    return true;
}

const std::string& Localizer::lookup(idstring id) const {
    static const std::string empty;
    const auto found = texts_.find(id);
    return found == texts_.end() ? empty : found->second;
}

std::vector<std::string_view> Localizer::ids() const {
    std::vector<std::string_view> found;
    for (const auto& [id, text] : texts_) found.push_back(id.text());
    return found;
}

void Localizer::flush() {
    texts_.clear();
    loaded_files_.clear();
}
