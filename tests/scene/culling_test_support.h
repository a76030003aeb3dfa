// Shared pieces of the culling tests: boxed scene nodes that note when
// they are drawn, stand-in kinds for the models and level-of-detail objects
// of the layers above, and a camera at the origin looking down -z.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "render/rendering_environment.h"
#include "scene/camera.h"
#include "scene/culling_manager.h"
#include "scene/renderable_object_3d.h"
#include "scene/scene_test_support.h"

namespace kvr::test {

// A node with a box of half size `half` around its origin and a sphere of
// `radius` (the box's own when negative).
class Crate : public RenderableObject3D {
public:
    explicit Crate(const char* tag, Vector3 at = {0, 0, -500}, float half = 10.0f, float radius = -1.0f)
        : name_text(tag) {
        volume.min = {-half, -half, -half};
        volume.max = {half, half, half};
        volume.radius = radius >= 0.0f ? radius : half * 1.7320508f;
        volume.flags = BoundingVolume::box_valid | BoundingVolume::sphere_valid;
        move_to(at);
    }
    void move_to(Vector3 at) {
        set_local_position(at);
        apply_animation();
    }
    const BoundingVolume& bounding_volume() const override { return volume; }
    void render(RenderDevice* /*device*/) override { ++draws; }

    BoundingVolume volume;
    std::string name_text;
    int draws = 0;
};

// A bare renderable (no scene node): drawn unbounded.
class Overlay : public Renderable {
public:
    void render(RenderDevice* /*device*/) override { ++draws; }
    int draws = 0;
};

// Stand-ins for models and level-of-detail objects, installed while the
// object lives.
class TestKinds : public culling_manager::DrawableKinds {
public:
    struct Entry {
        Kind kind = Kind::other;
        bool shadows = false;
        bool opacity = false;
        Renderable* level = nullptr;
        bool skip_view_test = false;
        bool last_keep = false;
    };

    Kind kind_of(const Renderable& member) const override { return find(member).kind; }
    bool casts_shadows(const Renderable& member) const override { return find(member).shadows; }
    bool has_opacity(const Renderable& member) const override { return find(member).opacity; }
    void skip_view_test(Renderable& member) const override { entries[&member].skip_view_test = true; }
    Renderable* current_lod(Renderable& member, bool keep) const override {
        Entry& entry = entries[&member];
        entry.last_keep = keep;
        return entry.level;
    }

    Entry& operator[](const Renderable* member) { return entries[member]; }

    mutable std::map<const Renderable*, Entry> entries;

private:
    const Entry& find(const Renderable& member) const {
        static const Entry none;
        const auto found = entries.find(&member);
        return found != entries.end() ? found->second : none;
    }
};

class InstalledKinds {
public:
    InstalledKinds() : kept_(culling_manager::culling_handlers()) {
        culling_manager::culling_handlers().drawables = kinds;
    }
    InstalledKinds(const InstalledKinds&) = delete;
    InstalledKinds& operator=(const InstalledKinds&) = delete;
    ~InstalledKinds() { culling_manager::culling_handlers() = kept_; }

    std::shared_ptr<TestKinds> kinds = std::make_shared<TestKinds>();

private:
    culling_manager::CullingHandlers kept_;
};

// The names of the crates among the renderables, in order; "?" for others.
inline std::vector<std::string> names(const std::vector<Renderable*>& renderables) {
    std::vector<std::string> out;
    for (Renderable* r : renderables) {
        const auto* crate = dynamic_cast<const Crate*>(r);
        out.push_back(crate != nullptr ? crate->name_text : "?");
    }
    return out;
}

// A camera at the origin looking down -z, near 10, far 10000, and an
// environment whose viewport is of the default kind.
struct CullingView {
    CullingView() {
        camera.set_far_range(10000.0f);
        camera.apply_animation();
        environment.camera = &camera;
        environment.viewport = &viewports.default_view;
    }

    TestViewports viewports;
    RenderingEnvironment environment;
    Camera camera;
};

}  // namespace kvr::test
