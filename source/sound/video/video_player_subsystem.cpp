#include "sound/video/video_player_subsystem.h"

#include "render/d3d9/graphics_subsystem.h"
#include "script/global_libraries.h"
#include "script/subsystems.h"
#include "sound/video/device_video_screen.h"
#include "sound/video/video_player.h"

namespace kvr {

VideoPlayerSubsystem::VideoPlayerSubsystem(Subsystems& subsystems) : subsystems_(subsystems) {}

VideoPlayerSubsystem::~VideoPlayerSubsystem() = default;

void VideoPlayerSubsystem::start(Stage stage) {
    if (stage != Stage::video_player) return;
    player_ = std::make_unique<VideoPlayer>();
    player_->threading_allowed = true;
    // The device may be made again (a mode change): asked at each use.
    player_->screen = [this]() -> VideoScreen* {
        const GraphicsSubsystem* graphics = subsystems_.find<GraphicsSubsystem>();
        wd3d::D3DRenderDevice* device = graphics != nullptr ? graphics->d3d_device() : nullptr;
        if (device == nullptr) return nullptr;
        if (screen_ == nullptr || screen_device_ != device) {
            screen_ = std::make_unique<DeviceVideoScreen>(*device);
            screen_device_ = device;
        }
        return screen_.get();
    };
    subsystems_.libraries().offer("VideoPlayer", *player_);
}

void VideoPlayerSubsystem::stop(Stage stage) {
    if (stage == Stage::video_player) player_.reset();
}

void VideoPlayerSubsystem::step(Phase phase, Frame&) {
    if (phase != Phase::loaded_video || !player_) return;
    // A loading movie ends in black once the level is there.
    player_->fade_out(1.0f, 1.0f, 0, 0, 0);
    player_->stop_playing(true);
}

}  // namespace kvr
