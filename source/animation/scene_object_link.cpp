#include "animation/scene_object_link.h"

#include <memory>

#include "animation/animatable.h"
#include "script/library_helper.h"
#include "utility/objects/reference_map.h"

namespace kvr {

namespace {

class LinkPatcher : public ReferencePatcher {
public:
    explicit LinkPatcher(SceneObjectLink* link) : link_(link) {}
    bool patch(PersistentObject* object) override { return link_->set(kind_cast<Animatable>(object)); }

private:
    SceneObjectLink* link_;
};

}  // namespace

bool SceneObjectLink::set(Animatable* object) {
    // Scene nodes are script-visible too: the cast crosses to that chain.
    auto* const script_object = dynamic_cast<script::LibraryHelper*>(object);
    if (script_object == nullptr || object->scene_world_transform() == nullptr) {
        reset();
        return false;
    }
    handle_ = script::ScriptValue::from_object(script_object);
    object_ = object;
    return true;
}

void SceneObjectLink::reset() {
    object_ = nullptr;
    handle_ = script::ScriptValue();
}

void request_link(ReferenceMap& references, std::uint32_t id, SceneObjectLink& link) {
    if (id == 0) {
        link.reset();
        return;
    }
    references.request(id, std::make_unique<LinkPatcher>(&link));
}

}  // namespace kvr
