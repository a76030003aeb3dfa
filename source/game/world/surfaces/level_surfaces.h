// The level's landscapes and water surfaces, a level part of the World
// (game/world/level_part.h). A `landscape` with "name" is drawn through the
// World's default group, named in its scene, and collides as a fixed
// height-field body among the level's bodies; a `water_surface` with
// "name" is animated with the scene's objects (the first of a name is the
// one scripts find by it; one without "name" is left out). An element the surfaces
// refuse is left out with a warning; a water surface whose default state
// does not exist ends the load (ErrorWithCStack "[WaterSurface] Failed
// setting new water state! ...").
//
// Moments: a reset returns every water surface to its default state; once
// the units and the level-unloaded handlers are gone (the decal surfaces
// read the landscapes) the landscapes go with their bodies and the water
// returns to its default; the level's unload deletes the water surfaces,
// which hold the level's models. Its order puts it after every other part
// (the water returned to its default last, as the level's last word).
//
// The subsystem (stage world) joins a part to the World and takes it out,
// with what it put there, when it stops. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include "game/world/level_part.h"
#include "script/subsystem.h"
#include "utility/text/idstring.h"

namespace kvr {

class Body;
class Landscape;
class LandscapeParameters;
class Subsystems;
class WaterSurface;
class XMLNode;

class LevelSurfaces final : public LevelPart {
public:
    // After the parts of the effects libraries: see above.
    static constexpr std::int32_t part_order = 190;

    LevelSurfaces();
    ~LevelSurfaces() override;
    LevelSurfaces(const LevelSurfaces&) = delete;
    LevelSurfaces& operator=(const LevelSurfaces&) = delete;

    // The part joined to that World, or null.
    static LevelSurfaces* of(const World& world);

    // Joins the World; a part joins one World at a time.
    void join(World& world);
    // Takes out of the World, if it is still the one it joined, what the
    // part put there, then the part itself.
    void leave();

    void load_landscape(const XMLNode& element);
    void load_water_surface(const XMLNode& element);
    // The water surface of that name, or null.
    WaterSurface* water_surface(script::idstring name) const;
    // The names water_surface finds.
    std::vector<std::string_view> water_surface_names() const;
    // In loading order.
    std::vector<Landscape*> landscapes() const;

    void level_reset(World& world) override;
    void units_cleared(World& world) override;
    void level_unloaded(World& world) override;

private:
    struct LevelLandscape;

    void clear_landscapes();
    void reset_water();
    void clear_water();

    World* world_ = nullptr;
    std::vector<std::unique_ptr<LevelLandscape>> landscapes_;
    std::map<script::idstring, std::unique_ptr<WaterSurface>> water_surfaces_;
    // Later surfaces of a name already taken: animated, found by no name.
    std::vector<std::unique_ptr<WaterSurface>> unnamed_water_;
};

class LevelSurfacesSubsystem final : public Subsystem {
public:
    explicit LevelSurfacesSubsystem(Subsystems& subsystems);
    ~LevelSurfacesSubsystem() override;

    void start(Stage stage) override;
    void stop(Stage stage) override;

    LevelSurfaces& part() { return part_; }

private:
    LevelSurfaces part_;
};

}  // namespace kvr
