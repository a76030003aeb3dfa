// The Direct3D device's side on the graphics card: making the card's
// device, uploading textures and buffers, and turning a recorded draw into
// the card's draw call (d3d_render_device.h says what a draw uses).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "render/atlas_sub_texture.h"
#include "render/custom_sp.h"
#include "render/d3d9/d3d_render_device.h"
#include "render/d3d9/device_handlers.h"
#include "render/d3d9/graphics_layer.h"
#include "render/image.h"
#include "render/material.h"
#include "render/render_atom.h"
#include "render/render_method_library.h"
#include "render/rendering_environment.h"
#include "render/shader_parameter_source.h"
#include "render/video_texture_pool.h"

namespace kvr::wd3d {

namespace {

// A32B32G32R32F: red, green, blue and alpha floats per texel.
constexpr std::int32_t four_floats = 18;

constexpr const char* engine_library_name = "engine";

// The channels whose textures the programs read, in texture-unit order.
constexpr int card_channels[platform::ShaderConstants::max_textures] = {
    Material::diffuse_texture, Material::bump_normal_texture, Material::self_illumination_texture,
    Material::reflection_texture};

// A per-vertex image pixel (a landscape's height map, a water surface's
// angle map), kept as its four bytes.
constexpr auto image_pixel_usage = static_cast<StreamUsage>(25);

bool card_input(StreamUsage usage, platform::VertexInput& input) {
    // Not one of the enumeration's names.
    if (usage == image_pixel_usage) {
        input = platform::VertexInput::height_pixel;
        return true;
    }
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
        case StreamUsage::blend_indices0:
            input = platform::VertexInput::blend_indices;
            return true;
        case StreamUsage::texcoord2:
            input = platform::VertexInput::texcoord2;
            return true;
        case StreamUsage::texcoord3:
            input = platform::VertexInput::texcoord3;
            return true;
        case StreamUsage::blend_indices1:
            input = platform::VertexInput::blend_indices1;
            return true;
        case StreamUsage::blend_weights1:
            input = platform::VertexInput::blend_weights1;
            return true;
        case StreamUsage::blend_weights0:
            input = platform::VertexInput::blend_weights;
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
            // Bone numbers and image pixels are four plain bytes; a colour is B, G, R, A.
            attribute.type =
                element.usage == StreamUsage::blend_indices0 || element.usage == image_pixel_usage
                    ? platform::VertexAttribute::Type::ubyte4
                    : platform::VertexAttribute::Type::color;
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
    // A source without a list answers its lights by index.
    const LightList& listed = lights.lights();
    std::array<const LightDescription*, platform::ShaderConstants::max_lights> indexed{};
    if (listed.empty()) {
        for (std::int32_t i = 0; i < platform::ShaderConstants::max_lights; ++i)
            indexed[static_cast<std::size_t>(i)] = lights.light_at(i, false);
    }
    const auto place = [&](const LightDescription* light) {
        if (light == nullptr || count == platform::ShaderConstants::max_lights) return;
        const auto at = static_cast<std::size_t>(count++);
        if (light->kind == LightDescription::Kind::directional) {
            constants.light_position[at] = {-light->direction.x, -light->direction.y, -light->direction.z,
                                            0.0f};
        } else {
            constants.light_position[at] = {light->position.x, light->position.y, light->position.z, 1.0f};
        }
        const float m = light->multiplier;
        constants.light_color[at] = {light->color.r * m, light->color.g * m, light->color.b * m, 1.0f};
        // The spot's angles are whole cone angles.
        const bool spot = light->kind == LightDescription::Kind::spot;
        constants.light_range[at] = {light->attenuation_end, std::cos(light->spot_inner * 0.5f),
                                     std::cos(light->spot_outer * 0.5f), 0.0f};
        constants.light_direction[at] = {light->direction.x, light->direction.y, light->direction.z,
                                         spot ? 1.0f : 0.0f};
    };
    for (const LightDescription* light : listed) place(light);
    for (const LightDescription* light : indexed) place(light);
    constants.light_count = count;
    if (const float* cube = lights.ambient_cube()) {
        for (std::size_t face = 0; face < 6; ++face) std::copy_n(cube + 4 * face, 4, constants.ambient_cube[face].begin());
    }
}

void fill_fog(ShaderParameterSource& parameters, platform::ShaderConstants& constants) {
    if (LinearFogSP* linear = parameters.linear_fog_sp()) {
        const Color color = linear->fog_color();
        constants.fog_mode = 1;
        constants.fog_color = {color.r, color.g, color.b, color.a};
        constants.fog_start = linear->fog_start();
        constants.fog_end = linear->fog_end();
    } else if (ExponentialFogSP* exponential = parameters.exponential_fog_sp()) {
        const Color color = exponential->fog_color();
        constants.fog_mode = 2;
        constants.fog_color = {color.r, color.g, color.b, color.a};
        constants.fog_density = exponential->fog_density();
    }
}

// The card's format of an image's code; false for codes the card does not
// take.
bool card_format(std::int32_t code, platform::PixelFormat& format) {
    using platform::PixelFormat;
    switch (code) {
        case format_a8r8g8b8:
            format = PixelFormat::a8r8g8b8;
            return true;
        case format_x8r8g8b8:
            format = PixelFormat::x8r8g8b8;
            return true;
        case format_r8g8b8:
            format = PixelFormat::r8g8b8;
            return true;
        case format_r5g6b5:
            format = PixelFormat::r5g6b5;
            return true;
        case format_x1r5g5b5:
            format = PixelFormat::x1r5g5b5;
            return true;
        case format_a1r5g5b5:
            format = PixelFormat::a1r5g5b5;
            return true;
        case format_a4r4g4b4:
            format = PixelFormat::a4r4g4b4;
            return true;
        case format_l8:
            format = PixelFormat::l8;
            return true;
        case format_a8:
            format = PixelFormat::a8;
            return true;
        case format_a8l8:
            format = PixelFormat::a8l8;
            return true;
        case format_dxt1:
            format = PixelFormat::dxt1;
            return true;
        case format_dxt3:
            format = PixelFormat::dxt3;
            return true;
        case format_dxt5:
            format = PixelFormat::dxt5;
            return true;
        case four_floats:
            format = PixelFormat::a32b32g32r32f;
            return true;
        default:
            return false;
    }
}

// What a render target's format code holds on the card; false for a code
// no target is made of.
bool card_target_format(std::int32_t code, platform::TargetFormat& format) {
    switch (code) {
        case format_x8r8g8b8:
        case format_a8r8g8b8:
            format = platform::TargetFormat::color;
            return true;
        case 16:
            format = platform::TargetFormat::r32f;
            return true;
        case four_floats:
            format = platform::TargetFormat::rgba32f;
            return true;
        case format_depth_stencil:
        case 26:
            format = platform::TargetFormat::depth;
            return true;
        default:
            return false;
    }
}

// The parameter-block arrays of batched instances.
const script::idstring instance_world("world_tm");
const script::idstring instance_color("diffuse_color");
const script::idstring instance_opacity("diffuse_opacity");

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
    set_gamma_ramp(&gamma_);
    return true;
}

void D3DRenderDevice::forget_card_objects() {
    for (auto& [producer, copy] : vertices_) copy->gpu = 0;
    for (auto& [producer, copy] : indices_) copy->gpu = 0;
    for (auto& [texture, record] : textures_) record->gpu = 0;
    programs_.clear();
    program_variables_.clear();
    frame_buffers_.clear();
    frame_index_buffer_ = 0;
}

void D3DRenderDevice::upload_texture(const Texture& texture, TextureRecord& record) {
    if (const auto* target = texture.as_render_target()) {
        // Made when it is bound or read (card_target); a rebuild makes it anew.
        if (record.gpu != 0) graphics_->destroy_texture(record.gpu);
        record.gpu = 0;
        card_target(const_cast<SimpleRenderTarget*>(target));
        return;
    }
    if (record.gpu != 0) graphics_->destroy_texture(record.gpu);
    record.gpu = 0;
    // A video texture holds its current picture itself, uploaded again
    // whenever its version moves.
    if (const auto* video = dynamic_cast<const VideoTexture*>(&texture)) {
        platform::TextureDescription description;
        description.width = video->format().width;
        description.height = video->format().height;
        description.levels = 1;
        if (!card_format(video->format().code, description.format) || video->pixels().empty()) return;
        record.gpu = graphics_->create_texture(description, video->pixels().data());
        return;
    }
    // The faces to upload: an image's own face (six of a cube image), or
    // the first face of each of a cube texture's six images.
    struct Face {
        const ImageProducer* producer;
        const Image* image;
        std::int32_t face;
    };
    std::vector<Face> faces;
    if (const auto* simple = kind_cast<SimpleTexture>(texture.archived_object())) {
        if (simple->producer() == nullptr) return;
        simple->producer()->prepare();
        const Image* image = simple->producer()->image();
        if (image == nullptr) return;
        const std::int32_t count = image->face_count == CubicTexture::face_count ? image->face_count : 1;
        for (std::int32_t face = 0; face < count; ++face) faces.push_back({simple->producer(), image, face});
    } else if (const auto* cube = kind_cast<CubicTexture>(texture.archived_object())) {
        for (int face = 0; face < CubicTexture::face_count; ++face) {
            ImageProducer* producer = cube->face(face);
            if (producer == nullptr) return;
            producer->prepare();
            if (producer->image() == nullptr) return;
            faces.push_back({producer, producer->image(), 0});
        }
    } else {
        return;
    }
    const Image& first = *faces.front().image;
    for (const Face& face : faces) {
        if (!(face.image->format == first.format) || face.image->mip_count != first.mip_count) return;
    }
    platform::TextureDescription description;
    description.width = first.format.width;
    description.height = first.format.height;
    description.levels = std::max(first.mip_count, 1);
    description.cube = faces.size() == static_cast<std::size_t>(CubicTexture::face_count);
    std::vector<std::uint8_t> data;
    if (card_format(first.format.code, description.format)) {
        std::size_t face_size = 0;
        for (std::int32_t level = 0; level < description.levels; ++level)
            face_size += platform::texture_level_bytes(description.format, level_side(description.width, level),
                                                       level_side(description.height, level));
        for (const Face& face : faces) {
            // An image whose bytes do not hold every level is not read past.
            const std::uint64_t at = face.image->level_offset(face.face, 0);
            if (at + face_size > face.image->bytes.size()) return;
            const std::uint8_t* bytes = face.image->bytes.data() + at;
            data.insert(data.end(), bytes, bytes + face_size);
        }
    } else {
        // A format the card does not take goes as A8R8G8B8 where the
        // producer writes it; otherwise the texture draws white.
        description.format = platform::PixelFormat::a8r8g8b8;
        description.levels = 1;
        const TextureFormat wanted{format_a8r8g8b8, description.width, description.height};
        const auto face_size = static_cast<std::size_t>(wanted.byte_size());
        data.resize(face_size * faces.size());
        for (std::size_t i = 0; i < faces.size(); ++i) {
            std::uint8_t* out = data.data() + face_size * i;
            if (!faces[i].producer->write_pixels(out, 0, wanted, faces[i].face)) return;
        }
    }
    record.gpu = graphics_->create_texture(description, data.data());
}

std::uint32_t D3DRenderDevice::card_target(SimpleRenderTarget* target) {
    if (target == nullptr || !graphics_) return 0;
    auto found = textures_.find(target);
    if (found == textures_.end()) {
        acquire_texture(target);
        found = textures_.find(target);
        if (found == textures_.end()) return 0;
    }
    TextureRecord& record = *found->second;
    const TextureFormat& format = target->format();
    if (record.gpu != 0 && record.card_format == format) return record.gpu;
    if (record.gpu != 0) graphics_->destroy_texture(record.gpu);
    record.gpu = 0;
    record.card_format = format;
    platform::TargetFormat kind;
    if (format.width < 1 || format.height < 1 || !card_target_format(format.code, kind)) return 0;
    record.gpu = graphics_->create_render_target(kind, format.width, format.height);
    return record.gpu;
}

std::uint32_t D3DRenderDevice::card_texture(Texture* texture) {
    if (texture == nullptr) return 0;
    // A region draws its page: its users address the page through its
    // UV offset and scale.
    if (const auto* region = texture->as_atlas_region()) texture = region->page();
    if (texture == nullptr) return 0;
    const auto found = textures_.find(texture);
    if (found == textures_.end() || found->second->version != texture->version) acquire_texture(texture);
    const auto known = textures_.find(texture);
    return known != textures_.end() ? known->second->gpu : 0;
}

void D3DRenderDevice::bind_card_targets() {
    if (!graphics_) return;
    static_assert(std::tuple_size_v<platform::GraphicsDevice::ColorTargets> == RenderLayer::max_targets);
    // The null colour target takes nothing: the card draws depth alone.
    // Further targets count only beside a first one, as the back buffer
    // takes no others.
    const bool depth_only = null_color_target();
    platform::GraphicsDevice::ColorTargets colors{};
    bool made = true;
    for (std::size_t slot = 0; slot < colors.size() && !depth_only && bound_[0] != nullptr; ++slot) {
        colors[slot] = card_target(bound_[slot]);
        made = made && (bound_[slot] == nullptr || colors[slot] != 0);
    }
    const std::uint32_t depth = card_target(depth_target_);
    // A target the card could not make takes no draws rather than letting
    // them reach the back buffer.
    card_targets_bound_ = made && (depth_target_ == nullptr || depth != 0);
    if (!card_targets_bound_) colors = {};
    graphics_->set_render_targets(colors, card_targets_bound_ ? depth : 0);
    if (card_targets_bound_) graphics_->set_viewport(pixel_viewport_);
}

std::int32_t D3DRenderDevice::fill_palette(const RenderAtom& atom, bool skinned, std::int32_t weights) {
    ShaderParameterSource* parameters = atom.parameters;
    if (parameters == nullptr) return 0;
    palette_colors_.clear();
    if (skinned) {
        MatrixBlendingSP* blending = parameters->matrix_blending_sp();
        if (blending == nullptr) return 0;
        const std::vector<const Matrix4*>& bones = blending->bone_matrices();
        const auto count = static_cast<std::int32_t>(std::min<std::size_t>(bones.size(), platform::Palette::max_entries));
        palette_matrices_.resize(static_cast<std::size_t>(count) * 16);
        for (std::int32_t i = 0; i < count; ++i) {
            const Matrix4* bone = bones[static_cast<std::size_t>(i)];
            std::memcpy(palette_matrices_.data() + 16 * i, (bone != nullptr ? *bone : Matrix4::identity()).m,
                        sizeof(Matrix4::m));
        }
        call_->palette = {platform::Palette::Kind::bones, palette_matrices_.data(), nullptr, count, 0, weights};
        return count;
    }
    CustomSP* block = parameters->parameter_block();
    if (block == nullptr) return 0;
    // Arrays answer empty where the block has none.
    const std::vector<Matrix4>& worlds = block->matrix4_array(instance_world);
    if (worlds.empty()) return 0;
    const auto count = static_cast<std::int32_t>(worlds.size());
    palette_matrices_.resize(worlds.size() * 16);
    for (std::size_t i = 0; i < worlds.size(); ++i)
        std::memcpy(palette_matrices_.data() + 16 * i, worlds[i].m, sizeof(Matrix4::m));
    const std::vector<Vector3>& colors = block->vector3_array(instance_color);
    if (colors.size() == worlds.size()) {
        const std::vector<float>& opacities = block->scalar_array(instance_opacity);
        palette_colors_.resize(worlds.size() * 4);
        for (std::size_t i = 0; i < worlds.size(); ++i) {
            const float opacity = opacities.size() == worlds.size() ? opacities[i] : 1.0f;
            std::copy_n(std::array<float, 4>{colors[i].x, colors[i].y, colors[i].z, opacity}.begin(), 4,
                        palette_colors_.begin() + static_cast<std::ptrdiff_t>(4 * i));
        }
    }
    call_->palette = {platform::Palette::Kind::instances, palette_matrices_.data(),
                      palette_colors_.empty() ? nullptr : palette_colors_.data(), count, 0, 0};
    return count;
}

std::uint32_t D3DRenderDevice::program_for(const D3DShaderPass& pass) {
    if (programs_version_ != shader_libraries.version()) {
        // Passes of an unloaded library may be gone: start afresh.
        for (auto& [known, program] : programs_) {
            if (program != 0) graphics_->destroy_program(program);
        }
        programs_.clear();
        program_variables_.clear();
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
    if (program != 0) {
        std::vector<std::pair<script::idstring, std::int32_t>> variables;
        for (const platform::ProgramVariable& variable : graphics_->program_variables(program))
            variables.emplace_back(script::idstring(variable.name), static_cast<std::int32_t>(variable.type));
        if (!variables.empty()) program_variables_[program] = std::move(variables);
    }
    return program;
}

void D3DRenderDevice::fill_custom(std::uint32_t program, const RenderAtom& atom,
                                  platform::ShaderConstants& constants) {
    constants.custom = nullptr;
    constants.custom_count = 0;
    constants.named_textures = {};
    const auto found = program_variables_.find(program);
    CustomSP* block = atom.parameters != nullptr ? atom.parameters->parameter_block() : nullptr;
    if (found == program_variables_.end()) return;
    const auto& variables = found->second;
    // Without a block the program's own variables are zero and its samplers
    // white: the card keeps uniforms per program, so leaving them unset would
    // draw with the previous atom's values.
    custom_values_.assign(variables.size() * 16, 0.0f);
    constants.custom = custom_values_.data();
    constants.custom_count = static_cast<std::int32_t>(variables.size());
    if (block == nullptr) return;
    float* out = custom_values_.data();
    std::size_t named = 0;
    for (const auto& [name, type] : variables) {
        switch (static_cast<platform::ProgramVariable::Type>(type)) {
            case platform::ProgramVariable::Type::number:
                out[0] = block->float_value(name);
                break;
            case platform::ProgramVariable::Type::vector: {
                const Vector3& value = block->vector_value(name);
                out[0] = value.x;
                out[1] = value.y;
                out[2] = value.z;
                break;
            }
            case platform::ProgramVariable::Type::matrix:
                std::memcpy(out, block->matrix_value(name).m, sizeof(Matrix4::m));
                break;
            case platform::ProgramVariable::Type::texture:
            case platform::ProgramVariable::Type::cube_texture:
                if (named < constants.named_textures.size())
                    constants.named_textures[named++] = card_texture(block->texture_value(name));
                break;
        }
        out += 16;
    }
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
    call.instances = 1;
    std::size_t streams = 0;
    bool has_normals = false;
    bool skinned = false;
    std::int32_t weights = 0;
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
        for (const VertexElement& element : copy.layout) {
            if (element.usage == StreamUsage::blend_indices0) skinned = true;
            if (element.usage == StreamUsage::blend_weights0)
                weights = element.format >= StreamFormat::float1 && element.format <= StreamFormat::float4
                              ? static_cast<std::int32_t>(element.format)
                              : 0;
        }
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
            const Matrix4& view = transform->view_matrix();
            copy_matrix(world, constants.world);
            copy_matrix(Matrix4::multiply(Matrix4::multiply(world, view), transform->proj_matrix()),
                        constants.world_view_projection);
            // The camera's position: the inverse view's last row, kept
            // while the view stays.
            if (std::memcmp(view.m, eye_view_.m, sizeof(view.m)) != 0) {
                eye_view_ = view;
                Matrix4 inverse = view;
                inverse.invert();
                eye_ = {inverse.m[3][0], inverse.m[3][1], inverse.m[3][2]};
            }
            constants.eye = eye_;
        }
        if (LightSP* lights = parameters->light_sp()) {
            fill_lights(*lights, constants);
            constants.lighting = has_normals;
        }
        fill_fog(*parameters, constants);
        // A channel the atom leaves empty takes the texture that its custom
        // parameters give by the channel's name (a light volume reads the
        // surfaces of the pass that draws it).
        CustomSP* named = parameters->parameter_block();
        for (int unit = 0; unit < platform::ShaderConstants::max_textures; ++unit) {
            Texture* texture = parameters->texture(card_channels[unit]);
            if (texture == nullptr && named != nullptr)
                texture = named->texture_value(Material::channel_names()[static_cast<std::size_t>(card_channels[unit])]);
            constants.textures[static_cast<std::size_t>(unit)] = card_texture(texture);
        }
        if (RasterizerSP* rasterizer = parameters->rasterizer_sp()) {
            states.cull_mode = rasterizer->cull_mode();
            states.fill_mode = rasterizer->fill_mode();
            states.depth_mode = rasterizer->depth_mode();
            states.source_blend = rasterizer->source_blend();
            states.dest_blend = rasterizer->dest_blend();
            states.blend_operation = rasterizer->blend_operation();
            states.depth_compare = rasterizer->depth_compare();
            states.depth_bounds = rasterizer->depth_bounds(states.depth_low, states.depth_high);
        }
    }
    call.states = {states.cull_mode,    states.fill_mode,  states.depth_mode,
                   states.source_blend, states.dest_blend, states.blend_operation,
                   static_cast<std::int32_t>(chosen.stencil), states.depth_compare};
    call.states.depth_bounds = states.depth_bounds;
    call.states.depth_low = states.depth_low;
    call.states.depth_high = states.depth_high;
    call.wireframe = wireframe_;
    call.palette = {};
    const std::int32_t entries = fill_palette(atom, skinned, weights);
    // Every instance has as many indices, one after another, and its own
    // vertices. Where the card takes instanced draws of that many, the
    // first instance's indices are drawn once per instance, each placed by
    // its own entry of the instance arrays: one draw, however many.
    const bool instanced = call.palette.kind == platform::Palette::Kind::instances;
    bool arrays = instanced && indexed && entries > 1 && call.count % entries == 0 &&
                  entries <= graphics_->max_instances();
    // A library's own pass may know only the palette: then every pass goes
    // in runs, in the order they always had.
    for (const D3DShaderPass* pass : shader->passes) {
        if (!arrays || pass == nullptr) continue;
        const std::uint32_t program = program_for(*pass);
        if (program != 0 && !graphics_->reads_instance_arrays(program)) arrays = false;
    }
    if (arrays) {
        call.count /= entries;
        call.instances = entries;
        call.palette.kind = platform::Palette::Kind::instance_arrays;
    }
    // Else instances beyond one palette go in runs, each over its
    // instances' indices.
    constexpr std::int32_t run = platform::Palette::max_entries;
    const bool runs = !arrays && instanced && entries > run;
    if (runs && (!indexed || call.count % entries != 0)) return;
    const std::int32_t per_instance = runs ? call.count / entries : 0;
    const std::size_t first_index = call.index_offset;
    for (std::int32_t first = 0; first < (arrays ? 1 : std::max(entries, 1)); first += run) {
        if (runs) {
            const std::int32_t count = std::min(run, entries - first);
            call.palette.first = first;
            call.palette.count = count;
            call.palette.matrices = palette_matrices_.data() + 16 * static_cast<std::size_t>(first);
            if (!palette_colors_.empty()) call.palette.colors = palette_colors_.data() + 4 * static_cast<std::size_t>(first);
            call.index_offset = first_index + static_cast<std::size_t>(first) * static_cast<std::size_t>(per_instance) * 2;
            call.count = count * per_instance;
        }
        for (const D3DShaderPass* pass : shader->passes) {
            if (pass == nullptr) continue;
            call.program = program_for(*pass);
            if (call.program == 0) continue;
            fill_custom(call.program, atom, constants);
            graphics_->draw(call, constants);
        }
    }
}

bool D3DRenderDevice::read_render_target(SimpleRenderTarget* target, void* destination) {
    if (!graphics_ || destination == nullptr) return false;
    if (target == nullptr || target == back_buffer_.get()) return graphics_->read_back_buffer(destination);
    const auto found = textures_.find(target);
    if (found == textures_.end() || found->second->gpu == 0 || !(found->second->card_format == target->format()))
        return false;
    return graphics_->read_render_target(found->second->gpu, destination);
}

}  // namespace kvr::wd3d
