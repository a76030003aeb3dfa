#include "render/model/batcher_registry.h"

#include <string>

#include "render/material.h"
#include "render/model/model_instance.h"
#include "render/render_device.h"
#include "render/render_system.h"
#include "script/interned_name.h"
#include "xml/data_mistakes.h"
#include "xml/xml_node.h"
#include "xml/xml_parser.h"
#include "xml/xml_read_check.h"

namespace kvr::atombatcher {

using script::idstring;
using script::interned;

BatcherRegistry::BatcherRegistry(const std::string& file) {
    ++generation_;
    if (file.empty()) return;
    XMLParser parser;
    if (!parser.load_file(file)) return;
    const XMLNode& root = parser.root;
    const XMLReadCheck check("BatcherRegistry");
    for (auto it = root.children_begin(XMLNode::element); it != root.children_end(); ++it) {
        const XMLNode& element = **it;
        if (element.name_id() != interned<"instance_struct">()) continue;
        const std::string* name = element.find_parameter(interned<"name">(), nullptr);
        if (name == nullptr) continue;
        const idstring id(*name);
        if (structs_.count(id) != 0) {
            // The first of a name stays.
            warn_data_value("BatcherRegistry", element, interned<"name">(),
                            "names an instance struct declared already; the first is kept");
            element.mark_tree_read();
            continue;
        }
        auto made = std::make_unique<InstanceParameters>();
        made->load(element);
        structs_.emplace(id, std::move(made));
    }
    check.report(root);
}

BatcherRegistry::~BatcherRegistry() {
    frame_queue_.clear();
    batchers_.clear();
    structs_.clear();
    ++generation_;
}

const InstanceParameters* BatcherRegistry::find_struct(idstring name) const {
    const auto found = structs_.find(name);
    return found != structs_.end() ? found->second.get() : nullptr;
}

void BatcherRegistry::add_model(ModelInstance& instance, idstring struct_name, idstring group_name) {
    const InstanceParameters* instance_struct = find_struct(struct_name);
    if (instance_struct == nullptr) return;
    std::vector<IndexedRenderAtom>& atoms = instance.mutable_atoms();
    if (atoms.empty()) return;
    const IndexedRenderAtom& first = atoms.front();
    RenderDevice* device = RenderSystem::current_device();
    GeometryAccessor* accessor = device != nullptr && !first.geometry.empty()
                                     ? device->geometry_accessor(first.geometry[0], first.indices)
                                     : nullptr;
    // Without the mesh's vertices on the processor there is nothing to
    // repeat: the instance draws as a plain model.
    if (accessor == nullptr) return;

    const std::vector<Material*>& materials = instance.material_list();
    std::vector<AtomBatcher*> chosen;
    chosen.reserve(atoms.size());
    for (std::size_t i = 0; i < atoms.size(); ++i) {
        const Material* material = i < materials.size() ? materials[i] : nullptr;
        const idstring material_name = material != nullptr ? material->name() : idstring();
        Key key;
        key.group = group_name.id();
        key.material = material_name.id();
        if (group_name.empty()) key.accessor = reinterpret_cast<std::uintptr_t>(accessor);
        std::unique_ptr<AtomBatcher>& batcher = batchers_[key];
        if (batcher == nullptr) {
            batcher = std::make_unique<AtomBatcher>(this, atoms[i], accessor, *instance_struct);
            const idstring owner = !group_name.empty() ? group_name : instance.name();
            batcher->name = idstring("AtomBatcher::" + owner.text() + "::" + material_name.text());
        }
        chosen.push_back(batcher.get());
    }
    instance.batchers = std::move(chosen);
    instance.batcher_generation = generation_;
}

void BatcherRegistry::queue_batcher(AtomBatcher* batcher) { frame_queue_.push_back(batcher); }

void BatcherRegistry::render_all(RenderDevice* device) {
    for (AtomBatcher* batcher : frame_queue_) batcher->render(device, current_pass);
    frame_queue_.clear();
}

void BatcherRegistry::clear_batches() {
    for (auto& [key, batcher] : batchers_) batcher->clear_batches();
    frame_queue_.clear();
}

void BatcherRegistry::reset() {
    frame_queue_.clear();
    batchers_.clear();
    ++generation_;
}

}  // namespace kvr::atombatcher
