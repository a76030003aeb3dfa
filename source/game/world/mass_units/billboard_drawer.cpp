#include "game/world/mass_units/billboard_drawer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "render/general_image_parser.h"
#include "render/render_device.h"
#include "render/render_method_library.h"
#include "render/render_system.h"
#include "render/rendering_environment.h"
#include "render/texture.h"
#include "scene/camera.h"
#include "script/interned_name.h"
#include "xml/finite_attributes.h"
#include "xml/xml_node.h"

namespace kvr::mass_units {

using script::interned;

namespace {

// The picture's variation value: a colour byte the quads carry.
constexpr auto variation_usage = static_cast<StreamUsage>(25);

Vector3 matrix_axis(const Matrix4& m, int r) { return {m.m[r][0], m.m[r][1], m.m[r][2]}; }

std::uint8_t billboard_fade_byte(float fraction) {
    const float scaled = fraction * 255.0f;
    // NaN and the far sides clamp; the rest truncates toward zero.
    if (!(scaled > 0.0f)) return 0;
    if (scaled >= 255.0f) return 255;
    return static_cast<std::uint8_t>(scaled);
}

std::uint8_t top_bits_byte(float value) { return static_cast<std::uint8_t>(std::bit_cast<std::uint32_t>(value) >> 24); }

void put_floats(std::uint8_t*& out, const Vector3& v) {
    std::memcpy(out, &v.x, 12);
    out += 12;
}

void put_floats(std::uint8_t*& out, float u, float v) {
    const float uv[2] = {u, v};
    std::memcpy(out, uv, 8);
    out += 8;
}

}  // namespace

BillboardDrawer::Batch::Batch(BillboardDrawer& drawer, std::int32_t first_quad)
    : geometry(drawer, first_quad), indices(drawer, first_quad) {
    atom.render_layer = 1;
    atom.sort_depth = 3.4028235e38f;
    atom.primitive_kind = primitive_triangle_list;
    atom.parameters = &drawer.parameters_;
    atom.geometry = {&geometry};
    atom.indices = &indices;
    atom.tag = interned<"MassUnit_BillboardDrawer">();
}

BillboardDrawer::BillboardDrawer() {
    batches_.push_back(std::make_unique<Batch>(*this, 0));
    if (const RenderSystem* system = RenderSystem::instance())
        batches_.front()->atom.render_template = system->find_render_template(interned<"Halo">());
    projections_.push_back({{1.0f, 0.0f, 0.0f}, 0.0f, 0.0f, 1.0f, 1.0f});
}

BillboardDrawer::~BillboardDrawer() { release_resources(); }

void BillboardDrawer::load(const XMLNode& element) {
    Drawer::load(element);
    read_finite_vector3(element, offset_, interned<"offset">());
    element.read_vector2(size_.x, size_.y, interned<"size">());
    element.read_bool(flip_billboard_, interned<"flip_billboard">());
    const auto& channels = Material::channel_names();
    for (std::size_t slot = 0; slot < channels.size(); ++slot) {
        const std::string* name = slot == 0 ? element.find_parameter(interned<"texture">(), nullptr) : nullptr;
        if (name == nullptr) name = element.find_parameter(channels[slot], nullptr);
        if (name == nullptr) continue;
        auto parser = std::make_unique<GeneralImageParser>(*name);
        parser->set_requester(element.location_text());
        auto texture = std::make_unique<SimpleTexture>(parser.get());
        textures_[slot] = texture.get();
        owned_parsers_.push_back(std::move(parser));
        owned_textures_.push_back(std::move(texture));
    }
    element.read_id(render_template_, interned<"rendertemplate">());
    float columns = 1.0f;
    float rows = 1.0f;
    element.read_vector2(columns, rows, interned<"images">());
    // The whole part of the columns, kept within int: a grid wider than the
    // projections can fill puts them all in its first row all the same.
    const std::int32_t whole_columns = !(columns >= 1.0f)         ? 0
                                       : columns >= 2147483520.0f ? 2147483520
                                                                  : static_cast<std::int32_t>(columns);
    std::vector<BillboardProjection> read;
    std::int32_t k = 0;
    for (auto it = element.children_begin(XMLNode::element); it != element.children_end(); ++it) {
        const XMLNode& child = **it;
        if (child.name_id() != interned<"projection">()) continue;
        Vector3 direction;
        read_finite_vector3(child, direction, interned<"direction">());
        // A grid without whole columns puts every picture in one row.
        const std::int32_t column = whole_columns > 0 ? k % whole_columns : k;
        const std::int32_t row_index = whole_columns > 0 ? k / whole_columns : 0;
        read.push_back({unit_or_zero(direction), static_cast<float>(column) / columns,
                                static_cast<float>(row_index) / rows, static_cast<float>(column + 1) / columns,
                                static_cast<float>(row_index + 1) / rows});
        ++k;
    }
    // Without pictures of its own the drawer keeps the whole texture.
    if (!read.empty()) projections_ = std::move(read);
}

void BillboardDrawer::acquire_resources() {
    if (textures_acquired_) return;
    RenderSystem* const system = RenderSystem::instance();
    for (Texture* texture : textures_) {
        if (texture != nullptr && system != nullptr) system->acquire_texture(texture);
    }
    textures_acquired_ = true;
}

void BillboardDrawer::release_resources() {
    if (!textures_acquired_) return;
    RenderSystem* const system = RenderSystem::instance();
    for (Texture* texture : textures_) {
        if (texture != nullptr && system != nullptr) system->release_texture(texture);
    }
    textures_acquired_ = false;
}

float BillboardDrawer::radius() const { return std::sqrt(size_.x * size_.x + size_.y * size_.y) / 2.0f; }

std::uint8_t BillboardDrawer::fade(float distance) const {
    std::uint8_t value = 255;
    if (draw_on_unit && distance < full_draw) value = billboard_fade_byte((distance - start_draw) / (full_draw - start_draw));
    if (max_distance != fade_in_at && distance > fade_in_at)
        value = billboard_fade_byte((max_distance - distance) / (max_distance - fade_in_at));
    return value;
}

std::uint8_t BillboardDrawer::projection_for(MassUnitEntry& entry, const Vector3& centre) {
    // A state that names no picture of this drawer (another drawer's, or a
    // promoted unit's target) is chosen anew.
    if (entry.drawer_state != MassUnitEntry::no_drawer_state && entry.drawer_state < projections_.size())
        return entry.drawer_state;
    const Vector3 to_camera = horizontal_direction(centre, camera_position_);
    const Matrix4 r = entry.rotation.to_matrix();
    const Vector3 x_axis = matrix_axis(r, 0);
    const Vector3 y_axis = matrix_axis(r, 1);
    float best = -10000.0f;
    std::size_t chosen = 0;
    for (std::size_t i = 0; i < projections_.size(); ++i) {
        const Vector3& d = projections_[i].direction;
        const float dot = Vector3::dot(x_axis * d.x + y_axis * d.y, to_camera);
        if (dot > best) {
            best = dot;
            chosen = i;
        }
    }
    // 255 means "none chosen": pictures from there on are not addressable.
    const auto index = static_cast<std::uint8_t>(std::min<std::size_t>(chosen, 254));
    if (!flip_billboard_) entry.drawer_state = index;
    return index;
}

void BillboardDrawer::face_camera(MassUnitEntry& entry) {
    if (entry.drawer_state == MassUnitEntry::no_drawer_state) return;
    const Matrix4 r = entry.rotation.to_matrix();
    const Vector3 z = matrix_axis(r, 2);
    const Vector3 d = horizontal_direction(entry.position, camera_position_);
    const std::size_t index = std::min<std::size_t>(entry.drawer_state, projections_.size() - 1);
    const Vector3& p = projections_[index].direction;
    const Vector3 x = d * p.x + Vector3::cross(d, z) * p.y;
    const Vector3 y = Vector3::cross(z, x);
    Matrix4 frame = Matrix4::identity();
    const Vector3 axes[3] = {x, y, z};
    for (int i = 0; i < 3; ++i) {
        frame.m[i][0] = axes[i].x;
        frame.m[i][1] = axes[i].y;
        frame.m[i][2] = axes[i].z;
    }
    entry.rotation.set_from_matrix(frame);
}

std::int32_t BillboardDrawer::batch_size(std::int32_t first_quad) const {
    const auto total = static_cast<std::int64_t>(units.size());
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(total - first_quad, 0, batch_quads));
}

bool BillboardDrawer::tangent_frame() const {
    const RenderTemplate* chosen = atom().render_template;
    const RenderingEnvironment* environment = RenderingEnvironment::instance();
    return chosen != nullptr && environment != nullptr && chosen->is_tangent_space(environment->technique);
}

void BillboardDrawer::render(RenderDevice* device) {
    if (units.empty() || device == nullptr) return;
    IndexedRenderAtom& first = batches_.front()->atom;
    if (!render_template_.empty()) {
        const RenderSystem* system = RenderSystem::instance();
        const std::uint32_t version = system != nullptr ? system->template_version() : 0;
        if (system != nullptr && (!template_resolved_ || version != template_stamp_)) {
            if (const RenderTemplate* found = system->find_render_template(render_template_))
                first.render_template = found;
            template_stamp_ = version;
            template_resolved_ = true;
        }
    }
    for (std::size_t b = 0; b * batch_quads < units.size(); ++b) {
        const auto first_quad = static_cast<std::int32_t>(b * batch_quads);
        if (b == batches_.size()) batches_.push_back(std::make_unique<Batch>(*this, first_quad));
        IndexedRenderAtom& atom = batches_[b]->atom;
        atom.render_template = first.render_template;
        const std::int32_t n = batch_size(first_quad);
        atom.primitive_count = 2 * n;
        atom.vertex_count = 4 * n;
        device->render_indexed_atom(atom);
    }
}

Texture* BillboardDrawer::Parameters::texture(std::int32_t channel) {
    return channel >= 0 && channel < Material::channel_count ? drawer_.textures_[static_cast<std::size_t>(channel)]
                                                             : nullptr;
}

void BillboardDrawer::Geometry::vertex_layout(VertexLayout& layout, std::int32_t& vertex_count) {
    layout.push_back({StreamFormat::float3, StreamUsage::position});
    layout.push_back({StreamFormat::float2, StreamUsage::texcoord0});
    layout.push_back({StreamFormat::color, variation_usage});
    if (drawer_.tangent_frame()) {
        layout.push_back({StreamFormat::float3_raw, StreamUsage::normal});
        layout.push_back({StreamFormat::float3_raw, StreamUsage::binormal});
        layout.push_back({StreamFormat::float3_raw, StreamUsage::tangent});
    }
    vertex_count = 4 * drawer_.batch_size(first_quad_);
}

void BillboardDrawer::Geometry::write_vertices(void* destination, std::int32_t first, std::int32_t count) {
    BillboardDrawer& d = drawer_;
    const std::int32_t begin = first_quad_ + std::max(first, 0) / 4;
    const std::int32_t end = std::min(begin + std::max(count, 0) / 4, first_quad_ + d.batch_size(first_quad_));
    if (end <= begin) return;
    Vector3 camera_right{1.0f, 0.0f, 0.0f};
    if (const RenderingEnvironment* environment = RenderingEnvironment::instance();
        environment != nullptr && environment->camera != nullptr) {
        d.camera_position_ = environment->camera->world_position();
        camera_right = matrix_axis(environment->camera->world_transform(), 0);
    }
    const bool tangents = d.tangent_frame();
    const float hw = d.size_.x * 0.5f;
    const float hh = d.size_.y * 0.5f;
    auto* out = static_cast<std::uint8_t*>(destination);
    for (std::int32_t q = begin; q < end; ++q) {
        MassUnitEntry& entry = *d.units[static_cast<std::size_t>(q)];
        const Vector3 up = matrix_axis(entry.rotation.to_matrix(), 2);
        const Vector3 centre = entry.position + up * d.offset_.z;
        const BillboardProjection& picture = d.projections_[d.projection_for(entry, centre)];
        const Vector3 right = unit_or_zero(camera_right - up * Vector3::dot(camera_right, up));
        const std::uint8_t fade = d.fade((d.camera_position_ - centre).length());
        const std::uint8_t variation = top_bits_byte(entry.position.x) ^ top_bits_byte(entry.position.y);
        const Vector3 normal = Vector3::cross(right, up);
        const Vector3 across = right * hw;
        const Vector3 along = up * hh;
        struct Corner {
            Vector3 at;
            float u, v;
            std::uint8_t edge;
        };
        const Corner corners[4] = {{centre - across + along, picture.left, picture.top, 255},
                                   {centre + across + along, picture.right, picture.top, 255},
                                   {centre - across - along, picture.left, picture.bottom, 0},
                                   {centre + across - along, picture.right, picture.bottom, 0}};
        for (const Corner& corner : corners) {
            put_floats(out, corner.at);
            put_floats(out, corner.u, corner.v);
            const std::uint8_t colour[4] = {variation, corner.edge, fade, 0};
            std::memcpy(out, colour, 4);
            out += 4;
            if (tangents) {
                put_floats(out, normal);
                put_floats(out, up);
                put_floats(out, right);
            }
        }
    }
}

void BillboardDrawer::Indices::index_layout(std::int32_t& primitive_kind, std::int32_t& index_count) {
    primitive_kind = primitive_triangle_list;
    index_count = 6 * drawer_.batch_size(first_quad_);
}

void BillboardDrawer::Indices::write_indices(std::uint16_t* destination, std::int32_t first, std::int32_t count) {
    if (count <= 0) return;
    // Upper left, lower left, upper right; lower left, lower right, upper right.
    static constexpr std::uint16_t pattern[6] = {0, 2, 1, 2, 3, 1};
    std::int32_t vertex = 4 * (std::max(first, 0) / 6);
    std::int32_t written = 0;
    for (std::int32_t group = 0; group < (count - 1) / 6 + 1; ++group, vertex += 4) {
        for (const std::uint16_t corner : pattern) {
            if (written == count) return;
            destination[written++] = static_cast<std::uint16_t>(vertex + corner);
        }
    }
}

}  // namespace kvr::mass_units
