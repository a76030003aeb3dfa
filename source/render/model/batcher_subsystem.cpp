#include "render/model/batcher_subsystem.h"

#include "application/context/context_settings.h"
#include "render/model/batcher_registry.h"

namespace kvr {

BatcherSubsystem::BatcherSubsystem(Subsystems&) {}

BatcherSubsystem::~BatcherSubsystem() = default;

void BatcherSubsystem::start(Stage stage) {
    if (stage != Stage::batcher_registry) return;
    const ContextSettings& context = ContextSettings::instance();
    context.names_nothing(context.instance_struct_config(), "BatcherRegistry",
                          "names no instance structs file; no instance struct is read");
    const std::string& file = context.instance_struct_config();
    bool made = false;
    context.load_optional(file, "BatcherRegistry", "no instance struct is read", [&] {
        make_registry(file);
        made = true;
    });
    if (!made) make_registry(std::string());
}

void BatcherSubsystem::stop(Stage stage) {
    if (stage == Stage::batcher_registry) registry_.reset();
}

void BatcherSubsystem::make_registry(const std::string& file) {
    registry_ = std::make_unique<atombatcher::BatcherRegistry>(file);
}

}  // namespace kvr
