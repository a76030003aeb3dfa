// The classes of graphics cards that the game knows, per card maker.
//
// Scripts and the render-settings autodetection choose quality settings by
// the card's class: 0 "highend", 1 "recommended", 2 "minimal". A maker's
// file ("data/shaders/ati_db.xml", "data/shaders/nvidia_db.xml", read
// through the virtual file system with its binary cache) lists, under
// elements of those names below its root, one element per entry with the
// attributes "device_id" and "gpu_id" (hexadecimal, as "%x" reads them: an
// optional "0x", either case) and "chip_name". Other elements are skipped;
// a class element may come more than once. An entry without "device_id"
// names no card and is skipped; one without "gpu_id" has the variant 0.
//
// Failures: none reported. A file that is missing or does not parse gives
// an empty database, whose every card has no class.
//
// CardDatabase lives only while a class is computed (SystemInfo::gpu_power).
// Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kvr {
class XMLNode;
}  // namespace kvr

class CardDatabase {
public:
    static constexpr int class_count = 3;

    struct Entry {
        std::uint32_t gpu_id = 0;
        std::string chip_name;
    };
    // Device id -> its entries in file order.
    using ClassMap = std::map<std::uint32_t, std::vector<Entry>>;

    void load(const std::string& path);
    // The entries under a document's root.
    void read(const kvr::XMLNode& root);

    // The first class (in class-number order) listing the device; -1 when
    // none does.
    int find_class(std::uint32_t device_id) const;
    const ClassMap& card_class(int number) const { return classes_[static_cast<std::size_t>(number)]; }

private:
    std::array<ClassMap, class_count> classes_;
};

// The database file of a PCI vendor; null for a maker the game does not know.
const char* card_database_file(std::uint32_t vendor_id);
