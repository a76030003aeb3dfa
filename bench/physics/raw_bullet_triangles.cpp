#include "raw_bullet_triangles.h"

#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btTriangleCallback.h>
#include <BulletCollision/CollisionShapes/btTriangleIndexVertexArray.h>

namespace bench::raw_bullet {

namespace {

// Reads every corner, as a decal projector would.
class Counter final : public btTriangleCallback {
public:
    void processTriangle(btVector3* triangle, int, int) override {
        ++count;
        sum += triangle[0].x() + triangle[1].y() + triangle[2].z();
    }
    std::int64_t count = 0;
    double sum = 0.0;
};

}  // namespace

struct TriangleMesh::Parts {
    std::vector<float> vertices;
    std::vector<std::int32_t> triangles;
    std::unique_ptr<btTriangleIndexVertexArray> array;
    std::unique_ptr<btBvhTriangleMeshShape> shape;
};

TriangleMesh::TriangleMesh(const std::vector<float>& vertices, const std::vector<std::int32_t>& triangles)
    : parts_(std::make_unique<Parts>()) {
    parts_->vertices = vertices;
    parts_->triangles = triangles;
    parts_->array = std::make_unique<btTriangleIndexVertexArray>(
        static_cast<int>(triangles.size() / 3), parts_->triangles.data(),
        3 * static_cast<int>(sizeof(std::int32_t)), static_cast<int>(vertices.size() / 3),
        parts_->vertices.data(), 3 * static_cast<int>(sizeof(float)));
    parts_->shape = std::make_unique<btBvhTriangleMeshShape>(parts_->array.get(), true);
}

TriangleMesh::~TriangleMesh() = default;

std::int64_t TriangleMesh::count_in_boxes(const std::vector<float>& boxes) const {
    Counter counter;
    for (std::size_t b = 0; b + 6 <= boxes.size(); b += 6) {
        const btVector3 low(boxes[b], boxes[b + 1], boxes[b + 2]);
        const btVector3 high(boxes[b + 3], boxes[b + 4], boxes[b + 5]);
        parts_->shape->processAllTriangles(&counter, low, high);
    }
    return counter.sum == 12345.0 ? 0 : counter.count;
}

}  // namespace bench::raw_bullet
