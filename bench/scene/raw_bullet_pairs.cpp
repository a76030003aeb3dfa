#include "raw_bullet_pairs.h"

#include <btBulletCollisionCommon.h>

#include <vector>

namespace bench::raw_bullet {

namespace {

constexpr short light_group = 1;
constexpr short object_group = 2;

btVector3 corner(const float* p) { return {p[0], p[1], p[2]}; }

}  // namespace

struct PairScene::Parts {
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadphase;
    std::vector<btBroadphaseProxy*> lights;
    std::vector<btBroadphaseProxy*> objects;
};

PairScene::PairScene(const Box* lights, std::size_t light_count, const Box* objects, std::size_t object_count)
    : parts_(std::make_unique<Parts>()) {
    for (std::size_t i = 0; i < light_count; ++i) {
        parts_->lights.push_back(parts_->broadphase.createProxy(corner(lights[i].min), corner(lights[i].max), 0,
                                                                nullptr, light_group, object_group, nullptr));
    }
    for (std::size_t i = 0; i < object_count; ++i) {
        parts_->objects.push_back(parts_->broadphase.createProxy(corner(objects[i].min), corner(objects[i].max),
                                                                 0, nullptr, object_group, light_group, nullptr));
    }
}

PairScene::~PairScene() {
    for (btBroadphaseProxy* proxy : parts_->lights) parts_->broadphase.destroyProxy(proxy, &parts_->dispatcher);
    for (btBroadphaseProxy* proxy : parts_->objects) parts_->broadphase.destroyProxy(proxy, &parts_->dispatcher);
}

std::size_t PairScene::update(const Box* lights, const Box* objects) {
    for (std::size_t i = 0; i < parts_->lights.size(); ++i)
        parts_->broadphase.setAabb(parts_->lights[i], corner(lights[i].min), corner(lights[i].max), &parts_->dispatcher);
    for (std::size_t i = 0; i < parts_->objects.size(); ++i)
        parts_->broadphase.setAabb(parts_->objects[i], corner(objects[i].min), corner(objects[i].max), &parts_->dispatcher);
    parts_->broadphase.calculateOverlappingPairs(&parts_->dispatcher);
    return static_cast<std::size_t>(parts_->broadphase.getOverlappingPairCache()->getNumOverlappingPairs());
}

}  // namespace bench::raw_bullet
