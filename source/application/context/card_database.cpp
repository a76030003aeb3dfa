#include "application/context/card_database.h"

#include "script/interned_name.h"
#include "script/script_warning.h"
#include "xml/xml_file_reader.h"
#include "xml/xml_node.h"
#include "xml/xml_parser.h"
#include "xml/xml_read_check.h"

using kvr::XMLNode;
using kvr::script::idstring;
using kvr::script::interned;

void CardDatabase::load(const std::string& path) {
    kvr::XMLParser document;
    std::string reason;
    if (kvr::XMLFileReader::try_load(document, path, &reason)) {
        const kvr::XMLReadCheck check("SystemInfo");
        read(document.root);
        check.report(document.root);
        return;
    }
    // A broken file is no error here: the card gets no class, and the log
    // says why the quality settings took the top class.
    if (reason != kvr::XMLFileReader::no_such_file)
        kvr::script::warn("SystemInfo",
                          reason.find(path) == std::string::npos ? path + ": " + reason : reason);
}

void CardDatabase::read(const XMLNode& root) {
    const idstring class_names[class_count] = {interned<"highend">(), interned<"recommended">(),
                                               interned<"minimal">()};
    for (auto group = root.children_begin(XMLNode::element); group != root.children_end(); ++group) {
        int number = 0;
        while (number < class_count && class_names[number] != group->name_id()) ++number;
        if (number == class_count) continue;
        ClassMap& cards = classes_[static_cast<std::size_t>(number)];
        for (auto card = group->children_begin(XMLNode::element); card != group->children_end(); ++card) {
            // Each entry starts afresh: nothing carries over from the one before.
            std::uint32_t device_id = 0;
            Entry entry;
            // A refused id (said by the reader) names no card: kept as 0 it
            // would class an adapter that reports no device id.
            if (!card->read_hex(device_id, interned<"device_id">())) continue;
            card->read_hex(entry.gpu_id, interned<"gpu_id">());
            card->read_string(entry.chip_name, interned<"chip_name">());
            cards[device_id].push_back(std::move(entry));
        }
    }
}

int CardDatabase::find_class(std::uint32_t device_id) const {
    for (int number = 0; number < class_count; ++number) {
        if (classes_[static_cast<std::size_t>(number)].contains(device_id)) return number;
    }
    return -1;
}

const char* card_database_file(std::uint32_t vendor_id) {
    switch (vendor_id) {
        case 0x1002: return "data/shaders/ati_db.xml";
        case 0x10DE:
        case 0x12D2: return "data/shaders/nvidia_db.xml";
        default: return nullptr;
    }
}
