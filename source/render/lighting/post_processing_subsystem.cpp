#include "render/lighting/post_processing_subsystem.h"

#include "application/context/context_settings.h"
#include "render/d3d9/graphics_subsystem.h"
#include "render/lighting/post_processor.h"
#include "script/subsystems.h"
#include "utility/files/virtual_file_system.h"

namespace kvr {

PostProcessingSubsystem::~PostProcessingSubsystem() = default;

void PostProcessingSubsystem::start(Stage stage) {
    if (stage != Stage::layers) return;
    auto* graphics = subsystems_.find<GraphicsSubsystem>();
    RenderLayerSetup* layers = graphics != nullptr ? graphics->layer_setup() : nullptr;
    if (layers == nullptr || !VirtualFileSystem::exists()) return;
    const ContextSettings& context = ContextSettings::instance();
    const std::string& file = context.post_processor();
    // A data folder without post-processing draws without; so does one whose file is refused.
    if (file.empty() || VirtualFileSystem::open_file(file, "r").store() == nullptr) return;
    context.load_optional(file, "PostProcessor", "the game draws without post-processing", [&] {
        post_processors_.push_back(std::make_unique<tg::PostProcessor>(file, layers));
    });
}

void PostProcessingSubsystem::stop(Stage stage) {
    if (stage == Stage::layers) post_processors_.clear();
}

}  // namespace kvr
