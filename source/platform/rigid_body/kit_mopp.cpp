#include "platform/rigid_body/kit_mopp.h"

#include <BulletCollision/CollisionShapes/btOptimizedBvh.h>
#include <BulletCollision/CollisionShapes/btTriangleIndexVertexArray.h>

#include <cstring>
#include <utility>

#include "platform/rigid_body/bullet_convert.h"
#include "platform/rigid_body/kit_shapes.h"

namespace kvr::rigid_body {

namespace {

constexpr std::uint32_t magic = 0x4856424b;  // "KBVH"
constexpr std::size_t node_bytes = 16;       // 6 x u16, i32
constexpr std::size_t subtree_bytes = 20;    // 6 x u16, i32, i32
constexpr std::int32_t max_triangles = 1 << 21;

// The tree's protected fields, which Bullet offers no reader for.
class KitBvh final : public btOptimizedBvh {
public:
    const btVector3& aabb_min() const { return m_bvhAabbMin; }
    const btVector3& aabb_max() const { return m_bvhAabbMax; }
    const btVector3& quantization() const { return m_bvhQuantization; }
    int traversal_mode() const { return m_traversalMode; }
    // The nodes in use; the node array holds spare ones after them.
    int node_count() const { return m_curNodeIndex; }
};

class Writer {
public:
    void u16(std::uint16_t v) { raw(&v, sizeof v); }
    void u32(std::uint32_t v) { raw(&v, sizeof v); }
    void i32(std::int32_t v) { raw(&v, sizeof v); }
    void f32(float v) { raw(&v, sizeof v); }
    void vector(const btVector3& v) {
        f32(v.x());
        f32(v.y());
        f32(v.z());
    }
    std::vector<std::uint8_t> bytes;

private:
    void raw(const void* p, std::size_t n) {
        const auto* b = static_cast<const std::uint8_t*>(p);
        bytes.insert(bytes.end(), b, b + n);
    }
};

class Reader {
public:
    Reader(const std::uint8_t* bytes, std::size_t count) : bytes_(bytes), count_(count) {}
    bool u16(std::uint16_t& v) { return raw(&v, sizeof v); }
    bool u32(std::uint32_t& v) { return raw(&v, sizeof v); }
    bool i32(std::int32_t& v) { return raw(&v, sizeof v); }
    bool f32(float& v) { return raw(&v, sizeof v); }
    std::size_t left() const { return count_ - at_; }

private:
    bool raw(void* p, std::size_t n) {
        if (left() < n) return false;
        std::memcpy(p, bytes_ + at_, n);
        at_ += n;
        return true;
    }
    const std::uint8_t* bytes_;
    std::size_t count_;
    std::size_t at_ = 0;
};

// The bounds the kit builds a tree over: the mesh's scaled vertices.
void mesh_aabb(const TriangleMeshShape& mesh, btVector3& low, btVector3& high) {
    Vector4 a;
    Vector4 b;
    mesh.mesh_bounds(a, b);
    low = to_bullet(a);
    high = to_bullet(b);
}

// Nodes are in pre-order; an inner node at i covers [i, i + escape) and has
// exactly two children, a leaf covers [i, i + 1). Every traversal mode of
// the tree then stays inside the node array.
bool tree_holds_together(const std::vector<btQuantizedBvhNode>& nodes, std::int32_t triangles) {
    struct Open {
        std::size_t end;
        int children;
    };
    std::vector<Open> open;
    const std::size_t count = nodes.size();
    for (std::size_t i = 0; i < count; ++i) {
        const btQuantizedBvhNode& node = nodes[i];
        while (!open.empty() && open.back().end == i) {
            if (open.back().children != 2) return false;
            open.pop_back();
        }
        if (open.empty() && i != 0) return false;  // a second root
        if (!open.empty() && ++open.back().children > 2) return false;
        const std::size_t limit = open.empty() ? count : open.back().end;
        for (int k = 0; k < 3; ++k) {
            if (node.m_quantizedAabbMin[k] > node.m_quantizedAabbMax[k]) return false;
        }
        if (node.isLeafNode()) {
            if (node.getPartId() != 0 || node.getTriangleIndex() >= triangles) return false;
            if (i + 1 > limit) return false;
        } else {
            const std::int64_t escape = -static_cast<std::int64_t>(node.m_escapeIndexOrTriangleIndex);
            if (escape < 3 || static_cast<std::uint64_t>(escape) > limit - i) return false;
            open.push_back({i + static_cast<std::size_t>(escape), 0});
        }
    }
    while (!open.empty()) {
        if (open.back().end != count || open.back().children != 2) return false;
        open.pop_back();
    }
    return count > 0;
}

}  // namespace

MoppCode::~MoppCode() { delete bvh_; }

MoppCode* MoppCode::build(const TriangleMeshShape& mesh) {
    if (mesh.triangle_count() == 0) return nullptr;
    btVector3 low;
    btVector3 high;
    mesh_aabb(mesh, low, high);
    auto* bvh = new KitBvh;
    bvh->build(static_cast<btTriangleIndexVertexArray*>(mesh.native_mesh()), true, low, high);

    Writer out;
    out.u32(magic);
    out.u32(format_version);
    out.i32(mesh.triangle_count());
    out.vector(bvh->aabb_min());
    out.vector(bvh->aabb_max());
    out.vector(bvh->quantization());
    out.i32(bvh->traversal_mode());
    const QuantizedNodeArray& nodes = bvh->getQuantizedNodeArray();
    out.u32(static_cast<std::uint32_t>(bvh->node_count()));
    for (int i = 0; i < bvh->node_count(); ++i) {
        for (std::uint16_t v : nodes[i].m_quantizedAabbMin) out.u16(v);
        for (std::uint16_t v : nodes[i].m_quantizedAabbMax) out.u16(v);
        out.i32(nodes[i].m_escapeIndexOrTriangleIndex);
    }
    const BvhSubtreeInfoArray& subtrees = bvh->getSubtreeInfoArray();
    out.u32(static_cast<std::uint32_t>(subtrees.size()));
    for (int i = 0; i < subtrees.size(); ++i) {
        for (std::uint16_t v : subtrees[i].m_quantizedAabbMin) out.u16(v);
        for (std::uint16_t v : subtrees[i].m_quantizedAabbMax) out.u16(v);
        out.i32(subtrees[i].m_rootNodeIndex);
        out.i32(subtrees[i].m_subtreeSize);
    }

    auto* code = new MoppCode;
    code->bvh_ = bvh;
    code->bytes_ = std::move(out.bytes);
    code->triangle_count_ = mesh.triangle_count();
    const btVector3& offset = bvh->aabb_min();
    code->info_ = {offset.x(), offset.y(), offset.z(), bvh->quantization().x()};
    return code;
}

MoppCode* MoppCode::from_bytes(const Vector4& info, const std::uint8_t* bytes, std::size_t count,
                               const TriangleMeshShape& mesh) {
    if (bytes == nullptr && count != 0) return nullptr;
    Reader in(bytes, count);
    std::uint32_t head = 0;
    std::uint32_t version = 0;
    std::int32_t triangles = 0;
    if (!in.u32(head) || head != magic || !in.u32(version) || version != format_version) return nullptr;
    if (!in.i32(triangles) || triangles != mesh.triangle_count() || triangles <= 0 || triangles > max_triangles)
        return nullptr;
    float f[9];
    for (float& v : f) {
        if (!in.f32(v) || !std::isfinite(v)) return nullptr;
    }
    const btVector3 low(f[0], f[1], f[2]);
    const btVector3 high(f[3], f[4], f[5]);
    const btVector3 quantization(f[6], f[7], f[8]);
    // A tree for other vertices would miss their triangles.
    btVector3 mesh_low;
    btVector3 mesh_high;
    mesh_aabb(mesh, mesh_low, mesh_high);
    for (int k = 0; k < 3; ++k) {
        if (low[k] > mesh_low[k] || high[k] < mesh_high[k] || !(quantization[k] > 0.0f)) return nullptr;
    }
    if (info.x != f[0] || info.y != f[1] || info.z != f[2] || info.w != f[6]) return nullptr;
    std::int32_t traversal = 0;
    if (!in.i32(traversal) || traversal < 0 || traversal > btQuantizedBvh::TRAVERSAL_RECURSIVE) return nullptr;

    std::uint32_t node_count = 0;
    if (!in.u32(node_count) || node_count == 0 || node_count > in.left() / node_bytes ||
        node_count > 2u * static_cast<std::uint32_t>(triangles))
        return nullptr;
    std::vector<btQuantizedBvhNode> nodes(node_count);
    for (btQuantizedBvhNode& node : nodes) {
        for (auto& v : node.m_quantizedAabbMin) in.u16(v);
        for (auto& v : node.m_quantizedAabbMax) in.u16(v);
        in.i32(node.m_escapeIndexOrTriangleIndex);
    }
    if (!tree_holds_together(nodes, triangles)) return nullptr;

    std::uint32_t subtree_count = 0;
    if (!in.u32(subtree_count) || subtree_count > in.left() / subtree_bytes || subtree_count > node_count)
        return nullptr;
    std::vector<btBvhSubtreeInfo> subtrees(subtree_count);
    for (btBvhSubtreeInfo& subtree : subtrees) {
        for (auto& v : subtree.m_quantizedAabbMin) in.u16(v);
        for (auto& v : subtree.m_quantizedAabbMax) in.u16(v);
        in.i32(subtree.m_rootNodeIndex);
        in.i32(subtree.m_subtreeSize);
        if (subtree.m_rootNodeIndex < 0 || subtree.m_subtreeSize < 1 ||
            static_cast<std::uint64_t>(subtree.m_rootNodeIndex) + static_cast<std::uint64_t>(subtree.m_subtreeSize) >
                node_count)
            return nullptr;
    }
    if (in.left() != 0) return nullptr;

    btQuantizedBvhFloatData data{};
    low.serializeFloat(data.m_bvhAabbMin);
    high.serializeFloat(data.m_bvhAabbMax);
    quantization.serializeFloat(data.m_bvhQuantization);
    data.m_curNodeIndex = static_cast<int>(node_count);
    data.m_useQuantization = 1;
    data.m_traversalMode = traversal;
    std::vector<btQuantizedBvhNodeData> node_data(node_count);
    for (std::size_t i = 0; i < node_count; ++i) {
        std::memcpy(node_data[i].m_quantizedAabbMin, nodes[i].m_quantizedAabbMin, sizeof nodes[i].m_quantizedAabbMin);
        std::memcpy(node_data[i].m_quantizedAabbMax, nodes[i].m_quantizedAabbMax, sizeof nodes[i].m_quantizedAabbMax);
        node_data[i].m_escapeIndexOrTriangleIndex = nodes[i].m_escapeIndexOrTriangleIndex;
    }
    std::vector<btBvhSubtreeInfoData> subtree_data(subtree_count);
    for (std::size_t i = 0; i < subtree_count; ++i) {
        std::memcpy(subtree_data[i].m_quantizedAabbMin, subtrees[i].m_quantizedAabbMin,
                    sizeof subtrees[i].m_quantizedAabbMin);
        std::memcpy(subtree_data[i].m_quantizedAabbMax, subtrees[i].m_quantizedAabbMax,
                    sizeof subtrees[i].m_quantizedAabbMax);
        subtree_data[i].m_rootNodeIndex = subtrees[i].m_rootNodeIndex;
        subtree_data[i].m_subtreeSize = subtrees[i].m_subtreeSize;
    }
    data.m_numQuantizedContiguousNodes = static_cast<int>(node_count);
    data.m_quantizedContiguousNodesPtr = node_data.data();
    data.m_numSubtreeHeaders = static_cast<int>(subtree_count);
    data.m_subTreeInfoPtr = subtree_data.empty() ? nullptr : subtree_data.data();

    auto* bvh = new KitBvh;
    bvh->deSerializeFloat(data);
    auto* code = new MoppCode;
    code->bvh_ = bvh;
    code->bytes_.assign(bytes, bytes + count);
    code->triangle_count_ = triangles;
    code->info_ = info;
    return code;
}

}  // namespace kvr::rigid_body
