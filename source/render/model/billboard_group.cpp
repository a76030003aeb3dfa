#include "render/model/billboard_group.h"

#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "render/render_device.h"
#include "render/render_system.h"
#include "render/rendering_environment.h"
#include "render/texture.h"
#include "render/vertex_streams.h"
#include "scene/camera.h"
#include "utility/files/archive_values.h"
#include "utility/objects/reference_map.h"

namespace kvr {

namespace {

const script::idstring group_template("Halo");

Vector3 matrix_row(const Matrix4& m, int r) { return {m.m[r][0], m.m[r][1], m.m[r][2]}; }

// The quad's right and down axes, per alignment. begin() reads what is
// shared by every quad of one write.
struct CameraFacing {
    static constexpr bool shared_axes = true;
    Vector3 right{1.0f, 0.0f, 0.0f};
    Vector3 down{0.0f, 0.0f, -1.0f};
    void begin() {
        if (const Camera* camera = RenderingEnvironment::current_camera()) {
            right = matrix_row(camera->world_transform(), 0);
            down = matrix_row(camera->world_transform(), 1) * -1.0f;
        }
    }
    void axes(const BillboardQuad&, Vector3& r, Vector3& d) const {
        r = right;
        d = down;
    }
};

struct AxialZLocked {
    static constexpr bool shared_axes = true;
    Vector3 right{1.0f, 0.0f, 0.0f};
    void begin() {
        if (const Camera* camera = RenderingEnvironment::current_camera())
            right = matrix_row(camera->world_transform(), 0);
    }
    void axes(const BillboardQuad&, Vector3& r, Vector3& d) const {
        r = right;
        d = {0.0f, 0.0f, -1.0f};
    }
};

struct NormalLocked {
    static constexpr bool shared_axes = false;
    Vector3 eye;
    void begin() {
        if (const Camera* camera = RenderingEnvironment::current_camera()) eye = camera->world_position();
    }
    void axes(const BillboardQuad& quad, Vector3& r, Vector3& d) const {
        r = Vector3::cross(quad.normal, (eye - quad.position).normalized());
        d = quad.normal * -1.0f;
    }
};

struct NormalFacing {
    static constexpr bool shared_axes = false;
    void begin() {}
    void axes(const BillboardQuad& quad, Vector3& r, Vector3& d) const {
        const Vector3& n = quad.normal;
        const bool along_x =
            std::fabs(std::fabs(n.x) - 1.0f) <= 0.1f && std::fabs(n.y) <= 0.1f && std::fabs(n.z) <= 0.1f;
        d = Vector3::cross(n, along_x ? Vector3{0.0f, 0.0f, 1.0f} : Vector3{1.0f, 0.0f, 0.0f});
        r = Vector3::cross(n, d);
    }
};

struct ScreenAligned {
    static constexpr bool shared_axes = true;
    void begin() {}
    void axes(const BillboardQuad&, Vector3& r, Vector3& d) const {
        r = {1.0f, 0.0f, 0.0f};
        d = {0.0f, -1.0f, 0.0f};
    }
};

template <class Algorithm>
class BillboardGeometry final : public GeometryProducer {
public:
    explicit BillboardGeometry(const BillboardGroup& group) : group_(group) {}

    std::int32_t storage_kind() const override { return 1; }
    void vertex_layout(VertexLayout& layout, std::int32_t& vertex_count) override {
        layout.push_back({StreamFormat::float3, StreamUsage::position});
        layout.push_back({StreamFormat::color, StreamUsage::color0});
        layout.push_back({StreamFormat::float2, StreamUsage::texcoord0});
        vertex_count = 4 * group_.drawn_quads();
    }
    void write_vertices(void* destination, std::int32_t first, std::int32_t count) override {
        const std::int32_t begin = std::max(first, 0) / 4;
        const std::int32_t end = std::min(begin + std::max(count, 0) / 4, group_.drawn_quads());
        if (end <= begin) return;
        Algorithm algorithm;
        algorithm.begin();
        auto* out = static_cast<BillboardVertex*>(destination);
        // Axes that every quad shares go into lanes once.
        Axes shared;
        if constexpr (Algorithm::shared_axes) {
            Vector3 r, d;
            algorithm.axes(BillboardQuad{}, r, d);
            shared = {lanes(r), lanes(d)};
        }
        // The quads [begin, end) of the frame's stretches, read where they lie.
        auto at = static_cast<std::size_t>(0);
        const auto from = static_cast<std::size_t>(begin);
        const auto to = static_cast<std::size_t>(end);
        group_.for_each_stretch([&](const BillboardQuad* quads, std::size_t length) {
            const std::size_t first_here = std::max(at, from);
            const std::size_t last = std::min(at + length, to);
            if (first_here < last)
                out = write_quads(algorithm, shared, quads + (first_here - at), quads + (last - at), out);
            at += length;
        });
    }

private:
    struct Axes {
        __m128 right = _mm_setzero_ps();
        __m128 down = _mm_setzero_ps();
    };

    // The quads [quad, end) from out on; returns the end of what it wrote.
    static BillboardVertex* write_quads(const Algorithm& algorithm, const Axes& shared, const BillboardQuad* quad,
                                       const BillboardQuad* end, BillboardVertex* out) {
        for (; quad != end; ++quad, out += 4) {
            if (!plain(*quad)) {
                write_quad(algorithm, *quad, out);
            } else if constexpr (Algorithm::shared_axes) {
                write_plain_quad(shared, *quad, out);
            } else {
                Vector3 r, d;
                algorithm.axes(*quad, r, d);
                write_plain_quad({lanes(r), lanes(d)}, *quad, out);
            }
        }
        return out;
    }

    // Unturned (an angle of 0 or -0) and on its centre (an origo of
    // exactly 0.5, 0.5), told from the bits: one compare each, where the
    // float compares each tested for a NaN as well.
    static bool plain(const BillboardQuad& quad) {
        std::uint32_t angle;
        std::uint64_t origo;
        std::memcpy(&angle, &quad.angle, sizeof angle);
        std::memcpy(&origo, &quad.origo, sizeof origo);
        static_assert(sizeof(Vector2) == sizeof origo && std::bit_cast<std::uint32_t>(0.5f) == 0x3f000000u);
        return (angle << 1) == 0 && origo == 0x3f0000003f000000u;
    }

    // A quad turned or off its centre.
    static void write_quad(const Algorithm& algorithm, const BillboardQuad& quad, BillboardVertex* out) {
        // Read into locals first: stores to the vertices could otherwise
        // alias the quad's floats and force every field to be read again.
        const Vector3 p = quad.position;
        const Vector2 origo = quad.origo;
        const Vector2 size = quad.size;
        const Vector2 uv_min = quad.uv_min;
        const Vector2 uv_max = quad.uv_max;
        const std::uint32_t color = quad.color;
        const float angle = quad.angle;
        Vector3 r, d;
        algorithm.axes(quad, r, d);
        if (angle != 0.0f) {
            const float c = std::cos(angle);
            const float s = std::sin(angle);
            const Vector3 turned_r = r * c + d * s;
            d = d * c - r * s;
            r = turned_r;
        }
        Vector3 left, right, top, bottom;
        if (origo.x == 0.5f && origo.y == 0.5f) {
            right = left = r * (0.5f * size.x);
            bottom = top = d * (0.5f * size.y);
        } else {
            left = r * (origo.x * size.x);
            right = r * ((1.0f - origo.x) * size.x);
            top = d * (origo.y * size.y);
            bottom = d * ((1.0f - origo.y) * size.y);
        }
        // The corners as the vertices' first four words (position, then the
        // colour's bits in the lane the position leaves zero), each written
        // in one store: the writes of single floats bounded the loop.
        const __m128 centre = lanes(p);
        const __m128 to_left = _mm_sub_ps(centre, lanes(left));
        const __m128 to_right = _mm_add_ps(centre, lanes(right));
        const __m128 colour = _mm_castsi128_ps(_mm_set_epi32(static_cast<std::int32_t>(color), 0, 0, 0));
        const __m128 top_lane = lanes(top);
        const __m128 bottom_lane = lanes(bottom);
        write_vertex(out[0], _mm_or_ps(_mm_sub_ps(to_left, top_lane), colour), uv_min.x, uv_min.y);
        write_vertex(out[1], _mm_or_ps(_mm_sub_ps(to_right, top_lane), colour), uv_max.x, uv_min.y);
        write_vertex(out[2], _mm_or_ps(_mm_add_ps(to_left, bottom_lane), colour), uv_min.x, uv_max.y);
        write_vertex(out[3], _mm_or_ps(_mm_add_ps(to_right, bottom_lane), colour), uv_max.x, uv_max.y);
    }

    // An unturned quad on its centre, the most common by far: its words
    // read as whole lanes, not one float at a time, and each vertex written
    // in two stores.
    static void write_plain_quad(const Axes& axes, const BillboardQuad& quad, BillboardVertex* out) {
        static_assert(offsetof(BillboardQuad, uv_min) == 20 && offsetof(BillboardQuad, uv_max) == 28 &&
                      offsetof(BillboardQuad, size) == 36 && offsetof(BillboardQuad, color) == 48);
        const auto* words = reinterpret_cast<const float*>(&quad);
        // x y z and the origo's x; u v of uv_min and uv_max; uv_max's v,
        // the size, the angle.
        const __m128 head = _mm_loadu_ps(words);
        const __m128 uv = _mm_loadu_ps(words + 5);
        const __m128 half = _mm_mul_ps(_mm_loadu_ps(words + 8), _mm_set1_ps(0.5f));
        const __m128 across = _mm_mul_ps(axes.right, _mm_shuffle_ps(half, half, _MM_SHUFFLE(1, 1, 1, 1)));
        const __m128 along = _mm_mul_ps(axes.down, _mm_shuffle_ps(half, half, _MM_SHUFFLE(2, 2, 2, 2)));
        const __m128 centre = _mm_and_ps(head, _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1)));
        // The colour's bits join after the arithmetic, which could change
        // them where they read as a float.
        const __m128 colour = _mm_castsi128_ps(_mm_set_epi32(static_cast<std::int32_t>(quad.color), 0, 0, 0));
        const __m128 to_left = _mm_sub_ps(centre, across);
        const __m128 to_right = _mm_add_ps(centre, across);
        // umax vmin umin vmax: the second and third vertices' pairs.
        const __m128 crossed = _mm_shuffle_ps(uv, uv, _MM_SHUFFLE(3, 0, 1, 2));
        _mm_storeu_ps(reinterpret_cast<float*>(&out[0]), _mm_or_ps(_mm_sub_ps(to_left, along), colour));
        _mm_storel_pi(reinterpret_cast<__m64*>(&out[0].u), uv);
        _mm_storeu_ps(reinterpret_cast<float*>(&out[1]), _mm_or_ps(_mm_sub_ps(to_right, along), colour));
        _mm_storel_pi(reinterpret_cast<__m64*>(&out[1].u), crossed);
        _mm_storeu_ps(reinterpret_cast<float*>(&out[2]), _mm_or_ps(_mm_add_ps(to_left, along), colour));
        _mm_storeh_pi(reinterpret_cast<__m64*>(&out[2].u), crossed);
        _mm_storeu_ps(reinterpret_cast<float*>(&out[3]), _mm_or_ps(_mm_add_ps(to_right, along), colour));
        _mm_storeh_pi(reinterpret_cast<__m64*>(&out[3].u), uv);
    }

    // x, y, z and a zero.
    static __m128 lanes(const Vector3& v) { return _mm_set_ps(0.0f, v.z, v.y, v.x); }
    static void write_vertex(BillboardVertex& vertex, __m128 position_and_colour, float u, float v) {
        static_assert(offsetof(BillboardVertex, color) == 12 && offsetof(BillboardVertex, u) == 16);
        _mm_storeu_ps(reinterpret_cast<float*>(&vertex), position_and_colour);
        vertex.u = u;
        vertex.v = v;
    }

    const BillboardGroup& group_;
};

std::unique_ptr<GeometryProducer> make_geometry(std::int32_t alignment, const BillboardGroup& group) {
    switch (alignment) {
        case 0: return std::make_unique<BillboardGeometry<CameraFacing>>(group);
        case 1: return std::make_unique<BillboardGeometry<AxialZLocked>>(group);
        case 2: return std::make_unique<BillboardGeometry<NormalLocked>>(group);
        case 3: return std::make_unique<BillboardGeometry<NormalFacing>>(group);
        case 4: return std::make_unique<BillboardGeometry<ScreenAligned>>(group);
        default: return nullptr;
    }
}

const char* const alignment_tags[] = {"BillboardGroup_Viewpoint", "BillboardGroup_AxialZ",
                                      "BillboardGroup_AxialLocked", "BillboardGroup_AxialFacing",
                                      "BillboardGroup_ScreenAligned"};

}  // namespace

// Render states, the texture and the transform of the group's atom.
class BillboardGroup::Parameters final : public ShaderParameterSource,
                                         public RasterizerSP,
                                         public ExponentialFogSP,
                                         public TransformSP {
public:
    explicit Parameters(const BillboardGroup& group) : group_(group) {}

    RasterizerSP* rasterizer_sp() override { return this; }
    TransformSP* transform_sp() override { return group_.alignment_ >= 0 && group_.alignment_ <= 4 ? this : nullptr; }
    ExponentialFogSP* exponential_fog_sp() override { return this; }
    Texture* texture(std::int32_t channel) override { return channel == 0 ? group_.texture : nullptr; }

    std::int32_t cull_mode() override { return 0; }
    std::int32_t fill_mode() override { return 2; }
    std::int32_t depth_mode() override { return screen_aligned() ? 0 : 1; }
    std::int32_t source_blend() override { return group_.blend_source_; }
    std::int32_t dest_blend() override { return group_.blend_destination_; }
    std::int32_t argument(std::int32_t) override { return 0; }
    script::idstring render_template() override { return group_template; }

    const Matrix4& world_matrix() override { return Matrix4::identity(); }
    const Matrix4& view_matrix() override {
        const Camera* camera = RenderingEnvironment::current_camera();
        return screen_aligned() || camera == nullptr ? Matrix4::identity() : camera->view_matrix();
    }
    const Matrix4& proj_matrix() override {
        if (screen_aligned()) {
            // x over the horizontal aspect, y down, depth flattened to 0.
            const RenderingEnvironment* environment = RenderingEnvironment::instance();
            const float aspect = environment != nullptr ? environment->view_scale_x : 1.0f;
            screen_ = Matrix4();
            screen_.m[0][0] = aspect != 0.0f ? 1.0f / aspect : 1.0f;
            screen_.m[1][1] = -1.0f;
            screen_.m[2][2] = 0.0f;
            return screen_;
        }
        const Camera* camera = RenderingEnvironment::current_camera();
        return camera != nullptr ? camera->projection_matrix() : Matrix4::identity();
    }

private:
    bool screen_aligned() const { return group_.alignment_ == 4; }

    const BillboardGroup& group_;
    Matrix4 screen_;
};

void BillboardGroup::Indices::index_layout(std::int32_t& primitive_kind, std::int32_t& index_count) {
    primitive_kind = primitive_triangle_list;
    index_count = 6 * group_.drawn_quads();
}

void BillboardGroup::Indices::write_indices(std::uint16_t* destination, std::int32_t first, std::int32_t count) {
    if (count <= 0) return;
    static constexpr std::uint16_t pattern[6] = {0, 1, 2, 2, 1, 3};
    const std::int32_t quad_count = (count - 1) / 6 + 1;
    std::int32_t vertex = 4 * (std::max(first, 0) / 6);
    std::int32_t written = 0;
    for (std::int32_t q = 0; q < quad_count; ++q, vertex += 4) {
        for (const std::uint16_t corner : pattern) {
            if (written == count) return;
            destination[written++] = static_cast<std::uint16_t>(vertex + corner);
        }
    }
}

BillboardGroup::BillboardGroup(std::int32_t alignment) : parameters_(std::make_unique<Parameters>(*this)) {
    initialise_atom();
    set_alignment(alignment);
}

BillboardGroup::BillboardGroup(const BillboardGroup& other)
    : Class(other),
      quads(other.quads),
      texture(other.texture),
      sort_depth(other.sort_depth),
      parameters_(std::make_unique<Parameters>(*this)),
      blend_source_(other.blend_source_),
      blend_destination_(other.blend_destination_) {
    initialise_atom();
    set_alignment(other.alignment_);
}

BillboardGroup::~BillboardGroup() = default;

void BillboardGroup::initialise_atom() {
    atom_.render_layer = render_layer;
    atom_.primitive_kind = primitive_triangle_list;
    const RenderSystem* system = RenderSystem::instance();
    atom_.render_template = system != nullptr ? system->find_render_template(group_template) : nullptr;
    atom_.parameters = parameters_.get();
    atom_.indices = &indices_;
    atom_.geometry.clear();
    if (geometry_) atom_.geometry.push_back(geometry_.get());
}

void BillboardGroup::set_alignment(std::int32_t alignment) {
    atom_.geometry.clear();
    geometry_ = make_geometry(alignment, *this);
    alignment_ = alignment;
    if (!geometry_) return;
    atom_.tag = script::idstring(alignment_tags[alignment]);
    atom_.geometry.push_back(geometry_.get());
}

void BillboardGroup::set_blend_mode(std::int32_t mode) {
    blend_source_ = mode == 1 || mode == 3 ? 1 : 4;
    blend_destination_ = mode == 2 || mode == 3 ? 1 : 5;
}

std::int32_t BillboardGroup::blend_mode() const {
    const bool source_one = blend_source_ == 1;
    const bool destination_one = blend_destination_ == 1;
    if (source_one && destination_one) return 3;
    if (source_one) return 1;
    return destination_one ? 2 : 0;
}

std::int32_t BillboardGroup::drawn_quads() const {
    std::size_t count = 0;
    for_each_stretch([&count](const BillboardQuad*, std::size_t n) { count += n; });
    return static_cast<std::int32_t>(std::min<std::size_t>(count, max_quads));
}

std::int32_t BillboardGroup::add_block() {
    if (!free_blocks_.empty()) {
        const std::int32_t reused = free_blocks_.back();
        free_blocks_.pop_back();
        return reused;
    }
    blocks_.emplace_back();
    return static_cast<std::int32_t>(blocks_.size() - 1);
}

void BillboardGroup::remove_block(std::int32_t block) {
    if (block >= 0 && static_cast<std::size_t>(block) < blocks_.size()) removed_blocks_.push_back(block);
}

void BillboardGroup::draw_block(std::int32_t block) {
    if (block < 0 || static_cast<std::size_t>(block) >= blocks_.size()) return;
    if (plain_mark_ < quads.size()) drawn_.push_back({-1, plain_mark_, quads.size()});
    plain_mark_ = quads.size();
    drawn_.push_back({block, 0, 0});
}

void BillboardGroup::clear_drawn() {
    quads.clear();
    drawn_.clear();
    plain_mark_ = 0;
    for (const std::int32_t block : removed_blocks_) blocks_[static_cast<std::size_t>(block)].clear();
    free_blocks_.insert(free_blocks_.end(), removed_blocks_.begin(), removed_blocks_.end());
    removed_blocks_.clear();
}

std::vector<BillboardQuad> BillboardGroup::drawn_list() const {
    std::vector<BillboardQuad> list;
    for_each_stretch(
        [&list](const BillboardQuad* first, std::size_t n) { list.insert(list.end(), first, first + n); });
    return list;
}

void BillboardGroup::render(RenderDevice* device) {
    const std::int32_t count = drawn_quads();
    if (count == 0 || device == nullptr || !geometry_) return;
    if (sort_depth == automatic_depth) {
        const Camera* camera = RenderingEnvironment::current_camera();
        atom_.sort_depth =
            camera != nullptr ? Vector3::transform(world_position(), camera->view_matrix()).z : 0.0f;
    } else {
        atom_.sort_depth = sort_depth;
    }
    atom_.primitive_count = 2 * count;
    atom_.vertex_count = 4 * count;
    device->render_indexed_atom(atom_);
}

void BillboardGroup::load(Archive& archive, ReferenceMap& references) {
    RenderableObject3D::load(archive, references);
    references.request_ref(read_value<std::uint32_t>(archive), &texture);
    set_blend_mode(read_value<std::int32_t>(archive));
}

void BillboardGroup::save(Archive& archive, ReferenceMap& references) const {
    RenderableObject3D::save(archive, references);
    write_value(archive, references.id_of(texture != nullptr ? texture->archived_object() : nullptr, false));
    write_value(archive, blend_mode());
}

void BillboardGroup::finish_load() {
    RenderableObject3D::finish_load();
    initialise_atom();
}

ShaderParameterSource& BillboardGroup::shader_parameters() { return *parameters_; }

void BillboardGroup::register_members(script::MemberSet& set) { RenderableObject3D::register_members(set); }

}  // namespace kvr
