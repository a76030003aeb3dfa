#include "animation/sets/animation_file.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "animation/animatable_set.h"
#include "animation/animation_data.h"
#include "animation/controller.h"
#include "animation/packed_rotation.h"
#include "animation/rotation_controllers.h"
#include "animation/sets/animation_file_handlers.h"
#include "animation/value_controllers.h"
#include "render/material.h"
#include "scene/object_3d.h"
#include "script/object_factory.h"
#include "utility/files/Archive.h"
#include "utility/files/async_file_reader.h"
#include "utility/system/error.h"

namespace {

// Below this much memory a machine holds rotation keys packed.
constexpr std::int32_t small_machine_mb = 700;

// Model data that exporters write beside an animation; the loader drops it.
// The classes above the animation files are those their libraries listed.
bool is_model_data(std::uint32_t id) {
    if (id == kvr::Material::class_id || id == kvr::MaterialGroup::class_id) return true;
    const std::vector<std::uint32_t>& listed = animation::animation_file_handlers().model_data_classes;
    return std::find(listed.begin(), listed.end(), id) != listed.end();
}

// The files whose read is pending, by request: the hand-over gives only the
// request.
std::unordered_map<const kvr::AsyncReadRequest*, AnimationFile*>& pending_files() {
    static std::unordered_map<const kvr::AsyncReadRequest*, AnimationFile*> files;
    return files;
}

// The packed creator under the linear rotation controller's id while it
// lives, the ordinary one again afterwards.
class PackedRotationLoad {
public:
    explicit PackedRotationLoad(kvr::ObjectFactory& factory) : factory_(factory) {
        swap(kvr::packed_rotation_class().create);
    }
    PackedRotationLoad(const PackedRotationLoad&) = delete;
    PackedRotationLoad& operator=(const PackedRotationLoad&) = delete;
    ~PackedRotationLoad() { swap(&kvr::create_object<kvr::QuatLinearRotationController>); }

private:
    void swap(kvr::ObjectFactory::Creator creator) {
        factory_.unregister_factory(kvr::QuatLinearRotationController::class_id);
        factory_.register_factory(kvr::QuatLinearRotationController::class_id, creator);
    }

    kvr::ObjectFactory& factory_;
};

}  // namespace

AnimationFile::AnimationFile(idstring name, std::int32_t priority, const animation::AnimatableSet* set,
                             bool loop, int blend_key_count, bool high_quality)
    : name_(name),
      set_(set),
      loop_(loop),
      blend_key_count_(blend_key_count),
      request_(std::make_unique<kvr::AsyncReadRequest>(name.text(), priority)),
      high_quality_(high_quality) {
    request_->complete_callback = &AnimationFile::on_read_complete;
    pending_files()[request_.get()] = this;
}

AnimationFile::~AnimationFile() {
    if (request_) pending_files().erase(request_.get());
}

void AnimationFile::on_read_complete(kvr::AsyncReadRequest& request, std::uint32_t /*context*/) {
    const auto found = pending_files().find(&request);
    if (found != pending_files().end()) found->second->load();
}

void AnimationFile::load() {
    if (loaded_) return;
    // The hand-over that read_now runs must not load the file again.
    pending_files().erase(request_.get());
    request_->read_now();
    if (request_->failed) {
        loaded_ = true;
        drop_request();
        throw kvr::ErrorWithCStack("Animation load error " + name_.text());
    }
    Archive archive = request_->make_archive();
    load(archive);
}

void AnimationFile::load(Archive& archive) {
    if (loaded_) return;
    loaded_ = true;
    {
        std::unique_ptr<PackedRotationLoad> packing;
        if (animation::AnimationFileCache::instance().packs(high_quality_)) {
            packing = std::make_unique<PackedRotationLoad>(kvr::ObjectFactory::instance());
        }
        try {
            objects_.load_content(archive);
        } catch (...) {
            drop_request();
            throw;
        }
    }
    drop_request();
    convert_objects();
    if (loop_) ease_loops();
    records_.shrink_to_fit();
    names_.shrink_to_fit();
    record_index_.shrink_to_fit();
}

void AnimationFile::drop_request() {
    if (!request_) return;
    pending_files().erase(request_.get());
    request_.reset();
}

void AnimationFile::convert_objects() {
    std::vector<kvr::Controller*> made;
    const std::vector<kvr::PersistentObject*> walked = objects_.objects();
    for (kvr::PersistentObject* object : walked) {
        if (const auto* data = kvr::kind_cast<kvr::AnimationData>(object)) {
            start_time_ = data->start_time;
            end_time_ = data->end_time;
            objects_.erase(object);
        } else if (auto* node = kvr::kind_cast<kvr::Object3D>(object)) {
            const int index = static_cast<int>(records_.size());
            bool named = false;
            for (auto& [object_name, record] : record_index_) {
                if (object_name == node->name()) {
                    record = index;
                    named = true;
                }
            }
            if (!named) record_index_.emplace_back(node->name(), index);
            ChannelRecord record = node->channels();
            if (record.controller(0) == nullptr) {
                made.push_back(new kvr::ConstVector3Controller(node->local_position()));
                if (record.controllers.empty()) record.controllers.resize(1);
                record.controllers[0] = made.back();
            }
            if (record.controller(1) == nullptr) {
                kvr::GQuat rotation;
                rotation.set_from_rotation_matrix(node->local_transform());
                made.push_back(new kvr::ConstRotationController(rotation));
                if (record.controllers.size() < 2) record.controllers.resize(2);
                record.controllers[1] = made.back();
            }
            record.rebuild_mask();
            records_.push_back(std::move(record));
            names_.push_back(node->name());
            objects_.erase(object);
        } else if (object->is_kind_of(kvr::Controller::class_id)) {
            continue;
        } else if (is_model_data(object->type_id())) {
            objects_.erase(object);
        }
    }
    for (kvr::Controller* controller : made) objects_.add(controller);
}

void AnimationFile::ease_loops() {
    if (set_ == nullptr) return;
    for (std::size_t i = 0; i < records_.size(); ++i) {
        const int bone = set_->index_of(names_[i]);
        if (bone < 0 || set_->bones()[static_cast<std::size_t>(bone)].root) continue;
        for (const int channel : {0, 1}) {
            kvr::Controller* controller = records_[i].controller(channel);
            controller->check_loop(name_, names_[i]);
            if (blend_key_count_ != 0) controller->blend_loop(blend_key_count_);
        }
    }
}

int AnimationFile::record_index(idstring object) const {
    for (const auto& [object_name, record] : record_index_) {
        if (object_name == object) return record;
    }
    return -1;
}

namespace animation {

AnimationFileCache& AnimationFileCache::instance() {
    static AnimationFileCache cache;
    return cache;
}

AnimationFile& AnimationFileCache::acquire(idstring name, std::int32_t priority, const AnimatableSet* set,
                                           bool loop, int blend_key_count, bool high_quality) {
    Entry& entry = files_[name];
    if (entry.file) {
        ++entry.count;
    } else {
        entry.file =
            std::make_unique<AnimationFile>(name, priority, set, loop, blend_key_count, high_quality);
        entry.count = 1;
    }
    return *entry.file;
}

void AnimationFileCache::release(AnimationFile& file) {
    const auto found = files_.find(file.name());
    if (found == files_.end() || found->second.file.get() != &file) return;
    if (found->second.count <= 1) {
        files_.erase(found);
    } else {
        --found->second.count;
    }
}

AnimationFile* AnimationFileCache::find(idstring name) const {
    const auto found = files_.find(name);
    return found == files_.end() ? nullptr : found->second.file.get();
}

int AnimationFileCache::count(idstring name) const {
    const auto found = files_.find(name);
    return found == files_.end() ? 0 : found->second.count;
}

void AnimationFileCache::set_packing(bool compress, std::int32_t memory_mb) {
    compress_ = compress;
    memory_mb_ = memory_mb;
}

bool AnimationFileCache::packs(bool high_quality) const {
    return !high_quality && (compress_ || memory_mb_ < small_machine_mb);
}

}  // namespace animation
