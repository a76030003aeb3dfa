// The post-processing subsystem: at the layers stage, after the graphics
// subsystem installed the render layers, a post processor for the
// post-processing file the context names (none while that file does not
// exist); stopped with the stage. Main thread only. Failures: the post
// processor's errors end the start-up.
#pragma once

#include <memory>
#include <vector>

#include "script/subsystem.h"

namespace tg {
class PostProcessor;
}  // namespace tg

namespace kvr {

class Subsystems;

class PostProcessingSubsystem final : public Subsystem {
public:
    explicit PostProcessingSubsystem(Subsystems& subsystems) : subsystems_(subsystems) {}
    ~PostProcessingSubsystem() override;

    void start(Stage stage) override;
    void stop(Stage stage) override;

    const std::vector<std::unique_ptr<tg::PostProcessor>>& post_processors() const { return post_processors_; }

private:
    Subsystems& subsystems_;
    std::vector<std::unique_ptr<tg::PostProcessor>> post_processors_;
};

}  // namespace kvr
