// Billboard groups: any number of textured quads drawn as one indexed atom.
//
// Owners fill `quads` every frame (halo effects, swaying vegetation), or
// keep their quads in a block of the group (particle visualizers), written
// once where the group reads them and drawn in the frames the owner asks
// for; the group turns each quad into four vertices and six indices when
// the device asks for them, written straight into the device's shared
// per-frame buffers (storage kind 1). How a quad turns is
// chosen per group from five alignments:
//   0 camera facing      right = camera right, down = -camera up
//   1 axial z locked     right = camera right, down = (0, 0, -1)
//   2 normal locked      turns about its normal towards the camera
//   3 normal facing      lies across its normal
//   4 screen aligned     screen space, x right and y down, no depth test
// The camera is the rendering environment's; its axes are read once per
// write. A quad's angle (radians, exactly 0 for none) turns it in its plane.
//
// Blend modes: 0 alpha (source alpha, inverse source alpha), 1 premultiplied
// (one, inverse source alpha), 2 additive with alpha (source alpha, one),
// 3 purely additive (one, one).
//
// Record, after the scene node's: the texture's reference id (0: none) and
// the blend mode (i32). Quads, alignment and sort depth are not stored.
//
// The texture is not owned. More than max_quads quads in one frame are not
// drawn beyond the first max_quads: 16-bit indices reach no further. Main
// thread only; nothing here throws but allocation and the archive's errors.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "render/geometry_producer.h"
#include "render/render_atom.h"
#include "render/shader_parameter_source.h"
#include "scene/renderable_object_3d.h"
#include "script/class.h"
#include "utility/math/math_types.h"

namespace kvr {

class Texture;

struct BillboardQuad {
    Vector3 position;
    // The point of the quad on `position`, in fractions of its size from
    // the top-left corner.
    Vector2 origo{0.5f, 0.5f};
    Vector2 uv_min{0.0f, 0.0f};
    Vector2 uv_max{1.0f, 1.0f};
    // Width along the quad's right axis, height along its down axis.
    Vector2 size{1.0f, 1.0f};
    float angle = 0.0f;
    std::uint32_t color = 0xffffffff;
    // Read by the normal-locked and normal-facing alignments only.
    Vector3 normal;
};

// The vertex the group writes: position, packed ARGB colour, one texture
// coordinate pair.
struct BillboardVertex {
    Vector3 position;
    std::uint32_t color;
    float u;
    float v;
};
static_assert(sizeof(BillboardVertex) == 24);

class BillboardGroup : public Class<BillboardGroup, RenderableObject3D> {
public:
    static constexpr std::uint32_t class_id = 0x02814227;
    // Archives hold them (the drawable node base says it is never stored).
    static constexpr bool archived = true;
    static constexpr std::string_view script_name = "BillboardGroup";
    static void register_members(script::MemberSet& set);

    static constexpr std::int32_t max_quads = 16384;
    static constexpr std::int32_t render_layer = 2;
    static constexpr float automatic_depth = -1.0f;

    explicit BillboardGroup(std::int32_t alignment = 0);
    // Quads, texture, blend factors, sort depth and alignment; its own atom,
    // producers and transform.
    // Blocks stay with their owners' group: the copy has none.
    BillboardGroup(const BillboardGroup& other);
    BillboardGroup& operator=(const BillboardGroup&) = delete;
    ~BillboardGroup() override;

    Clonable* clone() const override { return new BillboardGroup(*this); }
    void finish_clone() override {}
    void load(Archive& archive, ReferenceMap& references) override;
    // Fails with UnkownReferenceError for a texture outside the archive.
    void save(Archive& archive, ReferenceMap& references) const override;
    // The node's, then the atom as at construction.
    void finish_load() override;

    // Nothing for no quads; else the atom, at `sort_depth` or (automatic)
    // at the view depth of the group's origin, to render_indexed_atom.
    void render(RenderDevice* device) override;

    // A value outside 0-4 leaves the group without geometry (nothing drawn).
    void set_alignment(std::int32_t alignment);
    std::int32_t alignment() const { return alignment_; }
    void set_blend_mode(std::int32_t mode);
    // The mode whose factors the group has.
    std::int32_t blend_mode() const;
    std::int32_t blend_source() const { return blend_source_; }
    std::int32_t blend_destination() const { return blend_destination_; }

    IndexedRenderAtom& atom() { return atom_; }
    const IndexedRenderAtom& atom() const { return atom_; }
    GeometryProducer* geometry_producer() const { return geometry_.get(); }
    IndexProducer& index_producer() { return indices_; }
    ShaderParameterSource& shader_parameters();

    std::vector<BillboardQuad> quads;
    Texture* texture = nullptr;
    float sort_depth = automatic_depth;

    // The number of quads drawn this frame.
    std::int32_t drawn_quads() const;

    // Blocks: quads an owner keeps in the group from frame to frame. A new
    // block is empty; draw_block draws it this frame after what `quads`
    // holds by then, so the order of the owners' calls is the drawing
    // order. A removed block keeps its quads until clear_drawn, for a frame
    // already handed to the device; its id is then reused. Ids are stable;
    // the vector block() gives may move when blocks are added.
    std::int32_t add_block();
    void remove_block(std::int32_t block);
    std::vector<BillboardQuad>& block(std::int32_t block) { return blocks_[static_cast<std::size_t>(block)]; }
    void draw_block(std::int32_t block);
    // Empties `quads` and the list of blocks drawn: a new frame.
    void clear_drawn();
    // This frame's quads in drawing order, copied (for checks and tools).
    std::vector<BillboardQuad> drawn_list() const;
    // f(first, count) for each stretch of this frame's quads, in order.
    template <class F>
    void for_each_stretch(F&& f) const {
        const std::size_t plain = quads.size();
        for (const Stretch& stretch : drawn_) {
            if (stretch.block >= 0) {
                const std::vector<BillboardQuad>& b = blocks_[static_cast<std::size_t>(stretch.block)];
                if (!b.empty()) f(b.data(), b.size());
            } else if (stretch.first < std::min(stretch.end, plain)) {
                f(quads.data() + stretch.first, std::min(stretch.end, plain) - stretch.first);
            }
        }
        if (plain_mark_ < plain) f(quads.data() + plain_mark_, plain - plain_mark_);
    }

private:
    class Indices final : public IndexProducer {
    public:
        explicit Indices(const BillboardGroup& group) : group_(group) {}
        std::int32_t storage_kind() const override { return 1; }
        void index_layout(std::int32_t& primitive_kind, std::int32_t& index_count) override;
        void write_indices(std::uint16_t* destination, std::int32_t first, std::int32_t count) override;

    private:
        const BillboardGroup& group_;
    };
    class Parameters;

    void initialise_atom();

    // A block (block >= 0) or quads[first, end) of `quads`.
    struct Stretch {
        std::int32_t block;
        std::size_t first;
        std::size_t end;
    };

    IndexedRenderAtom atom_;
    std::unique_ptr<GeometryProducer> geometry_;
    Indices indices_{*this};
    std::unique_ptr<Parameters> parameters_;
    std::int32_t blend_source_ = 4;
    std::int32_t blend_destination_ = 5;
    std::int32_t alignment_ = -1;
    std::vector<std::vector<BillboardQuad>> blocks_;
    std::vector<std::int32_t> free_blocks_;
    // Removed since the last clear_drawn: still readable this frame.
    std::vector<std::int32_t> removed_blocks_;
    std::vector<Stretch> drawn_;
    // Where the quads after the last drawn block start.
    std::size_t plain_mark_ = 0;
};

}  // namespace kvr
