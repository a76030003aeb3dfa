#include "render/render_layer_setup.h"

#include <set>

#include "render/texture.h"
#include "utility/files/path.h"
#include "xml/xml_file_reader.h"
#include "xml/xml_node.h"
#include "xml/xml_parser.h"
#include "xml/xml_read_check.h"

namespace kvr {

namespace {

using script::idstring;

const idstring tag_render_layers("render_layers");
const idstring tag_render_target("render_target");
const idstring tag_layer("layer");
const idstring attribute_id("id");
const idstring attribute_sort("sort");
const idstring attribute_targets("targets");
const idstring attribute_depth_target("depth_target");
const idstring attribute_clear("clear");
const idstring attribute_format("format");
const idstring attribute_width("width");
const idstring attribute_height("height");

constexpr XMLFileReader layer_setup_reader("RenderLayerSetup");

LayerSortMode read_sort_mode(const XMLNode& element) {
    const std::string* text = element.find_parameter(attribute_sort, nullptr);
    if (text == nullptr || *text == "none") return LayerSortMode::none;
    if (*text == "front_to_back") return LayerSortMode::front_to_back;
    if (*text == "back_to_front") return LayerSortMode::back_to_front;
    if (*text == "by_template") return LayerSortMode::by_template;
    layer_setup_reader.fail(element.location_text() + ": unknown sort mode \"" + *text + "\"");
}

}  // namespace

RenderLayerFile parse_render_layers(const XMLNode& root, const std::string& file) {
    layer_setup_reader.expect_root(root, tag_render_layers, file, "render layers");
    RenderLayerFile parsed;
    std::set<idstring> target_names = {idstring(RenderLayerSetup::back_buffer_name),
                                       idstring(RenderLayerSetup::depth_buffer_name),
                                       idstring(RenderLayerSetup::back_buffer_copy_name)};
    std::set<idstring> layer_names;
    std::set<std::int32_t> layer_ids;
    // Targets first, so that a layer may name a target declared after it.
    for (auto it = root.children_begin(XMLNode::element); it != root.children_end(); ++it) {
        const XMLNode& element = **it;
        if (element.name_id() != tag_render_target) continue;
        RenderLayerFile::Target target;
        target.name = layer_setup_reader.required_name(element, "render target");
        if (!target_names.insert(target.name).second)
            layer_setup_reader.fail(element.location_text() + ": render target " + target.name.text() + " is defined twice");
        target.format = layer_setup_reader.number(element, attribute_format, 0, format_undetermined, format_a8r8g8b8, false);
        target.width = layer_setup_reader.number(element, attribute_width, 1, RenderLayerSetup::max_target_size, 0, true);
        target.height = layer_setup_reader.number(element, attribute_height, 1, RenderLayerSetup::max_target_size, 0, true);
        parsed.targets.push_back(target);
    }
    for (auto it = root.children_begin(XMLNode::element); it != root.children_end(); ++it) {
        const XMLNode& element = **it;
        if (element.name_id() != tag_layer) continue;
        RenderLayer layer;
        layer.name = layer_setup_reader.required_name(element, "layer");
        if (!layer_names.insert(layer.name).second)
            layer_setup_reader.fail(element.location_text() + ": layer " + layer.name.text() + " is defined twice");
        layer.id = layer_setup_reader.number(element, attribute_id, 0, 1023, 0, true);
        if (!layer_ids.insert(layer.id).second)
            layer_setup_reader.fail(element.location_text() + ": layer id " + std::to_string(layer.id) + " is used twice");
        layer.sort_mode = read_sort_mode(element);
        if (const std::string* clear = element.find_parameter(attribute_clear, nullptr))
            layer.clear_flags = parse_clear_flags(*clear);
        auto known_target = [&](const std::string& name) {
            if (target_names.count(idstring(name)) == 0)
                layer_setup_reader.fail(element.location_text() + ": layer " + layer.name.text() + " names the unknown render target " +
                     name);
            return idstring(name);
        };
        if (const std::string* names = element.find_parameter(attribute_targets, nullptr)) {
            std::vector<std::string> words;
            split_string(words, *names, " ", false);
            if (words.size() > static_cast<std::size_t>(RenderLayer::max_targets))
                layer_setup_reader.fail(element.location_text() + ": layer " + layer.name.text() + " names more than 4 targets");
            for (std::size_t slot = 0; slot < words.size(); ++slot) layer.targets[slot] = known_target(words[slot]);
        }
        if (const std::string* depth = element.find_parameter(attribute_depth_target, nullptr))
            layer.depth_target = known_target(*depth);
        parsed.layers.push_back(std::move(layer));
    }
    return parsed;
}

RenderLayerSetup::RenderLayerSetup(RenderDevice* device) : device_(device) {}

RenderLayerSetup::~RenderLayerSetup() { drop_targets(); }

void RenderLayerSetup::drop_targets() {
    if (targets_.empty()) return;
    if (device_ != nullptr) {
        // The device must not keep pointers to targets that go now.
        auto ours = [&](const SimpleRenderTarget* target) {
            for (const auto& own : targets_) {
                if (own.get() == target) return true;
            }
            return false;
        };
        RenderTargetMap remaining;
        for (const auto& [name, target] : device_->render_targets()) {
            if (!ours(target)) remaining.emplace(name, target);
        }
        device_->set_render_targets(remaining);
        for (const auto& target : targets_) device_->release_texture(target.get());
    }
    targets_.clear();
}

void RenderLayerSetup::load(const std::string& file) {
    XMLParser parser;
    layer_setup_reader.load(parser, file, "render layers ");
    const XMLReadCheck check("RenderLayerSetup");
    RenderLayerFile parsed = parse_render_layers(parser.root, file);
    check.report(parser.root);

    drop_targets();
    for (const RenderLayerFile::Target& target : parsed.targets) {
        targets_.push_back(std::make_unique<SimpleRenderTarget>(target.name, target.format, target.width, target.height));
        if (device_ != nullptr) device_->acquire_texture(targets_.back().get());
    }
    layers_ = parsed.layers.empty() ? default_render_layers() : std::move(parsed.layers);
    if (device_ == nullptr) return;
    device_->reset_render_layers();
    device_->set_render_layers(layers_);
    RenderTargetMap table;
    add_device_targets(table);
    device_->set_render_targets(table);
}

void RenderLayerSetup::add_device_targets(RenderTargetMap& targets) const {
    if (device_ != nullptr) {
        const std::pair<const char*, Texture*> surfaces[] = {
            {back_buffer_name, device_->back_buffer_texture()},
            {depth_buffer_name, device_->depth_stencil_texture()},
            {back_buffer_copy_name, device_->back_buffer_copy_texture()},
        };
        for (const auto& [name, surface] : surfaces) {
            targets[idstring(name)] = surface != nullptr ? surface->as_render_target() : nullptr;
        }
    }
    for (const auto& target : targets_) targets[target->name] = target.get();
}

SimpleRenderTarget* RenderLayerSetup::find_target(idstring name) const {
    for (const auto& target : targets_) {
        if (target->name == name) return target.get();
    }
    return nullptr;
}

PostProcessingEffect* PostProcessorTable::find(script::idstring name) const {
    const auto found = entries_.find(name);
    return found != entries_.end() ? found->second : nullptr;
}

void PostProcessorTable::remove(const PostProcessingEffect* effect) {
    std::erase_if(entries_, [effect](const auto& entry) { return entry.second == effect; });
}

bool RenderLayerSetup::add_layer_callback(script::idstring layer, RenderLayerCallback* callback) {
    if (layers_.empty()) layers_ = default_render_layers();
    RenderLayer* chosen = layer.empty() ? &layers_.back() : nullptr;
    for (RenderLayer& candidate : layers_) {
        if (candidate.name == layer) chosen = &candidate;
    }
    if (chosen == nullptr) return false;
    chosen->callbacks.push_back(callback);
    if (device_ != nullptr) device_->set_render_layers(layers_);
    return true;
}

void RenderLayerSetup::remove_layer_callback(RenderLayerCallback* callback) {
    for (RenderLayer& layer : layers_) std::erase(layer.callbacks, callback);
    if (device_ != nullptr) device_->set_render_layers(layers_);
}

}  // namespace kvr
