// The graphics card behind the Direct3D device, through a narrow interface
// in place of Direct3D 9's device calls.
//
// The Direct3D device (d3d_render_device.h) keeps every state of the
// render-device interface and decides what is drawn; a GraphicsDevice
// carries it out on the card: the back buffer and its depth-stencil
// surface, clears, vertex and index buffers, textures, shader programs,
// the render states of one draw, the draw itself, presenting, and reading
// the back buffer's pixels back (a test aid). The graphics role
// (platform/graphics, over OpenGL 3.3 core) implements it and installs it
// at start-up; without an installed layer the Direct3D device draws
// nothing and only records (the memory device).
//
// Conventions: pixel rectangles are (left, top, width, height) with the
// origin at the surface's top-left corner, as Direct3D's; every surface
// (back buffer or target) keeps its top row first, so a target drawn into
// reads with v = 0 at its top, as a texture does. Colours are packed ARGB.
// Texture data and read-back pixels come top row first, in Direct3D's
// layouts (A8R8G8B8 is B, G, R, A in memory). Shader programs are GLSL (docs/shader_libraries.md
// gives their inputs). Handles are non-zero; 0 is "none".
//
// A device is made for a window (the system's number of the window, as
// application/native_window.h gives it) or, with window 0 or where the
// window cannot take a context, offscreen; both draw the same pixels, into
// a back buffer of their own. Main thread only. Nothing here throws but
// create_graphics_device without an installed layer (std::logic_error
// "[Platform] No graphics layer installed").
//
// The engine names what it needs here; the platform layer implements it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kvr::platform {

// Attribute locations of the shader programs, by vertex element usage.
enum class VertexInput : std::int32_t {
    position = 0,
    normal = 1,
    color = 2,
    texcoord0 = 3,
    tangent = 4,
    binormal = 5,
    texcoord1 = 6,
    // Four bone numbers (bytes) into the palette, and up to four weights.
    blend_indices = 7,
    blend_weights = 8,
    texcoord2 = 9,
    texcoord3 = 10,
    // A second set of bone numbers and weights (the shadow meshes' per
    // triangle bones).
    blend_indices1 = 11,
    blend_weights1 = 12,
    // Four bytes of a per-vertex image pixel (a height map's, an angle
    // map's), read as the numbers 0..255.
    height_pixel = 13,
};

inline constexpr std::int32_t vertex_input_count = 14;

// Texture formats, by Direct3D's names (render/image.h's codes).
enum class PixelFormat : std::int32_t {
    a8r8g8b8,
    x8r8g8b8,
    r8g8b8,
    r5g6b5,
    x1r5g5b5,
    a1r5g5b5,
    a4r4g4b4,
    // Luminance (grey, opaque), alpha (black), luminance and alpha.
    l8,
    a8,
    a8l8,
    // Blocks of 4 x 4 pixels, kept compressed on the card.
    dxt1,
    dxt3,
    dxt5,
    // Four 32-bit floats: red, green, blue, alpha.
    a32b32g32r32f,
};

// Bytes of one level of that size (whole blocks for the DXT formats); 0 for
// a size below 1.
std::size_t texture_level_bytes(PixelFormat format, std::int32_t width, std::int32_t height);

struct TextureDescription {
    PixelFormat format = PixelFormat::a8r8g8b8;
    std::int32_t width = 0;
    std::int32_t height = 0;
    // The mip levels in the data, each half the one before (at least 1
    // pixel a side). A single level of an uncompressed format gets the
    // card's own mip chain.
    std::int32_t levels = 1;
    // Six faces (+x, -x, +y, -y, +z, -z), each with its levels, one face
    // after the other; square.
    bool cube = false;
};

// What a render target holds.
enum class TargetFormat : std::int32_t {
    // A8R8G8B8 colour.
    color,
    // One 32-bit float (read back as floats).
    r32f,
    // Four 32-bit floats, R, G, B, A.
    rgba32f,
    // Depth (24 bits, with 8 of stencil); materials read it as a grey
    // level (1 far), read back as floats 0..1.
    depth,
};

struct VertexAttribute {
    // ubyte4: four bytes read as the numbers 0..255 (bone numbers).
    enum class Type : std::int32_t { float32, color, short16, ubyte4 };

    VertexInput input = VertexInput::position;
    Type type = Type::float32;
    // 1-4 components (a colour has 4).
    std::int32_t components = 0;
    std::int32_t offset = 0;

    friend bool operator==(const VertexAttribute&, const VertexAttribute&) = default;
};

// One stream of a draw: a buffer and how its vertices are laid out.
struct VertexStream {
    std::uint32_t buffer = 0;
    // Bytes from the buffer's start to the first vertex of the draw.
    std::size_t offset = 0;
    std::int32_t stride = 0;
    std::vector<VertexAttribute> attributes;

    friend bool operator==(const VertexStream&, const VertexStream&) = default;
};

enum class Primitive : std::int32_t { points, lines, line_strip, triangles, triangle_strip, triangle_fan };

// The render states of one draw (shader_parameter_source.h's codes).
struct DrawStates {
    // 0 none, 1 clockwise faces culled, 2 counter-clockwise ones.
    std::int32_t cull_mode = 0;
    // 0 points, 1 wireframe, 2 solid.
    std::int32_t fill_mode = 2;
    // 0 off, 1 test without write, 2 test and write.
    std::int32_t depth_mode = 2;
    // Blend factors and operation; (1, 0) with operation 0 draws opaque.
    std::int32_t source_blend = 1;
    std::int32_t dest_blend = 0;
    std::int32_t blend_operation = 0;
    // 0 none; 1 shadow volumes: two-sided counting where the depth test
    // fails, no colour or depth written, depth clamped; 2 drawn only where
    // the stencil count is not 0, without depth test.
    std::int32_t stencil = 0;
    // 0 less-or-equal, 1 greater-or-equal.
    std::int32_t depth_compare = 0;
    // The depth-bounds test where the card has one: a pixel whose depth
    // already drawn lies outside [depth_low, depth_high] is not drawn.
    bool depth_bounds = false;
    float depth_low = 0.0f;
    float depth_high = 1.0f;

    friend bool operator==(const DrawStates&, const DrawStates&) = default;
};

// What every program may read: the names of docs/shader_libraries.md.
struct ShaderConstants {
    static constexpr std::int32_t max_lights = 4;
    static constexpr std::int32_t max_textures = 4;
    static constexpr std::int32_t max_named_textures = 4;

    // Row-vector matrices, rows one after another.
    std::array<float, 16> world{};
    std::array<float, 16> world_view_projection{};
    std::array<float, 4> diffuse{1.0f, 1.0f, 1.0f, 1.0f};
    std::array<float, 4> ambient{};
    std::int32_t light_count = 0;
    // Per light: position (w 1) or direction towards the light (w 0), the
    // colour, and the range (x; 0 unlimited).
    std::array<std::array<float, 4>, max_lights> light_position{};
    std::array<std::array<float, 4>, max_lights> light_color{};
    std::array<std::array<float, 4>, max_lights> light_range{};
    // Whether the atom's vertices carry a colour, and whether they are lit.
    bool vertex_color = false;
    bool lighting = false;
    // Per light: the direction a spot light shines (w 1 for a spot, 0 for
    // another kind), and in light_range y and z the cosines of the spot's
    // inner and outer half angles.
    std::array<std::array<float, 4>, max_lights> light_direction{};
    // Six colours (+x, -x, +y, -y, +z, -z) that scale the ambient colour
    // by the surface's normal; white changes nothing.
    std::array<std::array<float, 4>, 6> ambient_cube{{{1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1},
                                                      {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}}};
    // The camera's position in the world.
    std::array<float, 3> eye{};
    // Fog: 0 none, 1 linear from start to end, 2 exponential by density.
    std::int32_t fog_mode = 0;
    std::array<float, 4> fog_color{};
    float fog_start = 0.0f;
    float fog_end = 0.0f;
    float fog_density = 0.0f;
    // Texture units 0..3: diffuse, bump normal, self illumination,
    // reflection; 0 binds a white texture. A cube texture goes to the
    // reflection cube (unit 4) instead, whichever channel names it.
    std::array<std::uint32_t, max_textures> textures{};
    // The program's own samplers (ProgramVariable's texture kinds), in the
    // order program_variables lists them, on units after the cube's; 0 (or
    // a texture of the other kind) binds a white one.
    std::array<std::uint32_t, max_named_textures> named_textures{};
    // The program's own variables (GraphicsDevice::program_variables), 16
    // floats each in that order: a number in the first, a vector in the
    // first four, a matrix row after row. Null or fewer: the rest keep
    // what the program last had.
    const float* custom = nullptr;
    std::int32_t custom_count = 0;
};

// A uniform of a program that is none of ShaderConstants' names nor a
// channel's sampler: the engine fills it from the atom's custom parameters
// by name. The first max_named_textures samplers of the program's own are
// variables too (a 2D or a cube texture), the rest are not.
struct ProgramVariable {
    enum class Type : std::int32_t { number, vector, matrix, texture, cube_texture };

    std::string name;
    Type type = Type::vector;
};

// Matrices a draw indexes per vertex: bones (each vertex blends the
// entries its blend indices name by its weights) or instances (the
// vertex's position w numbers the entry that places it, counted from
// `first`). Row-vector matrices as above, 16 floats each. Instance arrays
// place the copies of an instanced draw instead: copy N takes entry N
// (any count up to GraphicsDevice::max_instances).
struct Palette {
    static constexpr std::int32_t max_entries = 128;
    enum class Kind : std::int32_t { none, bones, instances, instance_arrays };

    Kind kind = Kind::none;
    const float* matrices = nullptr;
    // RGBA per entry, multiplying the material colour; null: white.
    const float* colors = nullptr;
    // At most max_entries.
    std::int32_t count = 0;
    std::int32_t first = 0;
    // Bones: the weights each vertex has (0: the first bone counts fully).
    std::int32_t weights = 0;
};

struct DrawCall {
    std::uint32_t program = 0;
    std::vector<VertexStream> streams;
    Primitive primitive = Primitive::triangles;
    // Vertices (without indices) or indices to draw.
    std::int32_t count = 0;
    std::int32_t first_vertex = 0;
    // 0: drawn without indices. 16-bit indices.
    std::uint32_t index_buffer = 0;
    std::size_t index_offset = 0;
    DrawStates states;
    bool wireframe = false;
    Palette palette;
    // Copies of the draw: above 1, the same vertices drawn that many times,
    // each placed and tinted by its entry of the palette's instance arrays.
    std::int32_t instances = 1;
};

class GraphicsDevice {
public:
    GraphicsDevice() = default;
    GraphicsDevice(const GraphicsDevice&) = delete;
    GraphicsDevice& operator=(const GraphicsDevice&) = delete;
    virtual ~GraphicsDevice() = default;

    // The card and driver, for the render capabilities.
    virtual std::string description() const = 0;
    // Whether DrawStates::depth_bounds reaches the card (else it is ignored).
    virtual bool has_depth_bounds() const { return false; }
    // The most instances a draw may have (0: no instanced draws); a draw of
    // more draws nothing.
    virtual std::int32_t max_instances() const { return 0; }
    // Whether the program places copies by the instance arrays (else it
    // knows only the palette's other kinds); false for an unknown one.
    virtual bool reads_instance_arrays(std::uint32_t /*program*/) const { return false; }
    // A back buffer (and depth-stencil surface) of that size; its content
    // is undefined until cleared. False, leaving the old one, when the card
    // cannot make it.
    virtual bool resize(std::int32_t width, std::int32_t height) = 0;
    virtual void set_viewport(const std::array<std::int32_t, 4>& pixels) = 0;
    // Clears the rectangle: bit 0 colour, bit 1 depth (to 1), bit 2 stencil
    // (to 0).
    virtual void clear(const std::array<std::int32_t, 4>& pixels, std::uint32_t flags,
                       std::uint32_t argb) = 0;

    // Buffers of that many bytes (data may be null); dynamic ones are
    // written often.
    virtual std::uint32_t create_buffer(bool indices, const void* data, std::size_t bytes, bool dynamic) = 0;
    // Replaces the whole content (the size may change).
    virtual void write_buffer(std::uint32_t buffer, const void* data, std::size_t bytes) = 0;
    virtual void destroy_buffer(std::uint32_t buffer) = 0;
    // A texture of those levels (texture_level_bytes each, top row first);
    // 0 when the card cannot make it (a format it does not offer, a size
    // it cannot take).
    virtual std::uint32_t create_texture(const TextureDescription& description, const void* data) = 0;
    // One A8R8G8B8 level, with the card's mip chain.
    std::uint32_t create_texture(std::int32_t width, std::int32_t height, const void* pixels) {
        return create_texture(TextureDescription{PixelFormat::a8r8g8b8, width, height, 1, false}, pixels);
    }
    // A texture that draws can go into, its content undefined until drawn;
    // 0 when the card cannot make it.
    virtual std::uint32_t create_render_target(TargetFormat format, std::int32_t width, std::int32_t height) = 0;
    // Destroys textures and render targets alike.
    virtual void destroy_texture(std::uint32_t texture) = 0;
    static constexpr std::int32_t max_color_targets = 4;
    using ColorTargets = std::array<std::uint32_t, max_color_targets>;
    // Where clears and draws go from now on: the colour targets and the
    // depth target (render targets; all 0: the back buffer). Colour target
    // N takes the fragment output at location N (a program writing several
    // names them with layout(location = N)); a clear clears every one. The
    // targets should share a size: draws reach only what they all cover.
    // Colour targets without a depth target use the back buffer's depth
    // surface; a depth target alone draws depth only. Unknown handles count
    // as 0: that output goes nowhere.
    virtual void set_render_targets(const ColorTargets& colors, std::uint32_t depth) = 0;
    void set_render_targets(std::uint32_t color, std::uint32_t depth) {
        set_render_targets(ColorTargets{color, 0, 0, 0}, depth);
    }
    // The render target's pixels in its format (A8R8G8B8 bytes, or floats),
    // top row first; false when it cannot be read.
    virtual bool read_render_target(std::uint32_t target, void* destination) = 0;
    // The ramps of red, green and blue (256 entries each, 0..65535) through
    // which the back buffer is shown and read back.
    virtual void set_gamma_ramp(const std::array<std::uint16_t, 768>& ramp) = 0;
    // A program of the two GLSL stages; 0, with the compiler's log in
    // error, when it does not compile or link. The same two stages give
    // the same program, made once; it goes at the last of its creations'
    // destroy_program.
    virtual std::uint32_t create_program(const std::string& vertex, const std::string& fragment,
                                         std::string& error) = 0;
    virtual void destroy_program(std::uint32_t program) = 0;
    // The program's own variables of the types above (float, vec2-vec4,
    // mat4, sampler2D, samplerCube), in the order ShaderConstants::custom
    // (and named_textures for the samplers) fills them; empty for an
    // unknown program.
    virtual std::vector<ProgramVariable> program_variables(std::uint32_t program) = 0;

    virtual void draw(const DrawCall& call, const ShaderConstants& constants) = 0;
    // Shows the back buffer in the window (nothing offscreen); false when it
    // could not be shown.
    virtual bool present() = 0;
    // The back buffer's pixels as shown (through the gamma ramp),
    // A8R8G8B8 top row first (width x height x 4 bytes); false when they
    // cannot be read.
    virtual bool read_back_buffer(void* destination) = 0;
    // Replaces the back buffer's pixels with a picture in the same layout
    // (A8R8G8B8 top row first, width x height x 4 bytes), shown as it is;
    // false when it cannot be written or the back buffer is not of the
    // picture's size (it may have changed since the caller asked). Another
    // thread may call this and present (the device's notes say how).
    virtual bool write_back_buffer(const void* source, std::int32_t width, std::int32_t height) = 0;
};

// A device of that back-buffer size for the window (0: offscreen). Null,
// with the reason in error, when the system has no graphics to offer.
std::unique_ptr<GraphicsDevice> create_graphics_device(std::uint32_t window, std::int32_t width,
                                                       std::int32_t height, std::string& error);
// Whether a graphics layer is installed.
bool graphics_available();

// What the platform implements: create_graphics_device.
class GraphicsLayer {
public:
    virtual std::unique_ptr<GraphicsDevice> create_device(std::uint32_t window, std::int32_t width,
                                                          std::int32_t height, std::string& error) = 0;

protected:
    ~GraphicsLayer() = default;
};

// Installs the layer (null: none) and answers the one it replaces.
GraphicsLayer* install_graphics_layer(GraphicsLayer* layer);

}  // namespace kvr::platform
