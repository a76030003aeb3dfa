// The lightmap subsystem: at the lightmaps stage, after the graphics
// subsystem made the device, the radiosity generator (with that device)
// and then the lightmap manager (handed the generator), offered to the
// scripts as "RadiosityGenerator" and "LightmapManager". A level load's
// unload_lightmaps phase hard-resets the manager and the generator; stopping the stage
// deletes both, the manager first. While its stage runs, every scene draws
// the generator's debug view after its GUI when the view is active. Main
// thread only.
#pragma once

#include <memory>

#include "script/subsystem.h"

namespace kvr {

class LightmapManager;
class RadiosityGenerator;
class RenderDevice;
class Subsystems;

class LightmapSubsystem final : public Subsystem {
public:
    explicit LightmapSubsystem(Subsystems& subsystems) : subsystems_(subsystems) {}
    ~LightmapSubsystem() override;

    void start(Stage stage) override;
    void stop(Stage stage) override;
    void step(Phase phase, Frame& frame) override;

    // Null before the stage and after its stop.
    RadiosityGenerator* generator() const { return generator_.get(); }
    LightmapManager* manager() const { return manager_.get(); }

    // The running subsystem's debug view into the device (a scene's
    // drawing after its GUI); nothing without one.
    static void draw_debug_view(RenderDevice* device);

private:
    void release();

    Subsystems& subsystems_;
    std::unique_ptr<RadiosityGenerator> generator_;
    std::unique_ptr<LightmapManager> manager_;
};

}  // namespace kvr
