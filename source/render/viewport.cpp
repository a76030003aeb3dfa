#include "render/viewport.h"

#include <algorithm>
#include <array>

#include "render/render_device.h"
#include "render/rendering_environment.h"

namespace kvr {

namespace {

// Puts the rendering environment back however the drawing ends.
class EnvironmentGuard {
public:
    EnvironmentGuard() : environment_(RenderingEnvironment::instance()) {
        if (environment_ != nullptr) saved_ = environment_->save();
    }
    EnvironmentGuard(const EnvironmentGuard&) = delete;
    EnvironmentGuard& operator=(const EnvironmentGuard&) = delete;
    ~EnvironmentGuard() {
        if (environment_ != nullptr) environment_->restore(saved_);
    }
    RenderingEnvironment* environment() const { return environment_; }

private:
    RenderingEnvironment* environment_;
    RenderingState saved_;
};

// Marks a viewport drawing and counts it among those drawing now, until
// the drawing ends, also by an exception.
class RenderingFlag {
public:
    RenderingFlag(bool& flag, std::int32_t& depth) : flag_(flag), depth_(depth) {
        flag_ = true;
        ++depth_;
    }
    RenderingFlag(const RenderingFlag&) = delete;
    RenderingFlag& operator=(const RenderingFlag&) = delete;
    ~RenderingFlag() {
        flag_ = false;
        --depth_;
    }

private:
    bool& flag_;
    std::int32_t& depth_;
};

}  // namespace

void ViewPort::set_parent(ViewPort* parent) {
    parent_ = parent;
    std::vector<Renderable*>().swap(renderables_);
}

ViewPort* ViewPort::root() {
    std::vector<ViewPort*> seen{this};
    ViewPort* current = this;
    while (current->parent_ != nullptr) {
        ViewPort* const next = current->parent_;
        if (std::find(seen.begin(), seen.end(), next) != seen.end()) break;
        seen.push_back(next);
        current = next;
    }
    return current;
}

void ViewPort::render(RenderDevice* device) {
    if (!can_draw()) return;
    const RenderingFlag rendering(rendering_, drawing_depth_);

    // A child's render replaces lists (its own and, through the root, maybe
    // ours), so walk a copy.
    const std::vector<Renderable*> entries = renderables_;
    for (Renderable* entry : entries) {
        if (entry == nullptr || entry == this || !entry->is_kind_of(ViewPort::class_id)) continue;
        auto* const child = static_cast<ViewPort*>(entry);
        if (!child->can_draw()) continue;
        child->set_parent(this);
        const std::vector<Renderable*> root_list = root()->renderables_;
        for (Renderable* shared : root_list) child->add_renderable(shared);
        child->render(device);
    }

    const EnvironmentGuard guard;
    if (RenderingEnvironment* const environment = guard.environment()) {
        environment->camera = camera();
        environment->set_viewport(this);
    }
    for (Renderable* entry : entries) {
        if (entry == nullptr || entry->is_kind_of(ViewPort::class_id)) continue;
        entry->render(device);
    }
}

void SimpleViewPort::render(RenderDevice* device) {
    if (!can_draw()) return;
    const std::array<float, 4> current =
        device != nullptr ? device->viewport_or_whole() : std::array<float, 4>{0.0f, 0.0f, 1.0f, 1.0f};
    struct Restore {
        RenderDevice* device;
        const std::array<float, 4>& rect;
        ~Restore() {
            if (device != nullptr) device->set_viewport(rect[0], rect[1], rect[2], rect[3]);
        }
    };
    if (device != nullptr) {
        device->set_viewport(current[0] + current[2] * x, current[1] + current[3] * y, current[2] * width,
                             current[3] * height);
    }
    const Restore restore{device, current};
    ViewPort::render(device);
}

}  // namespace kvr
