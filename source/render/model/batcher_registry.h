// The batcher registry: the instance structs of the settings file, the atom
// batchers shared by batched model instances, and the frame's queue of
// batchers to draw.
//
// The application makes the one registry at start-up, after the render
// system, with the path of the instance-struct file, and deletes it at
// shutdown. The file is read through the XML loader with its binary cache:
// a file that does not parse throws the loader's kvr::ErrorWithCStack
// ("<file> (<line>): <text>") and no registry is made; a missing file, or
// one without `instance_struct` elements, gives a registry without structs,
// which batches nothing. Each `instance_struct` child of the root with a
// `name` becomes a struct (instance_parameters.h); the first of a name
// stays.
//
// add_model gives a model instance (model_instance.h) one batcher per
// render atom, shared by every instance with the same key: with a group
// name {group, material name}, so a group's meshes are all drawn with the
// mesh of its first atom; without, {the device's geometry accessor of the
// model's producers, material name}. An unknown struct name leaves the
// instance unbatched. Batchers are named "AtomBatcher::" + group or model
// name + "::" + material name.
//
// Per frame: instances file their atoms while the scene renders (each
// batcher queues itself once); render_all, which the scene calls before it
// ends (scene handlers' drawings after the GUI), draws the queue under
// current_pass and empties it. A render pass that files its own instances
// takes pass_count + 1 as its number once, and sets current_pass around its
// rendering and its render_all; -1 makes batched instances draw nothing.
// clear_batches (a scene's objects cleared) frees the batches and keeps the
// batchers; reset (the world unloaded) deletes the batchers, which the
// instances still point at, so it comes only once they are gone.
//
// Owns its structs and batchers. A second registry ends the process. Main
// thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "render/model/atom_batcher.h"
#include "render/model/instance_parameters.h"
#include "utility/objects/singleton.h"
#include "utility/text/idstring.h"

namespace kvr {

class RenderDevice;

namespace atombatcher {

class ModelInstance;

class BatcherRegistry : public Singleton<BatcherRegistry> {
public:
    // Compared field by field: accessor (as an unsigned address), group,
    // material.
    struct Key {
        std::uintptr_t accessor = 0;
        std::int32_t group = 0;
        std::int32_t material = 0;

        friend bool operator<(const Key& a, const Key& b) {
            return std::tie(a.accessor, a.group, a.material) < std::tie(b.accessor, b.group, b.material);
        }
    };

    // Throws what the XML loader throws for a file that does not parse; an
    // empty name reads nothing (a registry without structs).
    explicit BatcherRegistry(const std::string& file);
    BatcherRegistry(const BatcherRegistry&) = delete;
    BatcherRegistry& operator=(const BatcherRegistry&) = delete;
    ~BatcherRegistry();

    // Null for a name the file does not define.
    const InstanceParameters* find_struct(script::idstring name) const;
    const std::map<script::idstring, std::unique_ptr<InstanceParameters>>& structs() const {
        return structs_;
    }
    const std::map<Key, std::unique_ptr<AtomBatcher>>& batchers() const { return batchers_; }
    const std::vector<AtomBatcher*>& frame_queue() const { return frame_queue_; }

    void add_model(ModelInstance& instance, script::idstring struct_name, script::idstring group_name);
    void queue_batcher(AtomBatcher* batcher);
    void render_all(RenderDevice* device);
    void clear_batches();
    void reset();

    // Changes whenever batchers are deleted (reset, a registry made or
    // gone): instances batched under another generation hold stale
    // pointers and must not use them.
    static std::uint32_t generation() { return generation_; }

    std::int32_t pass_count = 0;
    std::int32_t current_pass = 0;

private:
    inline static std::uint32_t generation_ = 0;

    std::map<Key, std::unique_ptr<AtomBatcher>> batchers_;
    std::vector<AtomBatcher*> frame_queue_;
    std::map<script::idstring, std::unique_ptr<InstanceParameters>> structs_;
};

}  // namespace atombatcher
}  // namespace kvr
