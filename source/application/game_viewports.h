// The game's viewports: the script-visible views through which the
// application draws the world, a secondary camera view and scenes.
//
// ApplicationViewPort is the common base that scripts place and measure
// ("set_dimensions", "get_rect", "get_saferect"); WorldViewPort is the main
// view and carries the sound listener; FaropticViewPort draws with the
// "faroptic" technique and culling off; SceneViewPort views a scene.
//
// Ownership: the application creates the viewports and deletes one when the
// last script value of it goes (release_handler; without one the viewport
// deletes itself). The camera a script gives a viewport is held through
// its script value, so a camera that its owner destroys is seen as none,
// never read. A WorldViewPort that is the sound device's listener takes
// its listener out of the device when it goes.
//
// The world, faroptic and scene viewports each own a camera director
// (game/cameras/director.h), made with the viewport and deleted with it:
// their update runs its camera step, their draw_debug its debug drawing,
// and scripts reach it as "director".
//
// The viewport flags tell render slots and scene-model objects in which
// kinds of viewport they take part. Main thread only; nothing here throws
// but the script members' argument conversion.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "game/units/unit.h"
#include "render/viewport.h"
#include "scene/object_3d.h"
#include "script/class.h"
#include "script/script_value.h"

class Director;

namespace kvr {
class SoundDevice;
class StatsBlock;
}  // namespace kvr

// What the layout queries need of the application: its screen resolution
// in pixels and its video mode (0 normal, 1 letterbox, 2 wide screen).
struct ViewportScreen {
    float width = 0.0f;
    float height = 0.0f;
    std::int32_t mode = 0;
};

// The rectangle blocks' eight values: x, y, w, h in view units (height 2)
// and px, py, pw, ph in pixels.
using ViewportRect = std::array<float, 8>;
ViewportRect viewport_rect(const kvr::SimpleViewPort& viewport, const ViewportScreen& screen);
ViewportRect viewport_safe_rect(const kvr::SimpleViewPort& viewport, const ViewportScreen& screen);

class ApplicationViewPort
    : public kvr::Class<ApplicationViewPort, kvr::SimpleViewPort, kvr::script::LibraryHelper> {
public:
    static constexpr std::uint32_t class_id = 0x256e3ff0;
    static constexpr std::string_view script_name = "ApplicationViewPort";
    static void register_members(kvr::script::MemberSet& set);

    // Set by the application: takes the viewport out of its list and
    // deletes it once scripts let go of it.
    inline static void (*release_handler)(ApplicationViewPort* viewport) = nullptr;

    ApplicationViewPort(float left, float top, float w, float h);

    void on_unregistered() override;

    // The script's camera while its owner keeps it; null otherwise.
    kvr::Camera* camera() override;
    // Holds the camera through its script value; null for none.
    void set_camera(kvr::Camera* camera);

    virtual void draw_debug() {}
    virtual void update() = 0;
    virtual bool is_main_view() const { return true; }

    // Script members.
    void set_dimensions(float left, float top, float w, float h);
    kvr::StatsBlock* get_saferect() const;
    kvr::StatsBlock* get_rect() const;
    // width / height; 0 for a viewport without height.
    float get_width_multiplier() const;

protected:
    // The application's screen; a zero screen without one.
    virtual ViewportScreen screen() const;

private:
    kvr::script::ScriptValue camera_value_;
};

// Holds the unit its listener stands at (mode 1) without owning it; the
// unit's destruction lets go of it.
class WorldViewPort : public kvr::Class<WorldViewPort, ApplicationViewPort>, private kvr::UnitWatcher {
public:
    static constexpr std::uint32_t class_id = 0x6f61008f;
    static constexpr std::string_view script_name = "WorldViewPort";
    static void register_members(kvr::script::MemberSet& set);

    WorldViewPort(float left, float top, float w, float h);
    ~WorldViewPort() override;

    // The director's camera step, then the listener's.
    void update() override;
    void draw_debug() override;
    Director* director() const { return director_.get(); }

    // Mode 0: the listener follows the camera: at its world position,
    // facing along its view direction, its y axis up. Mode 1: it stands at
    // the unit's position and faces along the camera's levelled view, up
    // (0, 0, 1). Without a camera, or in mode 1 without a unit, it stays put.
    void update_listener();
    void set_listener_active(bool active);
    bool listener_active() const { return listener_active_; }
    // The application replaced its sound device and carried the listener
    // over to `device`, which the listener leaves from now on.
    void sound_device_replaced(kvr::SoundDevice* device) {
        if (listener_active_) listener_device_ = device;
    }
    void set_camera_listener() { listener_mode_ = 0; }
    // Mode 1 at the unit; a null unit changes nothing.
    void set_unit_listener(kvr::Unit* unit);
    std::int32_t listener_mode() const { return listener_mode_; }
    kvr::Unit* listener_unit() const { return listener_unit_; }
    const kvr::Object3D& listener() const { return listener_; }

protected:
    // The application's sound device; null without one.
    virtual kvr::SoundDevice* sound_device() const;

private:
    void unit_destroyed(kvr::Unit& unit) override;

    bool listener_active_ = false;
    std::int32_t listener_mode_ = 0;
    kvr::Unit* listener_unit_ = nullptr;
    // The device the listener was given to, which it leaves again.
    kvr::SoundDevice* listener_device_ = nullptr;
    kvr::Object3D listener_;
    std::unique_ptr<Director> director_;
};

class FaropticViewPort : public kvr::Class<FaropticViewPort, ApplicationViewPort> {
public:
    static constexpr std::uint32_t class_id = 0x191c277b;
    static constexpr std::string_view script_name = "FaropticViewPort";
    static void register_members(kvr::script::MemberSet& set);

    FaropticViewPort(float left, float top, float w, float h);
    ~FaropticViewPort() override;

    // With the "faroptic" technique and the device's culling off; both put
    // back afterwards, also when an exception passes.
    void render(kvr::RenderDevice* device) override;
    // The director's camera step.
    void update() override;
    void draw_debug() override;
    bool is_main_view() const override { return false; }
    Director* director() const { return director_.get(); }

private:
    std::unique_ptr<Director> director_;
};

class SceneViewPort : public kvr::Class<SceneViewPort, ApplicationViewPort> {
public:
    static constexpr std::uint32_t class_id = 0x48e02e13;
    static constexpr std::string_view script_name = "SceneViewPort";
    static void register_members(kvr::script::MemberSet& set);

    SceneViewPort(float left, float top, float w, float h);
    ~SceneViewPort() override;

    // The director's camera step.
    void update() override;
    void draw_debug() override;
    Director* director() const { return director_.get(); }

private:
    std::unique_ptr<Director> director_;
};

// Viewport flags: bit 0 "default" (world and scene views), bit 1
// "faroptic". Pieces of the text between "|" are compared exactly; others
// are ignored.
std::uint32_t parse_viewport_flags(const std::string& text);
std::vector<std::uint32_t> viewport_class_ids(std::uint32_t flags);
// 1 for world and scene views, 2 for any other class.
std::int32_t viewport_visibility_group(std::uint32_t class_id);
