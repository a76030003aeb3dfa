// Animation files: object archives that hold an animation-data record, one
// scene node per animated bone and the bones' controllers, read
// asynchronously and shared by every animation that names them.
//
// An AnimationFile queues the read of its whole file when it is made and
// is loaded once: by the reader's hand-over at the start of a frame, or
// earlier by the first animation that needs it (which then reads it on the
// spot). Loading turns every scene node of the file into one channel record
// (its channels: 0 position, 1 rotation, ...; a missing position or
// rotation becomes a constant of the node's stored pose) and keeps only the
// controllers and objects of classes it does not know; the time range comes
// from the animation data, model data exported with the animation is
// dropped (animation_file_handlers.h). A looping file eases the loop of the
// position and rotation keys of every bone of the animatable set that is
// not a root bone.
//
// Rotation keys are held packed (animation/packed_rotation.h) unless the
// file is high quality, when the application's "compress" setting is on or
// the machine has less than 700 MB of memory: for that one load, the
// object factory makes the packed controller under the linear rotation
// controller's id, and the ordinary creator is back afterwards, also when
// the load fails. Until the application gives its settings
// (AnimationFileCache::set_packing), files are not packed.
//
// AnimationFileCache is the process-wide cache: one file per name, with a
// count of the animations that hold it; the last release destroys the file
// with its controllers. The settings of a shared file are those of the
// first animation that took it.
//
// Main thread only: the worker thread only reads the bytes; the load runs
// where the hand-over or the animation calls it. Objects are made by the
// current object factory (script/object_factory.h).
//
// Failures: load throws kvr::ErrorWithCStack "Animation load error <file>"
// when the file cannot be read, and the object database's errors for an
// archive it refuses; the file then stays loaded with no records, so later
// loads do nothing and every animation bound to it has no channels.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "animation/animatable.h"
#include "scene/object_database.h"
#include "utility/text/idstring.h"

class Archive;

namespace kvr {
class AsyncReadRequest;
}  // namespace kvr

namespace animation {
class AnimatableSet;
}  // namespace animation

class AnimationFile {
public:
    using idstring = kvr::script::idstring;
    // An animated object's channels; the controllers belong to the file.
    using ChannelRecord = kvr::AnimationChannels;

    // Queues the read of the file named by name's text at the priority.
    AnimationFile(idstring name, std::int32_t priority, const animation::AnimatableSet* set, bool loop,
                  int blend_key_count, bool high_quality);
    AnimationFile(const AnimationFile&) = delete;
    AnimationFile& operator=(const AnimationFile&) = delete;
    // Withdraws a pending read.
    ~AnimationFile();

    // Reads and converts the file unless it is loaded (see above).
    void load();
    // Converts bytes already read in place of the file's own read, which
    // is withdrawn; nothing when the file is loaded.
    void load(Archive& archive);

    idstring name() const { return name_; }
    bool loaded() const { return loaded_; }
    bool loop() const { return loop_; }
    int blend_key_count() const { return blend_key_count_; }
    bool high_quality() const { return high_quality_; }
    float start_time() const { return start_time_; }
    float end_time() const { return end_time_; }
    const std::vector<ChannelRecord>& records() const { return records_; }
    const std::vector<idstring>& names() const { return names_; }
    // The record of an object name (the last object of that name), or -1.
    int record_index(idstring object) const;
    const kvr::ObjectDatabase& objects() const { return objects_; }

private:
    static void on_read_complete(kvr::AsyncReadRequest& request, std::uint32_t context);
    void drop_request();
    void convert_objects();
    void ease_loops();

    idstring name_;
    const animation::AnimatableSet* set_;
    bool loop_;
    int blend_key_count_;
    std::unique_ptr<kvr::AsyncReadRequest> request_;
    bool loaded_ = false;
    kvr::ObjectDatabase objects_;
    std::vector<std::pair<idstring, int>> record_index_;
    std::vector<ChannelRecord> records_;
    std::vector<idstring> names_;
    float start_time_ = 0.0f;
    float end_time_ = 0.0f;
    bool high_quality_;
};

namespace animation {

using kvr::script::idstring;

class AnimationFileCache {
public:
    static AnimationFileCache& instance();

    // The cached file of the name with its count raised, or a new file made
    // from the arguments with count 1.
    AnimationFile& acquire(idstring name, std::int32_t priority, const AnimatableSet* set, bool loop,
                           int blend_key_count, bool high_quality);
    // Lowers the file's count; at 1 or less destroys the file.
    void release(AnimationFile& file);

    // Null when no animation holds a file of that name.
    AnimationFile* find(idstring name) const;
    int count(idstring name) const;

    // The application's settings that decide whether rotation keys are
    // packed: its "compress" flag and the machine's memory in MB.
    void set_packing(bool compress, std::int32_t memory_mb);
    bool packs(bool high_quality) const;

private:
    struct Entry {
        int count = 0;
        std::unique_ptr<AnimationFile> file;
    };

    std::map<idstring, Entry> files_;
    bool compress_ = false;
    std::int32_t memory_mb_ = INT32_MAX;
};

}  // namespace animation
