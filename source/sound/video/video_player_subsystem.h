// The video player's subsystem: stage video_player makes the one player
// (video_player.h), allows it threaded playback and offers it as
// "VideoPlayer", showing on the render device's back buffer; after every level load it fades the player out
// to black over one second and stops it once that fade is over. Stopping the stage stops playback (the
// playback thread ends first) and deletes the player. Main thread only.
#pragma once

#include <memory>

#include "script/subsystem.h"

namespace kvr {

class DeviceVideoScreen;
class Subsystems;
class VideoPlayer;
namespace wd3d {
class D3DRenderDevice;
}

class VideoPlayerSubsystem final : public Subsystem {
public:
    explicit VideoPlayerSubsystem(Subsystems& subsystems);
    ~VideoPlayerSubsystem() override;

    void start(Stage stage) override;
    void stop(Stage stage) override;
    void step(Phase phase, Frame& frame) override;

    // Null before the stage and after its stop.
    VideoPlayer* player() const { return player_.get(); }

private:
    Subsystems& subsystems_;
    std::unique_ptr<DeviceVideoScreen> screen_;
    wd3d::D3DRenderDevice* screen_device_ = nullptr;
    std::unique_ptr<VideoPlayer> player_;
};

}  // namespace kvr
