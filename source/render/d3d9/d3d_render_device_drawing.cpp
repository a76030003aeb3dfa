// The Direct3D device's side on the graphics card: making the card's
// device, uploading textures and buffers, and turning a recorded draw into
// the card's draw call (d3d_render_device.h says what a draw uses).
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "render/d3d9/d3d_render_device.h"
#include "render/d3d9/device_handlers.h"
#include "render/d3d9/graphics_layer.h"
#include "render/image.h"
#include "render/material.h"
#include "render/render_atom.h"
#include "render/render_method_library.h"
#include "render/rendering_environment.h"
#include "render/shader_parameter_source.h"

namespace kvr::wd3d {

namespace {

constexpr const char* engine_library_name = "engine";

// The channels whose textures the programs read, in texture-unit order.
constexpr int card_channels[platform::ShaderConstants::max_textures] = {
    Material::diffuse_texture, Material::bump_normal_texture, Material::self_illumination_texture,
    Material::reflection_texture};

bool card_input(StreamUsage usage, platform::VertexInput& input) {
    switch (usage) {
        case StreamUsage::position:
            input = platform::VertexInput::position;
            return true;
        case StreamUsage::normal:
            input = platform::VertexInput::normal;
            return true;
        case StreamUsage::color0:
            input = platform::VertexInput::color;
            return true;
        case StreamUsage::texcoord0:
            input = platform::VertexInput::texcoord0;
            return true;
        case StreamUsage::tangent:
            input = platform::VertexInput::tangent;
            return true;
        case StreamUsage::binormal:
            input = platform::VertexInput::binormal;
            return true;
        case StreamUsage::texcoord1:
            input = platform::VertexInput::texcoord1;
            return true;
        default:
            return false;
    }
}

bool card_attribute(const VertexElement& element, std::int32_t offset, platform::VertexAttribute& attribute) {
    if (!card_input(element.usage, attribute.input)) return false;
    attribute.offset = offset;
    switch (element.format) {
        case StreamFormat::float1:
        case StreamFormat::float2:
        case StreamFormat::float3:
        case StreamFormat::float4:
            attribute.type = platform::VertexAttribute::Type::float32;
            attribute.components = static_cast<std::int32_t>(element.format);
            return true;
        case StreamFormat::float3_raw:
            attribute.type = platform::VertexAttribute::Type::float32;
            attribute.components = 3;
            return true;
        case StreamFormat::color:
            attribute.type = platform::VertexAttribute::Type::color;
            attribute.components = 4;
            return true;
        case StreamFormat::short2:
        case StreamFormat::short4:
            attribute.type = platform::VertexAttribute::Type::short16;
            attribute.components = element.format == StreamFormat::short2 ? 2 : 4;
            return true;
        default:
            return false;
    }
}

// Vertices (or indices) that `count` primitives of the kind take.
std::int32_t element_count(std::int32_t kind, std::int32_t count) {
    switch (kind) {
        case primitive_point_list:
            return count;
        case primitive_line_list:
            return count * 2;
        case primitive_line_strip:
            return count + 1;
        case primitive_triangle_list:
            return count * 3;
        default:
            return count + 2;
    }
}

platform::Primitive card_primitive(std::int32_t kind) {
    switch (kind) {
        case primitive_point_list:
            return platform::Primitive::points;
        case primitive_line_list:
            return platform::Primitive::lines;
        case primitive_line_strip:
            return platform::Primitive::line_strip;
        case primitive_triangle_strip:
            return platform::Primitive::triangle_strip;
        case primitive_triangle_fan:
            return platform::Primitive::triangle_fan;
        default:
            return platform::Primitive::triangles;
    }
}

void copy_matrix(const Matrix4& matrix, std::array<float, 16>& out) {
    std::memcpy(out.data(), matrix.m, sizeof(matrix.m));
}

void fill_lights(LightSP& lights, platform::ShaderConstants& constants) {
    if (const float* diffuse = lights.diffuse_color()) std::copy_n(diffuse, 4, constants.diffuse.begin());
    const Color ambient = lights.ambient_color();
    constants.ambient = {ambient.r, ambient.g, ambient.b, ambient.a};
    std::int32_t count = 0;
    for (const LightDescription* light : lights.lights()) {
        if (light == nullptr) continue;
        if (count == platform::ShaderConstants::max_lights) break;
        const auto at = static_cast<std::size_t>(count++);
        if (light->kind == LightDescription::Kind::directional) {
            constants.light_position[at] = {-light->direction.x, -light->direction.y, -light->direction.z,
                                            0.0f};
        } else {
            constants.light_position[at] = {light->position.x, light->position.y, light->position.z, 1.0f};
        }
        const float m = light->multiplier;
        constants.light_color[at] = {light->color.r * m, light->color.g * m, light->color.b * m, 1.0f};
        constants.light_range[at] = {light->attenuation_end, 0.0f, 0.0f, 0.0f};
    }
    constants.light_count = count;
}

}  // namespace

bool D3DRenderDevice::start_drawing(RenderDeviceParameters& parameters, std::int32_t width,
                                    std::int32_t height) {
    if (graphics_) {
        if (graphics_->resize(width, height)) return true;
        drawing_error_ =
            "the card cannot make a back buffer of " + std::to_string(width) + " x " + std::to_string(height);
        return false;
    }
    if (!platform::graphics_available()) {
        drawing_error_ = "no graphics layer is installed";
        return false;
    }
    const auto* named = dynamic_cast<const D3DRenderDeviceParameters*>(&parameters);
    drawing_error_.clear();
    graphics_ = platform::create_graphics_device(named != nullptr ? named->window_id : 0, width, height,
                                                 drawing_error_);
    if (!graphics_) return false;
    card_ = graphics_->description();
    if (!shader_libraries.is_loaded(engine_library_name)) {
        shader_libraries.provide(engine_library_name,
                                 std::shared_ptr<const ShaderLibraryFile>(engine_shader_library()));
        shader_libraries.load(engine_library_name);
    }
    // What was acquired before the card existed is uploaded now, the rest
    // at its first draw.
    for (auto& [texture, record] : textures_) upload_texture(*texture, *record);
    return true;
}

void D3DRenderDevice::forget_card_objects() {
    for (auto& [producer, copy] : vertices_) copy->gpu = 0;
    for (auto& [producer, copy] : indices_) copy->gpu = 0;
    for (auto& [texture, record] : textures_) record->gpu = 0;
    programs_.clear();
    frame_buffers_.clear();
    frame_index_buffer_ = 0;
}

void D3DRenderDevice::upload_texture(const Texture& texture, TextureRecord& record) {
    if (record.gpu != 0) graphics_->destroy_texture(record.gpu);
    record.gpu = 0;
    const auto* simple = dynamic_cast<const SimpleTexture*>(&texture);
    const TextureFormat& format = texture.format();
    if (simple == nullptr || simple->producer() == nullptr || format.width < 1 || format.height < 1) return;
    const TextureFormat wanted{format_a8r8g8b8, format.width, format.height};
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(wanted.byte_size()));
    simple->producer()->prepare();
    if (!simple->producer()->write_pixels(pixels.data(), 0, wanted)) return;
    record.gpu = graphics_->create_texture(format.width, format.height, pixels.data());
}

std::uint32_t D3DRenderDevice::program_for(const D3DShaderPass& pass) {
    if (programs_version_ != shader_libraries.version()) {
        // Passes of an unloaded library may be gone: start afresh.
        for (auto& [known, program] : programs_) {
            if (program != 0) graphics_->destroy_program(program);
        }
        programs_.clear();
        programs_version_ = shader_libraries.version();
    }
    const auto found = programs_.find(&pass);
    if (found != programs_.end()) return found->second;
    std::string error;
    const std::uint32_t program = graphics_->create_program(pass.vertex_source, pass.fragment_source, error);
    // Reported once: the pass then draws nothing.
    if (program == 0)
        std::fprintf(stderr, "[D3DRenderDevice] Shader pass %s does not compile: %s\n",
                     pass.name().text().c_str(), error.c_str());
    programs_.emplace(&pass, program);
    return program;
}

std::uint32_t D3DRenderDevice::frame_buffer(std::size_t stream, bool indices, const void* data,
                                            std::size_t bytes) {
    std::uint32_t* slot = &frame_index_buffer_;
    if (!indices) {
        if (frame_buffers_.size() <= stream) frame_buffers_.resize(stream + 1, 0);
        slot = &frame_buffers_[stream];
    }
    if (*slot == 0)
        *slot = graphics_->create_buffer(indices, data, bytes, true);
    else
        graphics_->write_buffer(*slot, data, bytes);
    return *slot;
}

void D3DRenderDevice::draw_on_card(const RenderAtom& atom, std::int32_t technique, std::int32_t method,
                                   bool indexed) {
    const RenderTemplate::MethodList& methods = atom.render_template->methods(technique);
    if (method < 0 || static_cast<std::size_t>(method) >= methods.size()) return;
    const RenderMethod& chosen = *methods[static_cast<std::size_t>(method)];
    const D3DShader* shader = nullptr;
    if (chosen.is_kind_of(CustomRenderMethod::class_id)) {
        shader = shader_libraries.shader_at(static_cast<const CustomRenderMethod&>(chosen).shader_index);
    } else {
        if (template_shaders_version_ != shader_libraries.version()) {
            template_shaders_.clear();
            template_shaders_version_ = shader_libraries.version();
        }
        auto [known, fresh] = template_shaders_.try_emplace(atom.render_template, nullptr);
        if (fresh) {
            known->second = shader_libraries.find_shader(atom.render_template->name().text());
            if (known->second == nullptr) known->second = shader_libraries.find_shader("GOURAUD");
        }
        shader = known->second;
    }
    if (shader == nullptr) return;

    if (!call_) call_ = std::make_unique<platform::DrawCall>();
    platform::DrawCall& call = *call_;
    call.index_buffer = 0;
    call.index_offset = 0;
    std::size_t streams = 0;
    bool has_normals = false;
    for (std::size_t s = 0; s < atom.geometry.size(); ++s) {
        const auto found = vertices_.find(atom.geometry[s]);
        if (found == vertices_.end()) continue;
        VertexCopy& copy = *found->second;
        if (call.streams.size() <= streams) call.streams.resize(streams + 1);
        platform::VertexStream& stream = call.streams[streams];
        stream.attributes.clear();
        stream.offset = 0;
        stream.stride = static_cast<std::int32_t>(layout_size(copy.layout));
        if (copy.storage_kind == 1) {
            if (s >= stream_at_.size() || stream_at_[s] == std::string::npos) continue;
            const std::size_t bytes =
                static_cast<std::size_t>(stream.stride) * static_cast<std::size_t>(copy.vertex_count);
            stream.buffer = frame_buffer(s, false, frame_vertices_.data() + stream_at_[s], bytes);
        } else {
            if (copy.bytes.empty()) continue;
            if (copy.gpu == 0)
                copy.gpu = graphics_->create_buffer(false, copy.bytes.data(), copy.bytes.size(),
                                                    copy.storage_kind == 2);
            stream.buffer = copy.gpu;
        }
        std::int32_t offset = 0;
        for (const VertexElement& element : copy.layout) {
            platform::VertexAttribute attribute;
            if (card_attribute(element, offset, attribute)) stream.attributes.push_back(attribute);
            offset += static_cast<std::int32_t>(stream_format_size(element.format));
        }
        has_normals = has_normals || layout_has(copy.layout, StreamUsage::normal);
        ++streams;
    }
    call.streams.resize(streams);
    if (call.streams.empty() || call.streams.front().buffer == 0) return;

    call.primitive = card_primitive(atom.primitive_kind);
    call.count = element_count(atom.primitive_kind, atom.primitive_count);
    // An indexed atom's indices are whole-buffer vertex numbers (its first
    // vertex is only the lowest they reach): no base vertex is added.
    call.first_vertex = indexed ? 0 : atom.first_vertex;
    if (indexed) {
        const auto& indexed_atom = static_cast<const IndexedRenderAtom&>(atom);
        const auto found = indices_.find(indexed_atom.indices);
        if (found == indices_.end()) return;
        IndexCopy& copy = *found->second;
        if (copy.storage_kind == 1) {
            if (copy.index_count <= 0) return;
            call.index_buffer = frame_buffer(0, true, frame_indices_.data() + indices_at_,
                                             static_cast<std::size_t>(copy.index_count) * 2);
        } else {
            if (copy.indices.empty()) return;
            if (copy.gpu == 0)
                copy.gpu = graphics_->create_buffer(true, copy.indices.data(), copy.indices.size() * 2,
                                                    copy.storage_kind == 2);
            call.index_buffer = copy.gpu;
        }
        call.index_offset = static_cast<std::size_t>(std::max(indexed_atom.first_index, 0)) * 2;
    }
    if (call.index_buffer == 0 && indexed) return;

    platform::ShaderConstants constants;
    copy_matrix(Matrix4::identity(), constants.world);
    copy_matrix(Matrix4::identity(), constants.world_view_projection);
    TransformSP* transform = atom.parameters != nullptr ? atom.parameters->transform_sp() : nullptr;
    if (transform == nullptr) {
        // The environment's camera, where the scene tells its matrices.
        const RenderingEnvironment* environment = RenderingEnvironment::instance();
        const auto& camera_matrices = device_handlers().camera_matrices;
        Matrix4 view;
        Matrix4 projection;
        if (environment != nullptr && environment->camera != nullptr && camera_matrices &&
            camera_matrices(*environment->camera, view, projection))
            copy_matrix(Matrix4::multiply(view, projection), constants.world_view_projection);
    }
    RasterizerStates states;
    if (ShaderParameterSource* parameters = atom.parameters) {
        if (transform != nullptr) {
            const Matrix4& world = transform->world_matrix();
            copy_matrix(world, constants.world);
            copy_matrix(Matrix4::multiply(Matrix4::multiply(world, transform->view_matrix()),
                                          transform->proj_matrix()),
                        constants.world_view_projection);
        }
        if (LightSP* lights = parameters->light_sp()) {
            fill_lights(*lights, constants);
            constants.lighting = has_normals;
        }
        for (int unit = 0; unit < platform::ShaderConstants::max_textures; ++unit) {
            Texture* texture = parameters->texture(card_channels[unit]);
            if (texture == nullptr) continue;
            const auto found = textures_.find(texture);
            if (found == textures_.end() || found->second->version != texture->version)
                acquire_texture(texture);
            if (const auto known = textures_.find(texture); known != textures_.end())
                constants.textures[static_cast<std::size_t>(unit)] = known->second->gpu;
        }
        if (RasterizerSP* rasterizer = parameters->rasterizer_sp()) {
            states.cull_mode = rasterizer->cull_mode();
            states.fill_mode = rasterizer->fill_mode();
            states.depth_mode = rasterizer->depth_mode();
            states.source_blend = rasterizer->source_blend();
            states.dest_blend = rasterizer->dest_blend();
            states.blend_operation = rasterizer->blend_operation();
        }
    }
    call.states = {states.cull_mode,    states.fill_mode,  states.depth_mode,
                   states.source_blend, states.dest_blend, states.blend_operation};
    call.wireframe = wireframe_;
    for (const D3DShaderPass* pass : shader->passes) {
        if (pass == nullptr) continue;
        call.program = program_for(*pass);
        if (call.program != 0) graphics_->draw(call, constants);
    }
}

bool D3DRenderDevice::read_render_target(SimpleRenderTarget* target, void* destination) {
    if (!graphics_ || destination == nullptr || (target != nullptr && target != back_buffer_.get()))
        return false;
    return graphics_->read_back_buffer(destination);
}

}  // namespace kvr::wd3d
