#include "render/lighting/post_processor.h"

#include <string_view>
#include <vector>

#include "render/render_layer.h"
#include "render/render_layer_setup.h"
#include "render/rendering_environment.h"
#include "render/texture.h"
#include "script/interned_name.h"
#include "utility/system/error.h"
#include "utility/text/near_name.h"
#include "xml/data_mistakes.h"
#include "xml/xml_node.h"
#include "xml/xml_parser.h"
#include "xml/xml_read_check.h"

namespace tg {

using kvr::script::interned;

PostProcessor::PostProcessor(std::string file, kvr::RenderLayerSetup* layers) : file_(std::move(file)), layers_(layers) {
    idstring effect;
    generator_ = read(name_, layer_, effect);
    if (layers_ != nullptr) {
        layers_->post_processors().add(name_, this);
        if (!layers_->add_layer_callback(layer_, this)) {
            layers_->post_processors().remove(this);
            throw kvr::ErrorWithCStack("[PostProcessor] " + file_ + ": there is no render layer " + layer_.text());
        }
    }
    if (!effect.empty()) set_effect(effect);
}

PostProcessor::~PostProcessor() {
    if (layers_ != nullptr) {
        layers_->remove_layer_callback(this);
        layers_->post_processors().remove(this);
    }
}

std::unique_ptr<TextureGenerator> PostProcessor::read(idstring& name, idstring& layer, idstring& effect) const {
    kvr::XMLParser parser;
    if (!parser.load_file(file_)) throw kvr::ErrorWithCStack("[PostProcessor] " + file_ + ": cannot be read");
    if (parser.root.name_id() != interned<"post_processor">()) {
        throw kvr::ErrorWithCStack("[PostProcessor] " + file_ + "(" + std::to_string(parser.root.line()) +
                                   "): the root is <" + parser.root.name() + ">, not <post_processor>");
    }
    const kvr::XMLReadCheck check("PostProcessor");
    name = interned<"default">();
    parser.root.read_id(name, interned<"name">());
    parser.root.read_id(layer, interned<"layer">());
    if (layers_ != nullptr && !layer.empty() && !layers_->layers().empty()) {
        std::vector<std::string_view> names;
        bool found = false;
        for (const kvr::RenderLayer& candidate : layers_->layers()) {
            names.push_back(candidate.name.text());
            found = found || candidate.name == layer;
        }
        if (!found) {
            throw kvr::ErrorWithCStack("[PostProcessor] " +
                                       kvr::data_value_place(parser.root, interned<"layer">()).text() +
                                       " names no render layer" + kvr::did_you_mean(layer.text(), names));
        }
    }
    parser.root.read_id(effect, interned<"effect">());
    auto generator = TextureGenerator::create(layers_);
    generator->load(parser.root);
    check.report(parser.root);
    return generator;
}

kvr::script::LibraryHelper* PostProcessor::set_effect(idstring effect) {
    TextureEffectInstanceInterface* made = generator_->create_effect_instance(effect, nullptr);
    if (made == nullptr) return nullptr;
    if (current_ != nullptr) generator_->destroy_effect_instance(current_);
    current_ = made;
    effect_name_ = effect;
    return made;
}

void PostProcessor::reload() {
    idstring name;
    idstring layer;
    idstring effect;
    std::unique_ptr<TextureGenerator> fresh = read(name, layer, effect);
    current_ = nullptr;
    generator_ = std::move(fresh);
    const idstring kept = effect_name_;
    effect_name_ = idstring();
    if (!kept.empty()) set_effect(kept);
}

void PostProcessor::after_layer(kvr::RenderDevice& device, const kvr::RenderLayer& /*layer*/) {
    if (!active || current_ == nullptr) return;
    const kvr::RenderingEnvironment* environment = kvr::RenderingEnvironment::instance();
    kvr::SimpleRenderTarget* target = environment != nullptr ? environment->render_target : nullptr;
    current_->setup.default_source = target;
    current_->setup.default_destination = target;
    TextureEffectInstanceInterface* const handles[] = {current_};
    generator_->render(&device, handles);
    current_->setup.default_source = nullptr;
    current_->setup.default_destination = nullptr;
}

}  // namespace tg
