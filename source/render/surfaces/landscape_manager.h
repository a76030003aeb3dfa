// A landscape's manager: its own copy of the landscape's parameters, the
// height samplers that read its height map, and the script object through
// which scripts reload the landscape's images while the game runs
// ("<LandscapeManager>": "reload_static_maps", "reload_dynamic_maps").
//
// reload_dynamic_maps reads the height and colour maps again from their
// files (a generated "default" colour map stays), makes every patch upload
// its vertices again and fills the registered samplers (those that keep no
// data of their own) from the new height map, so drawing, height queries
// and physics follow. Landscapes that share the maps (made from one
// parameters object without unique_data) see the new pixels too; only this
// manager's landscape re-uploads its patches. A height map that no longer
// loads keeps the one in memory: the landscape never loses its heights.
// reload_static_maps reads the static maps again and touches nothing else.
//
// Samplers are not owned; one that is destroyed leaves the list, and the
// manager's destruction unregisters those still listed. Main thread only;
// nothing here throws but allocation.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "render/surfaces/landscape_parameters.h"
#include "script/class.h"

namespace kvr {

class Landscape;
struct LandscapeSampler;

class LandscapeManager : public Class<LandscapeManager, script::LibraryHelper>, public LandscapeParameters {
public:
    static constexpr std::uint32_t class_id = 0x1990421d;
    static constexpr std::string_view script_name = "LandscapeManager";
    static void register_members(script::MemberSet& set);

    LandscapeManager(Landscape& landscape, const LandscapeParameters& parameters);
    LandscapeManager(const LandscapeManager&) = delete;
    LandscapeManager& operator=(const LandscapeManager&) = delete;
    ~LandscapeManager() override;

    // keeps_own_data 0: filled now and after every reload. Answers the
    // number of samplers registered.
    std::int32_t register_sampler(LandscapeSampler* sampler, std::int32_t keeps_own_data);
    // Called by a sampler that goes.
    void unregister_sampler(LandscapeSampler* sampler);
    // The sampler's fields from the current height map.
    void fill_sampler(LandscapeSampler& sampler) const;

    void reload_static_maps();
    void reload_dynamic_maps();

    Landscape& landscape() const { return landscape_; }
    const std::vector<std::pair<LandscapeSampler*, std::int32_t>>& samplers() const { return samplers_; }

private:
    Landscape& landscape_;
    std::vector<std::pair<LandscapeSampler*, std::int32_t>> samplers_;
};

}  // namespace kvr
