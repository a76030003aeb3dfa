// The decals subsystem. Stage decals: the decal manager (decal_manager.h)
// reads the decal definition file that the context names, when it names
// one, and its level part joins the World (the manager stepped with the
// frame after the GUI, the decals drawn at the end of each viewport's draw
// and cleared at a level reset). Stopping it takes the part out and the
// decals, the level's surface and the definitions away. Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "script/subsystem.h"

class World;

namespace kvr {

class Subsystems;

class DecalsSubsystem final : public Subsystem {
public:
    explicit DecalsSubsystem(Subsystems& subsystems);
    ~DecalsSubsystem() override;

    void start(Stage stage) override;
    void stop(Stage stage) override;

    // The part's place among the World's: this library's rank.
    static constexpr std::int32_t part_order = 180;

private:
    class Part;

    std::unique_ptr<Part> part_;
    World* world_ = nullptr;
};

}  // namespace kvr
