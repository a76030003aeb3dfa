// Landscape effects: named changes of a landscape's images at run time,
// declared in the `effects` child of its `landscape` element.
//
// A `crate` effect (attributes "name", "heightmap" and "colormap", both
// image names of the landscape's `static_maps`) stamps its height image into
// the landscape's height map around a point and blends its colour image
// into the colour map, then makes the patches under the stamp upload their
// vertices again. Height stamp pixels hold a signed change around 127 in
// byte 0 (127: none), scaled by the effect's level; the landscape's byte 2
// is a floor below which no stamp lowers the ground, and byte 3 takes the
// stamp's byte 3. Colour stamp pixels blend bytes 0-2 with byte 3 as
// coverage. Stamps add up until the dynamic maps are reloaded. Height
// queries and physics read the same pixels, so they see a stamp at once.
//
// The parameters' manager holds the declarations; each landscape's manager
// holds clones that know the landscape (attach). Children without "name",
// repeated names (the first counts), crates without both images and other
// children are skipped; an effect whose images are missing when applied
// stamps nothing. Main thread only; nothing here throws but allocation.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "utility/math/math_types.h"
#include "utility/text/idstring.h"

namespace kvr {

class Landscape;
class LandscapeManager;
class XMLNode;

// Where an effect hits the landscape.
struct LandscapeEffectParameters {
    Vector3 position;
};

// What the effect that applies it knows; the z of its point is the
// stamp's strength as a height.
struct LandscapeEffectContext {
    Vector3 point;
};

class LandscapeEffectManager {
public:
    class Effect;
    class CrateEffect;

    LandscapeEffectManager();
    // Every effect cloned; the copy is attached to nothing.
    LandscapeEffectManager(const LandscapeEffectManager& other);
    LandscapeEffectManager& operator=(const LandscapeEffectManager&) = delete;
    ~LandscapeEffectManager();

    // Reads the `effects` element's children (see above); always true.
    bool load(const XMLNode& element);
    // The landscape and the manager whose maps the effects change.
    void attach(Landscape* landscape, LandscapeManager* manager);

    // Applies the effect of that name at the parameters' world position;
    // false (nothing changes) for a name that is not declared or a manager
    // that is attached to no landscape.
    bool apply(script::idstring name, const LandscapeEffectParameters& parameters,
               const LandscapeEffectContext& context);

    std::size_t size() const { return effects_.size(); }
    const Effect* find(script::idstring name) const;
    Landscape* landscape() const { return landscape_; }
    LandscapeManager* manager() const { return manager_; }

private:
    std::map<script::idstring, std::unique_ptr<Effect>> effects_;
    Landscape* landscape_ = nullptr;
    LandscapeManager* manager_ = nullptr;
};

class LandscapeEffectManager::Effect {
public:
    explicit Effect(LandscapeEffectManager* owner) : owner_(owner) {}
    Effect(const Effect&) = delete;
    Effect& operator=(const Effect&) = delete;
    virtual ~Effect() = default;

    virtual std::unique_ptr<Effect> clone(LandscapeEffectManager* owner) const = 0;
    virtual bool load(const XMLNode& element) = 0;
    // column and row: the heightmap pixel under the hit, fractions kept.
    virtual void apply(float column, float row, const LandscapeEffectContext& context) = 0;

protected:
    LandscapeEffectManager* owner_;
};

class LandscapeEffectManager::CrateEffect final : public Effect {
public:
    using Effect::Effect;

    std::unique_ptr<Effect> clone(LandscapeEffectManager* owner) const override;
    bool load(const XMLNode& element) override;
    void apply(float column, float row, const LandscapeEffectContext& context) override;

    script::idstring heightmap() const { return heightmap_; }
    script::idstring colormap() const { return colormap_; }

private:
    script::idstring colormap_;
    script::idstring heightmap_;
};

}  // namespace kvr
