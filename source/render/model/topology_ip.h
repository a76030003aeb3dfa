// Index producers over topologies.
//
// TopologyIP hands the device the indices of a Topology (not owned). Its
// record is the u32 reference id of the topology (no name). Loaded from a
// file it adds one pending upload to its topology in finish_load and takes
// it back, once, when the device wrote its indices (release_source_data), so
// the topology frees its indices once every producer loaded over it has
// uploaded them. It reports the topology's kind and index_count; indices
// the topology no longer holds are written as 0.
//
// TopologyArchiveIP streams indices from a model file straight into the
// device while the file loads. Record (after the name and its zero byte):
// u32 primitive kind, u32 index count N, then N u16 indices; a count that
// does not fit the bytes left is refused before anything is read. The
// device reads the indices from the archive before the load goes on, and
// the archive is left after them. Without a device the producer keeps the
// indices until a device acquires it; once they went to the device it
// cannot write them again (a second acquire gets zeros) and cannot be
// saved.
//
// Both are storage kind 0 and are shared by clones. Main thread only. load
// and save throw std::runtime_error "[TopologyArchiveIP] ..." and the
// archive's errors; TopologyIP's save fails with UnkownReferenceError for a
// topology outside the saved archive.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "render/geometry_producer.h"
#include "script/class.h"

namespace kvr {

class TopologyIP : public Class<TopologyIP, IndexProducer> {
public:
    static constexpr std::uint32_t class_id = 0x03b634bd;

    explicit TopologyIP(Topology* topology = nullptr) : topology_(topology) {}
    TopologyIP(const TopologyIP&) = delete;
    TopologyIP& operator=(const TopologyIP&) = delete;

    void load(Archive& archive, ReferenceMap& references) override;
    void save(Archive& archive, ReferenceMap& references) const override;
    void finish_load() override;

    void index_layout(std::int32_t& primitive_kind, std::int32_t& index_count) override;
    // Indices first to first + count - 1 of the topology.
    void write_indices(std::uint16_t* destination, std::int32_t first, std::int32_t count) override;
    void release_source_data() override;

    Topology* mutable_topology() override { return topology_; }
    const Topology* topology() const override { return topology_; }

private:
    Topology* topology_;
    // The one pending upload finish_load added: given back once.
    bool claims_source_ = false;
};

class TopologyArchiveIP : public Class<TopologyArchiveIP, IndexProducer> {
public:
    static constexpr std::uint32_t class_id = 0x45367e67;

    TopologyArchiveIP() = default;
    TopologyArchiveIP(const TopologyArchiveIP&) = delete;
    TopologyArchiveIP& operator=(const TopologyArchiveIP&) = delete;

    void load(Archive& archive, ReferenceMap& references) override;
    void save(Archive& archive, ReferenceMap& references) const override;

    void index_layout(std::int32_t& primitive_kind, std::int32_t& index_count) override;
    // `first` is not used: the device writes all indices at once.
    void write_indices(std::uint16_t* destination, std::int32_t first, std::int32_t count) override;
    void release_source_data() override;

    // Null once the indices went to a device.
    const std::uint16_t* index_data() const { return index_data_.get(); }
    // What tools that build a model file give the producer; the same as a
    // load without a device.
    void set_indices(std::int32_t primitive_kind, const std::vector<std::uint16_t>& indices);

private:
    // Only while the load hands the producer to the device.
    Archive* archive_ = nullptr;
    std::uint32_t index_count_ = 0;
    std::int32_t primitive_kind_ = 0;
    std::unique_ptr<std::uint16_t[]> index_data_;
};

}  // namespace kvr
