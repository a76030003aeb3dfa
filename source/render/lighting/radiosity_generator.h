// The radiosity generator: the script library "RadiosityGenerator" that
// bakes lightmaps on the graphics card.
//
// It keeps one record (StaticModel) for every model that receives a
// lightmap and one for every underlay model that only takes part in the
// light exchange. A lightmapped record owns the textures that show its
// images: the gathered light (float, format 18), the light the surface
// sends out again (that times the reflectance) and the developed 8-bit
// lightmap (format 11), which the lightmap manager hands to the model's
// shaders. The images themselves live in the generator's image store and
// go with hard_reset.
//
// Baking is scripted: a texture generator's "accumulator" and
// "lightmap_developer" effects are bound with set_effect, a patch renderer
// and its resolution chosen (set_renderer, set_render_resolution), models
// registered by the lightmap manager. Choosing the resolution rebuilds the
// renderer's targets and the reduction chain: float targets halving from
// half the renderer's target size down to 2 texels a side, whose last step
// writes into the 1 x 1 average target.
//
// Gathering (render_patch) draws the scene from each patch with the
// renderer, reduces the picture to its average with the "accumulator"
// effect and stores it in the patch's texel; development turns gathered
// light into the 8-bit lightmap with the "lightmap_developer" effect.
// Energy files carry one model's gathered light between the copies of a
// distributed bake.
//
// Refusals are null or false answers (add_lightmap_model, setup_model,
// read_back); the errors in text are the archive's, for an energy file
// shorter than its image, and ErrorWithCStack for one holding a texel of
// no finite number. Main thread only; not re-entrant.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "render/custom_sp.h"
#include "render/geometry_accessor.h"
#include "render/image.h"
#include "render/texture.h"
#include "scene/camera.h"
#include "script/checked.h"
#include "script/class.h"
#include "script/script_value.h"
#include "utility/math/color.h"
#include "utility/math/math_types.h"
#include "utility/text/idstring.h"

class Archive;

namespace tg {
class ScreenBitmap;
class TextureEffectInstanceInterface;
class TextureGenerator;
}  // namespace tg

namespace kvr {

class CustomSP;
class Frustum;
class Model;
class RenderDevice;
class RenderTemplate;

inline constexpr std::int32_t format_a32b32g32r32f = 18;

// A texture over one image producer whose owner raises `version` when the
// pixels change, so that the device reads the producer again. A simple
// texture to the device, which uploads those; never archived.
class UpdatableTexture : public SimpleTexture {
public:
    explicit UpdatableTexture(ImageProducer* producer) : SimpleTexture(producer) {}
};

// A producer over an image that somebody else owns; it must outlive the
// producer or be replaced first (set_image).
class ImageReferenceProducer : public ImageProducer {
public:
    void prepare() override {}
    void release_data() override {}
    const Image* image() const override { return image_; }
    void set_image(const Image* image) { image_ = image; }

private:
    const Image* image_ = nullptr;
};

// A zero-filled raw image of one level.
Image make_raw_image(std::int32_t format_code, std::int32_t width, std::int32_t height);

// The 2 x 2 average of a four-float image into one of half its width and
// height (format 18 both); nothing when the sizes do not match.
void fold_image(const Image& source, Image& destination);

// Reads an energy file's texels (16 bytes each, row by row, no header) into
// the four-float image: all of it or nothing. A file shorter than the image
// throws the archive's range error naming it, one with a float that is no
// finite number ErrorWithCStack "[RadiosityGenerator] <file>: texel <n>
// holds no finite number"; extra bytes are ignored.
void read_energy_file(Archive& file, Image& image);

class RadiosityGenerator final : public Class<RadiosityGenerator, script::LibraryHelper> {
public:
    static constexpr std::uint32_t class_id = 0x5c3948bc;
    static constexpr std::string_view script_name = "RadiosityGenerator";
    // The members of radiosity_generator_members.cpp.
    static void register_members(script::MemberSet& set);

    struct StaticModel;

    struct Patch {
        Vector3 position;
        Vector3 normal;
        float u = 0.0f;
        float v = 0.0f;
        float weight = 1.0f;
        StaticModel* model = nullptr;
    };

    // Sends out the record's reflectance times every float of its image.
    class ExcidentProducer final : public ImageReferenceProducer {
    public:
        explicit ExcidentProducer(const StaticModel& record) : record_(record) {}
        const Image* image() const override;

    private:
        const StaticModel& record_;
        mutable Image scaled_;
    };

    // What the radiosity render templates read of one record, and the four
    // values every record shares (set by the renderers for each view).
    class RadiosityCustomSP final : public StaticCustomSPSet<RadiosityCustomSP> {
    public:
        explicit RadiosityCustomSP(StaticModel& owner) : record(owner) {}
        static void declare_variables(CustomSPTable& table);
        float float_value(script::idstring name) override;
        const Vector3& vector_value(script::idstring name) override;
        Texture* texture_value(script::idstring name) override;

        // Camera A of the renderer made last; null before the first and
        // once that renderer is gone.
        static inline const Camera* current_camera = nullptr;
        static inline Vector3 clip_scale;
        static inline Vector3 clip_offset;
        static inline Vector3 patch_normal;

    private:
        StaticModel& record;
    };

    struct StaticModel {
        explicit StaticModel(Model* lightmapped);
        ~StaticModel();
        StaticModel(const StaticModel&) = delete;
        StaticModel& operator=(const StaticModel&) = delete;

        // Checked: scripts add any model (a unit's among them) and may delete
        // it between two steps of a bake; a record whose model went takes no
        // part in drawing or patch placement.
        script::Checked<Model> model;
        // The model's name when it was added, for its energy file and for
        // what its patches see.
        script::idstring name;
        std::int32_t index = 0;
        bool alpha_masked = false;
        // In the generator's image store; null for underlays.
        Image* lightmap_image = nullptr;
        Image* gather_image = nullptr;
        Image* developed_image = nullptr;
        // The model's mesh as patch placement read it; held while the
        // record lives.
        GeometryAccessorRef geometry;
        ExcidentProducer excident_producer{*this};
        ImageReferenceProducer incident_producer;
        ImageReferenceProducer developed_producer;
        UpdatableTexture excident_texture{&excident_producer};
        UpdatableTexture incident_texture{&incident_producer};
        UpdatableTexture debug_lightmap_texture{&developed_producer};
        // Underlays: their render template; empty for the "emitter" role.
        script::idstring template_name;
        float emission = 0.0f;
        float reflectance = 0.8f;
        std::int32_t uv_set = 0;
        std::vector<script::idstring> excluded_models;
        std::vector<script::idstring> included_models;
        RadiosityCustomSP shader_parameters{*this};
    };

    // Draws what one patch sees; the three kinds differ in their cameras
    // and in the size of their targets (resolution x scale). Camera A sees
    // the models from the patch; camera B, where there is one, sees the
    // underlays (sky, far surroundings) from the world origin.
    class Renderer {
    public:
        Renderer(RadiosityGenerator& owner, float x_scale, float y_scale);
        virtual ~Renderer();
        Renderer(const Renderer&) = delete;
        Renderer& operator=(const Renderer&) = delete;

        // Float colour and depth-stencil targets of the scaled size.
        virtual void create_targets(std::int32_t resolution);
        SimpleRenderTarget* render_target() const { return color_target.get(); }
        // Draws what the patch sees into the colour target.
        virtual void render(RenderDevice* device, const Patch& patch) = 0;
        // Camera A serves both where there is no camera B.
        virtual Camera& underlay_camera() { return camera_a; }

        RadiosityGenerator& generator;
        float scale_x;
        float scale_y;
        std::unique_ptr<SimpleRenderTarget> color_target;
        std::unique_ptr<SimpleRenderTarget> depth_target;
        Camera camera_a;

    protected:
        void make_targets(std::int32_t width, std::int32_t height);
        // Binds the targets, puts camera A on the patch and clears; the
        // environment is put back by the caller's saved state.
        void begin_view(RenderDevice* device, const Patch& patch);
        // Camera A's lens; it becomes the shared current camera.
        void set_lens(float fov_radians, float far_range, bool square);
        // Camera B: camera A's lens from the origin, reaching farther.
        static void set_underlay_lens(Camera& camera_b, const Camera& camera_a);
    };

    class HemisphereRenderer final : public Renderer {
    public:
        explicit HemisphereRenderer(RadiosityGenerator& owner);
        void create_targets(std::int32_t resolution) override { make_targets(resolution, resolution); }
        void render(RenderDevice* device, const Patch& patch) override;
    };
    class HemicubeRenderer final : public Renderer {
    public:
        explicit HemicubeRenderer(RadiosityGenerator& owner);
        void render(RenderDevice* device, const Patch& patch) override;
        Camera& underlay_camera() override { return camera_b; }
        Camera camera_b;
    };
    class CubemapRenderer final : public Renderer {
    public:
        explicit CubemapRenderer(RadiosityGenerator& owner);
        // Only the patch's position counts: the view is the face's.
        void render(RenderDevice* device, const Patch& patch) override;
        Camera& underlay_camera() override { return camera_b; }
        Camera camera_b;
        std::int32_t face = 0;
    };

    // One model's render state, overridden for a gathering and put back
    // when the state is destroyed.
    class ModelState {
    public:
        explicit ModelState(Model& overridden);
        ~ModelState();
        ModelState(const ModelState&) = delete;
        ModelState& operator=(const ModelState&) = delete;

        // Every render group draws with that template (null entry when the
        // name is unknown).
        void set_template(script::idstring name);
        void add_source(CustomSP* source);

        Model& model;
        bool saved_visible;
        bool saved_never_culled;
        const RenderTemplate* template_entry = nullptr;
        bool ignore_materials = false;
        // Each render group's template override.
        std::vector<script::idstring> groups;
        std::vector<CustomSP*> added_sources;
    };

    // `device` is not owned; `distributed` says the application runs as
    // "lightmap_slave" or "lightmap_server".
    RadiosityGenerator(RenderDevice* device, bool distributed);
    ~RadiosityGenerator() override;

    // Native operations of the lightmap manager.
    //
    // The record's developed lightmap texture; null, and nothing kept, for
    // a uv_set of -1 or when `setup` asks for patches and none is placed.
    // The name lists are texts of names split at "|".
    UpdatableTexture* add_lightmap_model(Model* model, std::int32_t index, float emission, float reflectance,
                                         std::int32_t uv_set, std::int32_t width, std::int32_t height,
                                         bool alpha_masked, bool setup, bool restricted,
                                         script::idstring excluded_models, script::idstring included_models);
    void add_underlay_model(Model* model, float emission, script::idstring template_name);
    // Drops patches, models and underlays with their images, and with them
    // the lightmap textures add_lightmap_model handed out; the reset
    // listener is told first, while they still exist.
    void hard_reset();
    // Called at the start of every hard_reset (also a script's): the
    // lightmap manager lets go of the textures it holds. Empty: none.
    void set_reset_listener(std::function<void()> listener) { reset_listener_ = std::move(listener); }
    // Whether the texture is a record's developed lightmap, one that goes
    // with hard_reset.
    bool owns_lightmap(const Texture* texture) const;
    // Copies the texels of a render target (through the device) or of a
    // texture (from its producer's image) into `image`, which must have the
    // texture's format and size. False when the device refuses or the
    // texture has no image of that format and size.
    bool read_back(Image& image, Texture& texture);

    // Script members.
    std::int32_t num_patches() const { return static_cast<std::int32_t>(patches_.size()); }
    std::int32_t start_patch() const { return 0; }
    std::int32_t end_patch() const { return num_patches() - 1; }
    // "hemisphere", "hemicube" or "cubemap"; any other name: no renderer.
    void set_renderer(script::idstring name);
    // A side outside 0 to max_render_resolution throws "[RadiosityGenerator]
    // ..." and changes nothing.
    void set_render_resolution(std::int32_t resolution);
    // The hemicube draws at twice the side: the largest target a layer may
    // have.
    static constexpr std::int32_t max_render_resolution = 4096;
    // The debug view (debug_view.cpp): "renderer_target" shows the
    // renderer's target, "average_luminance" the chain's target at the
    // luminance index, "lightmap" nothing; other names change nothing.
    void set_debug_view(const std::string& name);
    void set_debug_average_luminance_index(std::int32_t index);
    // Writes the shown texture as an uncompressed TGA through the virtual
    // file system; the file of a float texture stays empty.
    void save_debug_view(const std::string& path);
    // Draws the shown texture over the screen while the view is active.
    void render_debug_view(RenderDevice* device);
    // The texture the view shows, also on its bitmap.
    void show_debug_texture(Texture* texture);
    Texture* debug_texture() const { return debug_texture_; }
    tg::ScreenBitmap* debug_bitmap() const { return debug_bitmap_.get(); }
    // Reads the XML file into the texture generator; the parser's errors
    // propagate, and a file that cannot be read throws "[RadiosityGenerator]
    // ...".
    void load_texture_generator(script::idstring file);
    // A new instance of the effect bound to the role (the role's previous
    // one destroyed); null for an effect the generator lacks.
    tg::TextureEffectInstanceInterface* set_effect(script::idstring role, script::idstring effect);
    void set_debug_view_active(bool active) { debug_view_active_ = active; }
    void set_debug_model(script::idstring model) { debug_model_ = model; }
    void set_render_template(script::idstring role, script::idstring template_name) {
        render_templates_[role] = template_name;
    }
    void set_ignore_materials(bool ignore) { ignore_materials_ = ignore; }
    void debug_show_sample_points(bool show) { debug_show_sample_points_ = show; }
    void show_progress(bool show) { show_progress_ = show; }
    void set_super_sample_mode(bool on) { super_sample_mode_ = on; }
    bool super_sample_mode() const { return super_sample_mode_; }
    std::int32_t num_models() const { return static_cast<std::int32_t>(models_.size()); }

    // Energy files and development (light_gathering.cpp). A file is
    // "<folder><index>_<model>_energy.raw", the folder text used as it
    // stands. Files that are missing or do not open are skipped; a short
    // one throws the archive's range error and leaves its record as it was.
    //
    // Develops every record, reading its energy file from the folder first
    // when super-sampling (an empty folder reads nothing).
    void develop_lightmaps(const std::string& folder);
    // Reads each record's energy file into its lightmap image (folded from
    // twice the size when super-sampling).
    void load_intermediate_path(const std::string& folder);
    // Writes the record's gather image to its energy file on disk; nothing
    // for an index outside the models.
    void save_intermediate_model(std::int32_t index, const std::string& folder);
    std::string energy_file_name(const StaticModel& record, const std::string& folder) const;
    // The "lightmap_developer" effect from the record's gathered light into
    // its developed image; nothing without that effect.
    void develop_model(StaticModel& record);
    void develop_models(const std::vector<StaticModel*>& records, const std::string& folder);
    // The colour times the patch's weight into the patch's texel of its
    // model's gather image.
    static void store_result(const Patch& patch, const float (&colour)[4]);

    // Gathers light for patches first to end - 1 in that bounce: each is
    // drawn by the renderer, reduced to its average and stored in its
    // texel, read back one patch late (light_gathering.cpp).
    void render_patch(std::int32_t first, std::int32_t end, std::int32_t bounce);
    // Halves the source down the reduction chain with the "accumulator"
    // effect until a target of the wanted width or height, else into the
    // average target; null without that effect.
    SimpleRenderTarget* accumulate(Texture* source, float width, float height);
    std::int32_t last_bounce() const { return last_bounce_; }

    // Patch placement (patch_placement.cpp).
    //
    // Places the patches of one model, emptying the patch list first; false
    // for an index outside the models or when none is placed. With `setup`
    // in super-sample mode the model gathers at twice its lightmap size.
    bool setup_model(std::int32_t index, bool setup);
    // Rasterises the record's triangles in lightmap space on the device
    // (render template "find_patch_locations": world position into target
    // 0, normal into target 1) on a width x height image, then appends a
    // patch for every covered texel. False when the model lacks its
    // lightmap coordinates, a read-back fails or no texel is covered; the
    // patch list is then as it was.
    bool find_patch_locations(StaticModel& record, std::int32_t width, std::int32_t height);
    //
    // The clip-space corners of a triangle given by its lightmap
    // coordinates (half-texel offset added) on a width x height gather
    // image; false when the pass declines it. Pass 0 takes every triangle;
    // passes 1 to 3 take those narrower than `pass` texels in a direction,
    // widened about their centre to that, unless a corner then lands on a
    // texel that `coverage` (32-bit texels of that size) marks.
    static bool place_triangle(const Vector2 (&corners)[3], std::int32_t width, std::int32_t height,
                               std::int32_t pass, const Image& coverage, Vector3 (&clip)[3]);
    // A patch 2 units off the surface for every texel with a position
    // (row by row); false, with the record's new patches removed, when a
    // texel's position or normal is not finite. True when patches were
    // added.
    bool add_patches(StaticModel& record, const Image& positions, const Image& normals);

    // Ambient cubes (ambient_cubes.cpp). The first argument is a script
    // list of lights; each gets its six sides (+X, -X, +Y, -Y, +Z, -Z) as
    // seen from its position, developed by the "lightmap_developer" effect.
    // Without that effect the first side stops the generation. A value
    // that is not a light throws before anything changes.
    void generate_ambient_cubes(const script::ArgumentList& arguments);
    // A developed A8R8G8B8 texel as a side's colour.
    static Color ambient_side_colour(std::uint32_t texel);

    // Scene drawing of the patch renderers (patch_renderers.cpp).
    //
    // One view: the underlays through camera B, then the models a patch of
    // the receiver may see (all for no patch) through camera A, culled by
    // `planes` (camera A's frustum when null).
    void render_scene(Camera& a, Camera& b, const Patch* patch, const Frustum* planes = nullptr);
    //
    // Rows f x u, u, -f of the frame looking from origin towards direction
    // with u as near to up as it goes; a vector shorter than 0.0001
    // normalises to zero.
    static Matrix4 look_at(const Vector3& origin, const Vector3& direction, const Vector3& up);
    // Whether a patch of the receiver may see the model of that name: its
    // own always; a restricted one only when the receiver includes it; an
    // excluded one never.
    bool sees_model(script::idstring name, const StaticModel& receiver) const;

    const std::vector<Patch>& patches() const { return patches_; }
    const std::vector<std::unique_ptr<StaticModel>>& models() const { return models_; }
    const std::vector<std::unique_ptr<StaticModel>>& underlays() const { return underlays_; }
    const std::vector<script::idstring>& restricted_models() const { return restricted_models_; }
    const std::map<script::idstring, script::idstring>& render_templates() const { return render_templates_; }
    Renderer* renderer() const { return renderer_.get(); }
    std::int32_t render_resolution() const { return render_resolution_; }
    const std::vector<std::unique_ptr<SimpleRenderTarget>>& reduction_chain() const {
        return reduction_chain_;
    }
    SimpleRenderTarget& average_target() { return average_target_; }
    tg::TextureGenerator& texture_generator() { return *texture_generator_; }
    tg::TextureEffectInstanceInterface* effect(script::idstring role) const;
    bool distributed_mode() const { return distributed_mode_; }
    bool debug_view_active() const { return debug_view_active_; }
    std::size_t image_count() const { return images_.size(); }

private:
    // Gives the record its images and textures; false when `setup` asks for
    // patches and none is placed.
    bool setup_static_model(StaticModel& record, std::int32_t width, std::int32_t height, bool setup);
    Image* new_image(std::int32_t format_code, std::int32_t width, std::int32_t height);
    void draw(ModelState& state);
    // Inside the planes and not far behind the camera.
    static bool in_view(const Model& model, const Camera& camera, const Frustum& frustum);
    // The states of a gathering: records and underlays in their roles.
    void override_models(bool emitters_glow);
    void free_image(Image* image);

    bool super_sample_mode_ = false;
    std::vector<Patch> patches_;
    std::int32_t last_bounce_ = 0;
    RenderDevice* device_;
    std::vector<std::unique_ptr<StaticModel>> models_;
    std::vector<std::unique_ptr<StaticModel>> underlays_;
    std::vector<std::unique_ptr<ModelState>> model_states_;
    std::vector<std::unique_ptr<ModelState>> underlay_states_;
    bool ignore_materials_ = false;
    std::map<script::idstring, script::idstring> render_templates_;
    std::unique_ptr<Renderer> renderer_;
    std::int32_t render_resolution_ = 256;
    std::vector<std::unique_ptr<SimpleRenderTarget>> reduction_chain_;
    SimpleRenderTarget average_target_;
    std::unique_ptr<tg::TextureGenerator> texture_generator_;
    std::map<script::idstring, tg::TextureEffectInstanceInterface*> effects_;
    // Stable addresses: records point into it.
    std::list<Image> images_;
    bool debug_view_active_ = false;
    // Shown by the debug view "lightmap"; nothing sets it.
    Texture* lightmap_texture_ = nullptr;
    // What the debug view shows; dropped with the targets it points into.
    Texture* debug_texture_ = nullptr;
    // Where it shows it; null without the GUI.
    std::unique_ptr<tg::ScreenBitmap> debug_bitmap_;
    script::idstring debug_model_;
    std::int32_t debug_average_luminance_index_ = 0;
    bool debug_show_sample_points_ = false;
    bool show_progress_ = false;
    bool distributed_mode_;
    std::vector<script::idstring> restricted_models_;
    std::function<void()> reset_listener_;
};

}  // namespace kvr
