// The lightmap manager: the script library "LightmapManager", the registry
// of the models that carry lightmaps.
//
// Every registered model gets one record, and the record's parameter
// source on every render group of the model: its shaders read
// "lightmap_texture", "lightmap_scale" and "lightmap_offset" from it (null
// and zero until the record has a texture). A record takes its texture from
// the radiosity generator (allocate_lightmaps, for baking) or from the
// folder of saved lightmaps (load, append_load; an atlas sub-texture brings
// its placement). There is no lookup by model: registering a model twice
// makes two records.
//
// Saving writes one TGA image a textured record, named "<index>_<model>",
// and "lightmap_positions.xml" (lightmap_files.cpp).
//
// Ownership: the manager owns its records, the search path and the
// texture scope of the last load (and so the textures that scope made);
// the generator's textures stay the generator's. Main thread only.
// Failures: the file system's errors of save and load propagate; bad
// script arguments are ignored (see each member).
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "render/custom_sp.h"
#include "script/class.h"
#include "script/script_value.h"
#include "utility/math/math_types.h"
#include "utility/text/idstring.h"

namespace kvr {

class Model;
class RadiosityGenerator;
class SearchPath;
class Texture;
class TextureScope;

class LightmapManager final : public Class<LightmapManager, script::LibraryHelper> {
public:
    static constexpr std::uint32_t class_id = 0x3b0e5a71;
    static constexpr std::string_view script_name = "LightmapManager";
    // The members of lightmap_manager_members.cpp.
    static void register_members(script::MemberSet& set);

    struct Lightmap {
        class CustomSP final : public StaticCustomSPSet<CustomSP> {
        public:
            explicit CustomSP(const Lightmap& owner) : record(owner) {}
            static void declare_variables(CustomSPTable& table);
            const Vector3& vector_value(script::idstring name) override;
            Texture* texture_value(script::idstring name) override;

        private:
            const Lightmap& record;
            Vector3 answer;
        };

        Vector2 uv_scale{0.0f, 0.0f};
        Vector2 uv_offset{0.0f, 0.0f};
        Texture* texture = nullptr;
        script::ScriptValue model;
        float width = 0.0f;
        float height = 0.0f;
        float emission = 0.0f;
        float reflectance = 0.0f;
        std::int32_t uv_set = 0;
        bool alpha_masked = false;
        script::idstring model_name;
        std::int32_t index = 0;
        bool restricted = false;
        script::idstring excluded_models;
        script::idstring included_models;
        CustomSP shader_parameters{*this};

        // The model the record's value still refers to, or null.
        Model* live_model() const;
        // "<index>_<model>".
        std::string name() const;
    };

    // Twice this a side when super-sampling: 256 MiB of gathered light.
    static constexpr float max_lightmap_side = 2048.0f;
    // Texture coordinate sets a vertex may hold.
    static constexpr std::int32_t uv_sets = 8;

    explicit LightmapManager(RadiosityGenerator& generator);
    ~LightmapManager() override;

    // Eight arguments (index, model, uv_set, width, height, reflectance,
    // emission, alpha_masked), or eleven (then restricted, excluded and
    // included names). Nothing happens when the second is not a model or
    // the count is neither. A side outside 0 to max_lightmap_side texels, a
    // uv set outside -1 to uv_sets - 1 or an index that is not a number
    // throws "[LightmapManager] ..." (or the script's error) and registers
    // nothing.
    void add_model(const script::ArgumentList& arguments);
    // A model, its emission and optionally a render template's name; fewer
    // than two arguments or no model: nothing.
    void add_underlay_model(const script::ArgumentList& arguments);
    // Resets the generator and gives each record, in order, a texture of
    // its own; false at the first record the generator declines (the later
    // ones then have none).
    bool allocate_lightmaps(bool setup);
    // Writes the images (dilated `passes` times) and the positions file
    // into the folder (lightmap_files.cpp). The archive's errors propagate;
    // files written before stay.
    void save(script::idstring folder, std::int32_t passes);
    // Drops the previous load and loads every record's texture from the
    // folder; a record whose image is missing stays without one.
    void load(script::idstring folder);
    // Loads the records that have no texture, through the last load's
    // scope (a new one over the folder when there is none).
    void append_load(script::idstring folder);
    // Every record and its parameter source on the model, gone.
    void hard_reset();
    // Drops the loaded textures; records keep their scale and offset.
    void reset();

    const std::vector<std::unique_ptr<Lightmap>>& lightmaps() const { return lightmaps_; }
    const SearchPath* search_path() const { return search_path_.get(); }

private:
    void load_missing();

    RadiosityGenerator& radiosity_generator_;
    std::vector<std::unique_ptr<Lightmap>> lightmaps_;
    std::unique_ptr<SearchPath> search_path_;
    std::unique_ptr<TextureScope> texture_scope_;
};

}  // namespace kvr
