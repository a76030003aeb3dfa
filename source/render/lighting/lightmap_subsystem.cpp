#include "render/lighting/lightmap_subsystem.h"

#include "application/context/context_settings.h"
#include "render/d3d9/graphics_subsystem.h"
#include "render/lighting/lightmap_manager.h"
#include "render/lighting/radiosity_generator.h"
#include "script/global_libraries.h"
#include "script/interned_name.h"
#include "script/subsystems.h"

namespace kvr {

namespace {

// The subsystem whose generator the scenes' drawing reaches.
LightmapSubsystem* running = nullptr;

}  // namespace

LightmapSubsystem::~LightmapSubsystem() { release(); }

void LightmapSubsystem::draw_debug_view(RenderDevice* device) {
    if (running != nullptr && running->generator_) running->generator_->render_debug_view(device);
}

void LightmapSubsystem::start(Stage stage) {
    if (stage != Stage::lightmaps) return;
    const auto* graphics = subsystems_.find<GraphicsSubsystem>();
    const script::idstring mode = ContextSettings::instance().mode();
    const bool distributed =
        mode == script::interned<"lightmap_slave">() || mode == script::interned<"lightmap_server">();
    generator_ =
        std::make_unique<RadiosityGenerator>(graphics != nullptr ? graphics->device() : nullptr, distributed);
    manager_ = std::make_unique<LightmapManager>(*generator_);
    subsystems_.libraries().offer("RadiosityGenerator", *generator_);
    subsystems_.libraries().offer("LightmapManager", *manager_);
    running = this;
}

void LightmapSubsystem::stop(Stage stage) {
    if (stage == Stage::lightmaps) release();
}

void LightmapSubsystem::step(Phase phase, Frame&) {
    if (phase != Phase::unload_lightmaps || !manager_) return;
    manager_->hard_reset();
    // The generator's records point at the leaving level's models.
    generator_->hard_reset();
}

void LightmapSubsystem::release() {
    if (running == this) running = nullptr;
    manager_.reset();
    generator_.reset();
}

}  // namespace kvr
