#include "gui/framework/gui_root.h"

#include <algorithm>
#include <string>

#include "gui/framework/font_maker_font.h"
#include "gui/framework/gui_workspace.h"
#include "gui/framework/movie_definition.h"
#include "gui/framework/movie_library.h"
#include "gui/framework/screen_text.h"
#include "script/interned_name.h"
#include "script/library_helper.h"
#include "script/registry.h"

namespace kvr::gui {

// The statistics line: screen text in the top-left corner of the screen,
// drawn after the workspaces. It holds its font in the font cache.
class StatisticsLine final : public ScreenOwner {
public:
    explicit StatisticsLine(script::idstring font_name)
        : font_name_(font_name), text_(*this, FontCache::instance().acquire(font_name)) {
        parameters_.owner = this;
        text_.h_align = 1;
        text_.v_align = 3;
        // y grows downwards: the top-left corner.
        text_.position = {-0.98f, -0.98f};
        text_.size = {0.04f, 0.06f};
        // The drawing device's textured quads.
        text_.set_render_template(script::interned<"Diffuse">());
    }
    ~StatisticsLine() override { FontCache::instance().release(font_name_); }

    void set_text(const std::string& line) {
        if (line == text_.text) return;
        text_.text = line;
        text_.update();
    }
    void render(RenderDevice* device) { text_.render(device); }
    const Text& text() const { return text_; }

    ShaderParameterSource& screen_parameters() override { return parameters_; }
    float screen_sort_depth() override { return 0.0f; }
    std::int32_t screen_render_layer() override { return 4; }

private:
    // Screen space: identity world and view, a flat projection.
    struct Parameters final : ShaderParameterSource, TransformSP, RasterizerSPConfigurable {
        Parameters() {
            projection.m[2][2] = 0.0f;
            states.depth_mode = 0;
        }
        RasterizerSP* rasterizer_sp() override { return this; }
        TransformSP* transform_sp() override { return this; }
        const Matrix4& world_matrix() override { return identity; }
        const Matrix4& view_matrix() override { return identity; }
        const Matrix4& proj_matrix() override { return projection; }
        Matrix4 identity;
        Matrix4 projection;
        StatisticsLine* owner = nullptr;
    };

    script::idstring font_name_;
    Parameters parameters_;
    Text text_;
};

GuiHandlers& gui_handlers() {
    // The process's registry and its tables live for the process.
    static GuiHandlers& handlers = Registry::instance().handlers<GuiHandlers>();
    return handlers;
}

Gui::Gui(SceneManager* scene) : scene_(scene) {}

Gui::~Gui() {
    clear_workspaces();
    statistics_.reset();
}

Workspace* Gui::add(std::unique_ptr<Workspace> workspace) {
    workspaces_.push_back(std::move(workspace));
    return workspaces_.back().get();
}

Workspace* Gui::create_workspace(const Vector3& origin, const Vector3& x_axis, const Vector3& y_axis) {
    batcher_.clear_cache();
    return add(Workspace::world(*this, origin, x_axis, y_axis));
}

Workspace* Gui::create_object_workspace(Object3D* object, const Vector3& offset) {
    batcher_.clear_cache();
    return add(Workspace::on_object(*this, object, offset));
}

Workspace* Gui::create_sub_workspace(Workspace* /*parent*/, float x, float y, float w, float h) {
    batcher_.clear_cache();
    return add(Workspace::sub(*this, x, y, w, h));
}

Workspace* Gui::create_screen_workspace(float x, float y, float w, float h) {
    batcher_.clear_cache();
    return add(Workspace::screen(*this, x, y, w, h));
}

Workspace* Gui::create_pixel_workspace(int x, int y) {
    batcher_.clear_cache();
    return add(Workspace::pixel(*this, x, y));
}

void Gui::destroy_workspace(Workspace* workspace) {
    if (workspace != nullptr) pending_.push_back(workspace);
}

void Gui::preload(script::idstring name) {
    if (MovieDefinition* definition = MovieLibrary::instance().find_or_warn(name)) definition->preload();
}

void Gui::update() {
    for (std::size_t i = 0; i < workspaces_.size(); ++i) workspaces_[i]->update();
    for (std::size_t i = 0; i < workspaces_.size(); ++i) workspaces_[i]->run_deferred_calls();
    while (!pending_.empty()) {
        Workspace* gone = pending_.back();
        pending_.pop_back();
        batcher_.clear_cache();
        const auto found = std::find_if(workspaces_.begin(), workspaces_.end(),
                                        [gone](const auto& workspace) { return workspace.get() == gone; });
        if (found == workspaces_.end()) continue;
        // Out of the list first: its end runs scripts.
        std::unique_ptr<Workspace> taken = std::move(*found);
        workspaces_.erase(found);
        script::dispose(std::move(taken));
    }
}

void Gui::render(RenderDevice* device) {
    batcher_.set_device(device);
    // By index: a workspace's movie advances while it draws, and its
    // scripts may make workspaces.
    for (std::size_t i = 0; i < workspaces_.size(); ++i) workspaces_[i]->render(&batcher_);
    batcher_.flush(device);
    // The setting comes with the GUI's stage, after the first scenes.
    if (statistics_font_ != gui_handlers().statistics_font) show_statistics(gui_handlers().statistics_font);
    if (statistics_ != nullptr && !workspaces_.empty()) {
        statistics_->set_text("GUI: " + std::to_string(workspaces_.size()) + " workspaces, " +
                              std::to_string(batcher_.batch_count()) + " batches");
        statistics_->render(device);
    }
}

void Gui::clear_workspaces() {
    batcher_.clear_cache();
    // Later entries may not match a new workspace made at a freed address.
    pending_.clear();
    // Each out of the list before it ends: its end runs scripts, and those
    // that make workspaces see them cleared too.
    while (!workspaces_.empty()) {
        std::unique_ptr<Workspace> taken = std::move(workspaces_.back());
        workspaces_.pop_back();
        script::dispose(std::move(taken));
    }
}

void Gui::show_statistics(script::idstring font) {
    statistics_.reset();
    statistics_font_ = font;
    if (font != script::idstring()) statistics_ = std::make_unique<StatisticsLine>(font);
}

const std::string* Gui::statistics_text() const {
    return statistics_ != nullptr ? &statistics_->text().text : nullptr;
}

}  // namespace kvr::gui
