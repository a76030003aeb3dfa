// Post processors: one texture generator per post-processing file, whose
// current effect instance is drawn after a render layer.
//
// The file (docs/post_processing.md) has the root `post_processor` with
// the attributes `name` (the post processor's name in the layer set-up's
// table, "default" when absent), `layer` (the render layer after which it
// draws; the last layer when absent) and `effect` (the effect made at
// start). Scripts replace the effect (Application.set_post_processor_effect)
// and the scene configuration switches the processor on and off around
// the viewports it names (`active`).
//
// While it draws, the instance's default source and destination are the
// rendering environment's current target, and null again afterwards.
//
// Ownership: a processor enters itself in the layer set-up's table and
// callbacks and leaves them when destroyed; the set-up must outlive it.
// Main thread only. Failures: the constructor and reload throw
// ErrorWithCStack "[PostProcessor] <file>: ..." for a file that cannot be
// read or whose root is not `post_processor`, and the material reader's
// errors.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "render/lighting/texture_generator.h"
#include "render/render_layer_setup.h"

namespace tg {

class PostProcessor final : public kvr::PostProcessingEffect, public kvr::RenderLayerCallback {
public:
    PostProcessor(std::string file, kvr::RenderLayerSetup* layers);
    ~PostProcessor() override;

    kvr::script::LibraryHelper* set_effect(idstring effect) override;
    kvr::script::LibraryHelper* effect() const override { return current_; }
    idstring effect_name() const override { return effect_name_; }
    std::vector<std::string_view> effect_names() const override { return generator_->effect_names(); }
    void reload() override;

    void after_layer(kvr::RenderDevice& device, const kvr::RenderLayer& layer) override;

    idstring name() const { return name_; }
    idstring layer() const { return layer_; }
    const std::string& file() const { return file_; }
    TextureGenerator& generator() { return *generator_; }

private:
    // The file read into a new generator; throws before changing anything.
    std::unique_ptr<TextureGenerator> read(idstring& name, idstring& layer, idstring& effect) const;

    std::string file_;
    kvr::RenderLayerSetup* layers_;
    std::unique_ptr<TextureGenerator> generator_;
    TextureEffectInstanceInterface* current_ = nullptr;
    idstring effect_name_;
    idstring name_;
    idstring layer_;
};

}  // namespace tg
