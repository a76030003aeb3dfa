// The atom batchers' subsystem: stage batcher_registry makes the registry
// of batched model instances (batcher_registry.h) with the instance
// structures file the context names; stopping it deletes the registry,
// whose producers give their buffers back to the render device, which goes
// later. Failures: what the XML loader throws for a file that does not
// parse. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "script/subsystem.h"

namespace kvr {

class Subsystems;

namespace atombatcher {
class BatcherRegistry;
}  // namespace atombatcher

class BatcherSubsystem final : public Subsystem {
public:
    explicit BatcherSubsystem(Subsystems&);
    ~BatcherSubsystem() override;

    void start(Stage stage) override;
    void stop(Stage stage) override;

    void make_registry(const std::string& file);
    // Null before the stage (or after stop).
    atombatcher::BatcherRegistry* registry() const { return registry_.get(); }

private:
    std::unique_ptr<atombatcher::BatcherRegistry> registry_;
};

}  // namespace kvr
